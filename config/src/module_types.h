// The module types a configuration file can name, by type code, and their
// builders.
#pragma once

#include <string>
#include <string_view>

#include "register_rows.h"

namespace torva::config {

// The code of a module entry that built nothing (refused, unknown type, card
// missing or wrong): detectors that follow it are ignored.
constexpr int kFailedModule = 33;

// Builds the module of type code (1-32) in slot. name holds the module's
// name and is left holding the name its registers got followed by "." (see
// torva/config.h). 0, or -1 when nothing was added.
int buildModule(int code, std::string& name, int slot);
// The slot-0 registers under name; -1 only when the name is too long.
int buildResourceManager(std::string& name);

// The rows of module type code's own tables again, each as an alias
// rows' prefix + group + suffix of target + suffix.
void aliasModuleTables(RegisterRows& rows, int code, std::string_view group, std::string_view target);

}  // namespace torva::config
