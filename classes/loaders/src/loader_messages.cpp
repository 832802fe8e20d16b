/*
 * Passes loader texts to the message logger, to standard output or to both.
 */
#include "torva/classes/loader_messages.h"

#include <cstdio>

#include "torva/msglink.h"

namespace torva::classes {

void logMessage(int level, const std::string& text) {
  msgDefineMessage(0, kLoaderSource, level, 0, text.c_str());
}

void printText(const std::string& text) {
  // Not used as a format, so a percent sign prints as itself.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void logAndPrint(int level, const std::string& text, const std::string& where) {
  logMessage(level, text + where);
  printText(text + "\n");
}

}  // namespace torva::classes
