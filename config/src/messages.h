// How the configuration speaks: card checks and refused entries go to the
// message logger (source 8) and, as one line each, to standard output; the
// closing summary goes to the logger alone (source 5).
#pragma once

#include <string>

#include "torva/classes/reply.h"

namespace torva::config {

constexpr int kCardSource = 8;
constexpr int kSummarySource = 5;
constexpr int kInformation = 3;
constexpr int kWarning = 4;
constexpr int kError = 5;

// To the logger (source 8) and printed with a line end.
void announce(int level, const std::string& text);
// To the logger only.
void logOnly(int source, int level, const std::string& text);
// Printed as it stands (the text carries its own line end).
void print(const std::string& text);

// printf into a string, for the fixed message formats.
using torva::classes::textf;

}  // namespace torva::config
