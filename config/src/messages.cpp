/*
 * Sends configuration text to the message logger, to standard output or to both; announce logs
 * through logOnly before it prints.
 */
#include "messages.h"

#include <cstdio>

#include "torva/msglink.h"

namespace torva::config {

void announce(int level, const std::string& text) {
  logOnly(kCardSource, level, text);
  std::printf("%s\n", text.c_str());
}

void logOnly(int source, int level, const std::string& text) { msgDefineMessage(0, source, level, 0, text.c_str()); }

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

}  // namespace torva::config
