// A small client of the tape server's RPC protocol, for tsdemo, the
// benchmark and the tests: one call per procedure, each returning the
// status and filling what the reply carries, or -1 when no answer came
// (lastError() says why). A request is sent again while its answer is slow
// (the server answers a copy without running it again), and a signal is
// taken between two tries (torva/rpc_client.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ts_protocol.h"

namespace tape::client {

using Capability = std::array<std::uint8_t, 8>;

struct DeviceInfo {
  int allocated;
  std::string name;
  std::string type;
};

struct DeviceState {
  int result = 0;
  int state = -1;
  std::string message, device_name, volume_name, file_name;
  int mode = 0, label_type = 0, record_length = 0, block_length = 0;
  int blocks = 0, bytes = 0, rate = 0;
};

struct StreamState {
  int associated = 0, blocks = 0, bytes = 0, rate = 0;
};

class TsClient {
 public:
  // Each call waits at most timeout for its answer.
  explicit TsClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~TsClient();
  TsClient(const TsClient&) = delete;
  TsClient& operator=(const TsClient&) = delete;

  const std::string& lastError() const { return error_; }

  bool ping();
  int claim(Capability& capability);
  int free(const Capability& c);
  int setState(const Capability& c, int value);
  int inquireState(const Capability& c, int& value);
  int setRunNumber(const Capability& c, int value);
  int vestaStatus(const Capability& c, int& state, int& run);
  int availableDevices(std::vector<DeviceInfo>& devices);
  int allocate(const Capability& c, int client, const std::string& name, std::string& got);
  int deallocate(const Capability& c, int client);
  int mount(const Capability& c, int client, const std::string& volume);
  int openFile(const Capability& c, int client, const std::string& file, int mode = 2,
               int label = 8, int record = 0, int block = 0);
  int closeFile(const Capability& c, int client);
  int dismount(const Capability& c, int client);
  int initialise(const Capability& c, int client, const std::string& volume,
                 const std::string& current, int label = 2, int density = 0);
  int identify(const Capability& c, int client);
  int deviceState(const Capability& c, int client, DeviceState& out);
  // Asks the device state until the device rests in state; false when it
  // does not within the timeout, with the last state asked in out.
  bool awaitState(const Capability& c, int client, int state, DeviceState& out,
                  std::chrono::milliseconds timeout);
  int deviceStatus(const Capability& c, int client, std::string& type);
  // Groups of client ids; an empty list disassociates. type 2 is the only one accepted.
  int associate(const Capability& c, int stream, const std::vector<std::vector<int>>& groups,
                int type = 2);
  int inquireAssociation(const Capability& c, int stream, int& type,
                         std::vector<std::vector<int>>& groups);
  int streamState(const Capability& c, int stream, StreamState& out);
  // Calls a procedure that is accepted without effect; -1 when the call fails.
  int stub(int procedure);
  // The RPC error of a procedure number the server does not know.
  int callUnknown(int procedure);

 private:
  bool call(int procedure, xdrproc_t encode, void* args, xdrproc_t decode, void* result);
  int statusCall(int procedure, xdrproc_t encode, void* args);
  int clientCall(int procedure, const Capability& c, int id);
  // A request whose reply is a status and, when that is TS_OK, what read
  // takes from it (the reply R is freed afterwards); -1 when no answer came.
  template <typename R, typename Read>
  int ask(int procedure, xdrproc_t encode, void* args, xdrproc_t decode, Read read);
  template <typename R>
  int ask(int procedure, xdrproc_t encode, void* args, xdrproc_t decode);

  CLIENT* client_;
  std::chrono::milliseconds timeout_;
  std::string error_;
};

}  // namespace tape::client
