// Which module type a name in the configuration file stands for.
#pragma once

#include <string>

namespace torva::config {

// The type code of the first pattern the name matches loosely, in the
// order that keeps longer names from being taken for shorter ones
// ("TriggerMK2" before "Trigger"); 0 when it matches none.
int moduleTypeOf(const std::string& name);

// Builds a module entry: slot 0 is the resource manager whatever the name;
// otherwise the type the name stands for. The type code, or kFailedModule
// when nothing was built (an unknown type is reported).
int configAddModule(std::string& name, int slot);

}  // namespace torva::config
