// Register names are built from the module and detector names of the file;
// ParamServer refuses a name of ERS_MAX_TEXT bytes or more. A name is taken
// only when the longest register name built from it fits, so no module or
// detector is ever built in part or under a cut name.
#pragma once

#include <string_view>

namespace torva::config {

// True when name, ".", the longest group word ("BGOSum.") and the longest
// row suffix of any table make a register name ParamServer accepts.
bool fitsRegisterNames(std::string_view name);

}  // namespace torva::config
