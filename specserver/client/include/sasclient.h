// A small client of the spectrum server, for tests, tools and readout
// programs that create or read spectra over the network.
//
//   sas::Client server(10230);                       // UDP to 127.0.0.1:10230
//   server.authorise("me", sas::kWrite);             // status 0 = success
//   server.create("run1/adc1", {0}, {4096}, 0, sas::kU32);
//   sas::Window w{{0}, {4096}};
//   server.write("run1/adc1", 1, 0, w, sas::kU32, counts);   // host-order bytes
//   server.read("run1/adc1", 1, 0, 16, w, sas::kU32, bytes, status);
//
// Every call returns the server's status (0, or the low 16 bits of the
// server's error code, e.g. 3 for an unknown capability), or kRpcFailed when
// no valid reply came (lastError() says why). One request is outstanding at a
// time; a request is sent again while its answer is slow, and the server
// answers a copy without running it again (torva/rpc_client.h).
//
// A program that claims the server holds a Claim, which gives it back on
// every way out; with torva::rpc::stopOnSignals() a SIGINT or SIGTERM ends
// the work and the claim is given back too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct __rpc_client;

namespace sas {

constexpr int kRpcFailed = -1;
// A lookup's status when the server holds no spectrum of that name.
constexpr int kNoSuchSpectrum = 4;
constexpr uint32_t kWrite = 1;  // authorise mode: write access
constexpr uint32_t kUnset = 0xFFFFFFFF;
constexpr uint32_t kHostOrder = 0x100;  // write: elements already in the server's byte order
// Data types.
constexpr uint32_t kU8 = 0, kS8 = 1, kU16 = 2, kS16 = 3, kU32 = 4, kS32 = 5, kFloat = 6;
// The largest count reply, and the largest listing budget.
constexpr uint32_t kMaxBytes = 8192;

int programPort(int instance);  // 10230 + instance for 0-9, else the instance

using Axes = std::array<uint32_t, 8>;
using Capability = std::array<uint8_t, 8>;

struct Window {
  Axes base{};
  Axes size{};
  Axes compression{};  // read only; a factor below 2 is 1
};

struct Header {
  uint32_t dimension = 0;
  std::string creation, modification;  // 20 characters each
  Axes base{}, range{};
  uint32_t informationMask = 0, annotationMask = 0, calibrationMask = 0, efficiencyMask = 0;
  uint32_t layout[2] = {}, type[2] = {};
  uint32_t countOffset = kUnset;
};

struct Name {
  std::string name;
  int32_t cookie;  // continues the listing after this one
};

class Client {
 public:
  explicit Client(int port, std::string host = "127.0.0.1",
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return rpc_ != nullptr; }
  const std::string& lastError() const { return error_; }
  // The capability sent with every request; authorise sets it.
  const Capability& capability() const { return capability_; }
  void setCapability(const Capability& c) { capability_ = c; }
  // Sends Unix credentials naming this machine, as the host files expect.
  void useUnixCredentials(const std::string& machine);

  bool ping();
  // A claim no answer came to in time may still be made once the server
  // answers: lastError() then says so.
  int authorise(const std::string& id, uint32_t mode, const std::string& note = "");
  int unauthorise();
  int create(const std::string& name, const std::vector<uint32_t>& base, const std::vector<uint32_t>& range,
             uint32_t layout1, uint32_t type1, uint32_t layout2 = kUnset, uint32_t type2 = kUnset);
  int remove(const std::string& name);
  int lookup(const std::string& name, Header& header);
  int readString(const std::string& name, uint32_t type, uint32_t number, std::string& text);
  int writeString(const std::string& name, uint32_t type, uint32_t number, const std::string& text);
  // One page of names matching pattern from cookie on; end when the list is done.
  int readNames(const std::string& pattern, int32_t cookie, uint32_t budget, std::vector<Name>& names, bool& end);
  // Every name matching pattern, page by page; kRpcFailed when an
  // incomplete page does not move the listing on.
  int listAll(const std::string& pattern, std::vector<std::string>& names, uint32_t budget = kMaxBytes);
  int read(const std::string& name, uint32_t array, uint32_t offset, uint32_t count, const Window& window,
           uint32_t type, std::vector<uint8_t>& bytes, uint32_t& status);
  // count 0: as many elements as bytes holds.
  int write(const std::string& name, uint32_t array, uint32_t offset, const Window& window, uint32_t type,
            const std::vector<uint8_t>& bytes, uint32_t& status, uint32_t count = 0);
  int arrayOptions(const std::string& name, uint32_t array, uint32_t layout, uint32_t type);
  int zero(const std::string& name, uint32_t array);
  int errorReport(std::string& text);
  // Why a request failed with status, for an operator: the reason no answer
  // came, else the server's message for this client, or, for a client that
  // holds no claim (the server keeps no message for it), what the status
  // means.
  std::string failureText(int status);

 private:
  __rpc_client* rpc_ = nullptr;
  std::chrono::milliseconds timeout_;
  std::string error_;
  Capability capability_{};
};

// The server claimed for as long as this lives: given back when it goes out
// of scope however the scope is left (a failed step, an exception, a stop
// signal the work ended for), so that no later client is refused with
// status 2 for a claim nobody holds any more.
class Claim {
 public:
  Claim(Client& server, const std::string& id, uint32_t mode);
  ~Claim();
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  int status() const { return status_; }  // the claim's
  // Gives it back now: the status of that (0 when nothing was held).
  int release();

 private:
  Client& server_;
  int status_;
  bool held_;
};

}  // namespace sas
