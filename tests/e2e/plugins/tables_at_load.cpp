// Part of ersTestTablesConfig: the test configuration class, linked against
// libkTableLoad.so as the real configuration class is, computes the
// suppression tables when it is loaded, before it builds the database.
#include "kTableLoad.h"

namespace {
[[maybe_unused]] const int built = supTableInit();
}  // namespace
