// The functions behind our VISA entry points: the simulated crate's, or a real
// library's bound by name.
#pragma once

#include <memory>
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

// A real library, loaded, and its functions; unloaded when this goes.
class BoundLibrary {
 public:
  BoundLibrary(void* handle, const Backend& functions) : handle_(handle), functions_(functions) {}
  ~BoundLibrary();
  BoundLibrary(const BoundLibrary&) = delete;
  BoundLibrary& operator=(const BoundLibrary&) = delete;

  const Backend& functions() const { return functions_; }

 private:
  void* handle_;
  Backend functions_;
};

// The real library at path, or null with the reason in error.
std::unique_ptr<BoundLibrary> bindLibrary(const std::string& path, std::string& error);
// Every call fails with kVisaErrorLibrary.
const Backend& unavailableBackend();

}  // namespace torva::visa
