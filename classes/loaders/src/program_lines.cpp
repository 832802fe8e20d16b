/*
 * Reads a program file whole, then hands its lines in order to the caller's function until one
 * fails. What that function gathered from earlier lines is not undone here, so after false the
 * caller must discard it.
 */
#include "torva/classes/program_lines.h"

#include "torva/classes/loader_messages.h"
#include "torva/classes/reply.h"
#include "torva/classes/text_lines.h"
#include "torva/named_file.h"

namespace torva::classes {

bool readProgramLines(const char* className, const std::string& name, std::size_t longest,
                      const LineTaker& take) {
  NamedFile file = readNamedFile(name);
  if (!file) {
    logMessage(kLevelError,
               textf("%s: file open error: %s", className, fileFailure(name, file).c_str()));
    return false;
  }
  if (file.text.empty()) {
    logMessage(kLevelError,
               textf("%s: file is not readable - check permissions: %s", className, name.c_str()));
    return false;
  }
  TextLines lines(file.text, longest);
  while (lines.next()) {
    std::optional<std::string> error;
    // An overlong line fails the file without reaching take, so take sees no line above the limit.
    if (lines.tooLong()) {
      error = textf("%s: line %d: longer than %zu characters in file %s", className,
                    lines.number(), longest, name.c_str());
    } else {
      error = take(lines.text(), lines.number());
    }
    if (error) {
      // The error already names file and line, so no extra text is passed for the log.
      logAndPrint(kLevelError, *error);
      return false;
    }
  }
  return true;
}

}  // namespace torva::classes
