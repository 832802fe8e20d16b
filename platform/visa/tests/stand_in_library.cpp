// A library with the VISA calls' names that answers with marks of its own, so
// tests can tell that our layer forwarded to it. Built without our layer's
// header so it shares nothing but the calls' shapes.
#include <cstdint>
#include <cstdio>

#define EXPORT extern "C" __attribute__((visibility("default")))

using Status = std::int32_t;
using Session = std::uint32_t;
using Address = std::uintptr_t;

EXPORT Status viOpenDefaultRM(Session* s) {
  *s = 77;
  return 0;
}
EXPORT Status viOpen(Session, const char*, std::uint32_t, std::uint32_t, Session* s) {
  *s = 78;
  return 0;
}
EXPORT Status viStatusDesc(Session, Status status, char* text) {
  std::snprintf(text, 256, "stand-in status %d", status);
  return 0;
}
EXPORT Status viIn8(Session, std::uint16_t, Address, std::uint8_t* v) { *v = 0x18; return 0; }
EXPORT Status viIn16(Session, std::uint16_t space, Address a, std::uint16_t* v) {
  *v = static_cast<std::uint16_t>(a + space);
  return 0;
}
EXPORT Status viIn32(Session, std::uint16_t, Address, std::uint32_t* v) { *v = 0x32; return 0; }
EXPORT Status viOut8(Session, std::uint16_t, Address, std::uint8_t) { return 8; }
EXPORT Status viOut16(Session, std::uint16_t, Address, std::uint16_t v) { return v; }
EXPORT Status viOut32(Session, std::uint16_t, Address, std::uint32_t) { return 32; }
EXPORT Status viMoveIn8(Session, std::uint16_t, Address, Address n, std::uint8_t*) { return static_cast<Status>(n); }
EXPORT Status viMoveIn16(Session, std::uint16_t, Address, Address n, std::uint16_t*) { return static_cast<Status>(n); }
EXPORT Status viMoveIn32(Session, std::uint16_t, Address, Address n, std::uint32_t*) { return static_cast<Status>(n); }
EXPORT Status viMoveOut8(Session, std::uint16_t, Address, Address n, const std::uint8_t*) { return static_cast<Status>(n); }
EXPORT Status viMoveOut16(Session, std::uint16_t, Address, Address n, const std::uint16_t*) { return static_cast<Status>(n); }
#ifndef LACKS_MOVE_OUT32
EXPORT Status viMoveOut32(Session, std::uint16_t, Address, Address n, const std::uint32_t*) { return static_cast<Status>(n); }
#endif
