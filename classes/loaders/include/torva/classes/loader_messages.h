// Messages of the program-loading classes: failures and progress go to the
// operators' logger as source 5, and some texts to standard output, which is
// flushed at once so that a log of the server's output keeps their order.
#pragma once

#include <string>

namespace torva::classes {

inline constexpr int kLoaderSource = 5;
inline constexpr int kLevelInformation = 3;
inline constexpr int kLevelError = 5;

void logMessage(int level, const std::string& text);

// text holds its own line end, as the classes' printed texts do.
void printText(const std::string& text);

// Both of the above, for failures the classes report in both places; the
// printed copy gets a line end, the logged one where (what was being loaded
// where, for the operators reading the log apart from the output).
void logAndPrint(int level, const std::string& text, const std::string& where = "");

}  // namespace torva::classes
