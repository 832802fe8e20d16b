// The start-up steps the three tape programs share.
#pragma once

namespace tape {

// "Build 090902", then "Using default startup" or "Started with args ...".
void log_startup(int argc, char** argv);

// A decimal command-line argument; anything else ends the program (exit code 1).
int number_argument(const char* text, const char* what);

}  // namespace tape
