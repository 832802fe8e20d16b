// The detector types: a detector entry attaches a detector to the module
// built last, through the detector builder of that module's type.
#pragma once

#include <string>

namespace torva::config {

// What a module entry leaves for the detectors that follow it.
struct BuiltModule {
  std::string prefix;  // the name its registers got, followed by "."
  int slot = 0;
  int code = 0;  // its type code; 0 (nothing built yet) and kFailedModule have no detectors
};

// Builds the detector on channel of module; nothing for a module type
// without detectors.
void buildDetector(const BuiltModule& module, const std::string& detectorName, int channel);

}  // namespace torva::config
