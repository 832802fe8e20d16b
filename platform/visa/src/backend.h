// The functions behind our VISA entry points: the simulated crate's, or a real
// library's bound by name.
#pragma once

#include <string>

#include "torva/visa.h"

namespace torva::visa {

struct Backend {
  decltype(&viOpenDefaultRM) openDefaultRM;
  decltype(&viOpen) open;
  decltype(&viStatusDesc) statusDesc;
  decltype(&viIn8) in8;
  decltype(&viIn16) in16;
  decltype(&viIn32) in32;
  decltype(&viOut8) out8;
  decltype(&viOut16) out16;
  decltype(&viOut32) out32;
  decltype(&viMoveIn8) moveIn8;
  decltype(&viMoveIn16) moveIn16;
  decltype(&viMoveIn32) moveIn32;
  decltype(&viMoveOut8) moveOut8;
  decltype(&viMoveOut16) moveOut16;
  decltype(&viMoveOut32) moveOut32;
};

const Backend& simulatedBackend();
// Forgets the simulated crate's state (see restart()).
void restartSimulation();

// The real library's functions, or null with the reason in error.
const Backend* bindLibrary(const std::string& path, std::string& error);
// Every call fails with kVisaErrorLibrary.
const Backend& unavailableBackend();

}  // namespace torva::visa
