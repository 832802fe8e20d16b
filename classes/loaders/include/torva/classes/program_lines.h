// Reading a program file of a cached loader line by line, with the loaders'
// failure messages: "<class>: file open error" (the file cannot be read:
// naming it and why), "<class>: file is not readable - check permissions"
// (it is empty; naming it), both logged, and a line longer than the class's
// lines (logged and printed, naming the file and the line).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva::classes {

// What a class makes of one line: nothing, or the full text of the error
// that fails the file.
using LineTaker = std::function<std::optional<std::string>(std::string_view line, int number)>;

// True when every line was taken; false after reporting the failure.
bool readProgramLines(const char* className, const std::string& name, std::size_t longest,
                      const LineTaker& take);

}  // namespace torva::classes
