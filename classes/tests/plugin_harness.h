// Runs register class plug-ins in a unit test the way ParamServer does:
// loaded by class name, entry points bound by name, records allocated
// zero-filled, against the recording stand-in for vxi.
#pragma once

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "fake_vxi/fake_bus.h"

namespace torva::classes::testing {

// The stand-in's bus, loaded once per test process before any plug-in.
FakeBus& fakeBus();

class ClassLibrary {
 public:
  // libraryPath, when given, loads that file instead of lib<className>.so.
  explicit ClassLibrary(const std::string& className, const std::string& libraryPath = "");
  int attrSize() const { return attrSize_; }

  using WtAttr = int (*)(void*, const char*, int);
  using RdAttr = int (*)(void*, char*);
  using Init = int (*)(void*, void*);
  WtAttr wtAttr = nullptr;
  RdAttr rdAttr = nullptr;
  Init init = nullptr;
  RdAttr read = nullptr;
  WtAttr write = nullptr;

 private:
  int attrSize_ = 0;
};

// The library of a class, loaded once per test process.
const ClassLibrary& classLibrary(const std::string& className);

// A copy of the class's library loaded afresh from a file in directory, for
// tests of what a library keeps for the life of the process (its caches and
// flags start as they do when the server loads it).
std::unique_ptr<ClassLibrary> freshClassLibrary(const std::string& className,
                                                const std::string& directory);

// One register: a zero-filled record of the class's size and its calls.
// No entry point lets a class release a register for good, so the texts a
// class hangs off a record outlive a register that dies with its test: the
// record is then kept, reachable, rather than freed, and LeakSanitizer
// reports only what a class itself loses.
class Register {
 public:
  explicit Register(const ClassLibrary& library);
  Register(const ClassLibrary& library, const std::string& attributes);
  ~Register();
  Register(Register&&) = default;
  Register& operator=(Register&&) = delete;
  Register(const Register&) = delete;
  Register& operator=(const Register&) = delete;

  int wtAttr(const std::string& text);
  // The RdAttr or Read text; nullopt when the entry fails.
  std::optional<std::string> rdAttr();
  std::optional<std::string> read();
  int write(const std::string& text);
  int init(Register* previous = nullptr);

  const std::vector<unsigned char>& bytes() const { return record_; }

 private:
  const ClassLibrary& library_;
  std::vector<unsigned char> record_;
};

// Expected bus calls, for comparing with FakeBus::calls.
inline BusCall memoryWrite(int slot, int offset, int width, uint32_t value) {
  return {"vxiWrite", slot, 0, offset, width, value};
}
inline BusCall memoryRead(int slot, int offset, int width, uint32_t value) {
  return {"vxiRead", slot, 0, offset, width, value};
}

inline BusCall shortWrite(int slot, int offset, int width, uint32_t value) {
  return {"vxiShortWrite", slot, 0, offset, width, value};
}
inline BusCall shortRead(int slot, int offset, int width, uint32_t value) {
  return {"vxiShortRead", slot, 0, offset, width, value};
}

std::ostream& operator<<(std::ostream& out, const BusCall& call);

}  // namespace torva::classes::testing
