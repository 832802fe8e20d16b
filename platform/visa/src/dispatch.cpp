// Our VISA entry points: each forwards to the back end chosen at the first
// call, the simulated crate or the library named in TORVA_VISA_LIBRARY.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "backend.h"
#include "torva/visa_simulator.h"

namespace torva::visa {

namespace {

// Null until the first call. It is written only with choosing held but read without it, so that
// later calls take no lock.
std::atomic<const Backend*> chosen{nullptr};
std::mutex choosing;
// The real library chosen, if any, until restart() forgets it. Never freed at
// exit, where a thread still running may yet call through it.
BoundLibrary* bound = nullptr;

// Runs with choosing held, as it sets bound. An unset or empty variable selects the simulator. A
// library that fails to load does not fall back to it: calls then report kVisaErrorLibrary, so a
// run meant for hardware cannot quietly pass on simulated cards.
const Backend& choose() {
  const char* path = std::getenv("TORVA_VISA_LIBRARY");
  if (!path || !*path) return simulatedBackend();
  std::string error;
  if (std::unique_ptr<BoundLibrary> real = bindLibrary(path, error)) {
    bound = real.release();
    return bound->functions();
  }
  std::fprintf(stderr, "TORVA_VISA_LIBRARY %s: %s\n", path, error.c_str());
  return unavailableBackend();
}

// The acquire load pairs with the release store, so a thread that sees the pointer also sees the
// back end it points to. The second look under the lock keeps two first callers from both loading
// the library.
const Backend& backend() {
  if (const Backend* b = chosen.load(std::memory_order_acquire)) return *b;
  std::lock_guard lock(choosing);
  if (!chosen.load(std::memory_order_relaxed)) chosen.store(&choose(), std::memory_order_release);
  return *chosen.load(std::memory_order_relaxed);
}

}  // namespace

// Forgets the choice, so the environment is read again at the next call. No other thread may be
// inside an entry point meanwhile: backend() hands out its reference without keeping the lock, and
// the delete unloads the code behind it.
void restart() {
  std::lock_guard lock(choosing);
  // Cleared before the library goes, so no new call picks up a pointer into it.
  chosen.store(nullptr, std::memory_order_release);
  delete std::exchange(bound, nullptr);
  restartSimulation();
}

}  // namespace torva::visa

using torva::visa::backend;

// Whichever entry point is called first makes the choice; there is no separate start-up call.
VisaStatus viOpenDefaultRM(VisaSession* session) { return backend().openDefaultRM(session); }
VisaStatus viOpen(VisaSession rm, const char* resource, VisaAccessMode mode, std::uint32_t timeout,
                  VisaSession* session) {
  return backend().open(rm, resource, mode, timeout, session);
}
VisaStatus viStatusDesc(VisaSession session, VisaStatus status, char* description) {
  return backend().statusDesc(session, status, description);
}
VisaStatus viIn8(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint8_t* v) { return backend().in8(s, space, a, v); }
VisaStatus viIn16(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint16_t* v) {
  return backend().in16(s, space, a, v);
}
VisaStatus viIn32(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint32_t* v) {
  return backend().in32(s, space, a, v);
}
VisaStatus viOut8(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint8_t v) { return backend().out8(s, space, a, v); }
VisaStatus viOut16(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint16_t v) {
  return backend().out16(s, space, a, v);
}
VisaStatus viOut32(VisaSession s, VisaSpace space, VisaBusAddress a, std::uint32_t v) {
  return backend().out32(s, space, a, v);
}
VisaStatus viMoveIn8(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, std::uint8_t* b) {
  return backend().moveIn8(s, space, a, n, b);
}
VisaStatus viMoveIn16(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, std::uint16_t* b) {
  return backend().moveIn16(s, space, a, n, b);
}
VisaStatus viMoveIn32(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, std::uint32_t* b) {
  return backend().moveIn32(s, space, a, n, b);
}
VisaStatus viMoveOut8(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, const std::uint8_t* b) {
  return backend().moveOut8(s, space, a, n, b);
}
VisaStatus viMoveOut16(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, const std::uint16_t* b) {
  return backend().moveOut16(s, space, a, n, b);
}
VisaStatus viMoveOut32(VisaSession s, VisaSpace space, VisaBusAddress a, VisaBusSize n, const std::uint32_t* b) {
  return backend().moveOut32(s, space, a, n, b);
}
