// A running recorder for end-to-end tests: tapeserver started from a
// temporary configuration directory with its real drive and data link tasks,
// a client of its protocol, and a raw sender of the data link protocol.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tape/answer_cells.h"
#include "tape/shm_layout.h"
#include "torva/testing.h"
#include "ts_client.h"

namespace tape::testing {

using namespace tape::client;

// One record of a recorded file, decoded.
struct Record {
  std::uint32_t sequence;
  std::uint16_t stream, device, order_mark;
  std::uint8_t client_word[2];
  std::string data;
  std::string fill;
};
std::vector<Record> records(const std::string& bytes, std::size_t block_size);

// The data of block seq of a sender: the sender and the number first, then a
// pattern of both.
constexpr std::size_t SENDER_DATA = 900;
std::string senderData(int sender, std::uint32_t seq);
// The record carries such data, whole and with its fill, for a tape block of
// block_size bytes: which sender's block, and its number.
bool senderOf(const Record& r, std::size_t block_size, int& sender, std::uint32_t& seq);

// Runs tapdump and returns what it printed; and its listing of an image, a
// line each.
std::string tapdump(const std::vector<std::string>& args);
std::vector<std::string> listing(const std::string& image);

// Cells of the answer board in use (a free cell names no data link), those
// of one data link or, with 0, all.
int answerCellsInUse(tape_shm& shm, pid_t owner = 0);
// Moves the ticket of ref's cell, if the cell is free, to where its next use
// gets ref's ticket again, as four million uses of the cell would; false
// when the cell is in use.
bool wrapFreeCell(tape_shm& shm, answer_ref ref);

// The tape server's shared memory as a test sees it: mapped on first use,
// unmapped with this object.
class ShmView {
 public:
  ShmView() = default;
  ~ShmView();
  ShmView(const ShmView&) = delete;
  ShmView& operator=(const ShmView&) = delete;
  // Throws when the memory of that key cannot be mapped.
  tape_shm& of(int key);

 private:
  tape_shm* shm_ = nullptr;
};

class Recorder : public ::testing::Test {
 protected:
  // Stopped as an operator stops it: the tape server ends its tasks first,
  // and the namespace must be left empty.
  ~Recorder() override;

  // devices: lines of the device section; settings: of the settings section;
  // links data link tasks, link i on tcpPort(i).
  void start(const std::string& devices, const std::string& settings,
             const std::map<std::string, std::string>& env = {}, int links = 1);
  // Stops the server (SIGTERM) and starts it again as start() did; the
  // fixture's claim outlives the restart in the capabilities file.
  void restartServer();
  int tcpPort(int link = 0) const { return port + 100 + link; }
  void awaitState(int client, int state);
  // Halts the server and closes client's file once its drive has written
  // every block it was given.
  void haltAndCloseFile(int client = 1);
  // The drive's state and message once it has answered the open asked of
  // client's drive: 5 when the file is open, else where the refusal left it.
  DeviceState awaitOpenAnswered(int client);
  // Allocates, mounts and opens a file for each client: client c gets the
  // device named disk<c> and the volume <volume><c>.
  void openFiles(const std::vector<int>& clients, const std::string& volume, const std::string& file);
  void awaitStreamBlocks(int stream, int blocks);
  std::string recorded(const std::string& path) const;
  // The process id of the drive task of device d, and of data link task i, as
  // the tape server has them. Throw rather than give 0 or less, which kill
  // would take for whole process groups.
  pid_t drivePid(int d = 0);
  pid_t linkPid(int i = 0);
  // The state word of drive d's record, as the shared memory holds it now.
  std::int32_t driveState(int d = 0);
  tape_shm& shm() { return view.of(port); }

  torva::testing::ScopedNamespace ns;
  torva::testing::TempDir config, recordings;
  int port = torva::testing::freeUdpPort();
  torva::testing::ChildProcess server;
  std::map<std::string, std::string> serverEnvironment;
  int serverLinks = 0;
  Capability cap{};
  std::unique_ptr<TsClient> client;
  ShmView view;

 private:
  // Starts the server as start() set it up and waits until it serves.
  void launchServer();
};

// The data link protocol by hand, for what the transfer client never sends.
class RawLink {
 public:
  explicit RawLink(int port);
  ~RawLink();
  bool send(const std::vector<std::uint8_t>& bytes);
  // A block of the given size: header and data.
  static std::vector<std::uint8_t> block(std::size_t size, std::uint16_t flags, std::uint16_t stream,
                                         std::int32_t length, std::int32_t new_size = 0,
                                         std::uint8_t word0 = 0, std::uint8_t word1 = 0);
  // A block of the first size carrying senderData(sender, seq).
  static std::vector<std::uint8_t> senderBlock(int sender, std::uint32_t seq, std::uint16_t stream,
                                               bool acknowledged);
  // The error word of the next acknowledgement; -1 when none comes in time
  // or the connection closed.
  int ack(int timeout_ms = 30000) { return readAck(sock_, timeout_ms); }
  // The same on a socket of the caller's; and a send of every byte.
  static int readAck(int sock, int timeout_ms);
  static bool sendAll(int sock, const std::vector<std::uint8_t>& bytes);
  bool closedByPeer(int timeout_ms = 5000);
  // Ends the connection with a reset instead of an orderly close.
  void abort();

 private:
  int sock_;
};

}  // namespace tape::testing
