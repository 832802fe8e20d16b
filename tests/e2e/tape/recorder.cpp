/*
 * Runs a tape server as a child process, feeds it blocks and reads back what it recorded. start
 * comes first: it writes the configuration, launches the server and claims the capability that the
 * later requests carry; openFiles then takes the drives as far as an open file. Blocks go in
 * through a RawLink with contents computed from sender and number, and come back through recorded,
 * records and senderOf, which computes them again to compare. Driver pids, drive states and answer
 * cells are read straight from the server's shared memory, which other processes change meanwhile,
 * hence the atomic access.
 */
#include "recorder.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "torva/link_protocol.h"
#include "torva/shared_memory.h"

namespace tape::testing {

using namespace std::chrono_literals;

std::vector<Record> records(const std::string& bytes, std::size_t block_size) {
  constexpr std::size_t HEADER = 24;
  std::vector<Record> out;
  // Sizes are unsigned, so a block smaller than the header would make block_size - HEADER below
  // wrap to a huge number and let every length pass.
  if (block_size < HEADER) {
    ADD_FAILURE() << "blocks of " << block_size << " bytes cannot hold a record's header";
    return out;
  }
  // Only whole blocks are cut. From 2500 bytes in blocks of 1024 come two records; the 452 bytes
  // left over fail the check at the end, but the two records are still returned.
  for (std::size_t at = 0; at + block_size <= bytes.size(); at += block_size) {
    const char* b = bytes.data() + at;
    Record r;
    EXPECT_EQ(std::string(b, 8), "QUBEDATA") << "record at byte " << at;
    std::memcpy(&r.sequence, b + 8, 4);
    std::memcpy(&r.stream, b + 12, 2);
    std::memcpy(&r.device, b + 14, 2);
    std::memcpy(&r.order_mark, b + 16, 2);
    std::memcpy(r.client_word, b + 18, 2);
    // A record that is not one (a file cut or appended to in the wrong
    // place) may claim any length: what is read stays inside its block.
    std::uint32_t length;
    std::memcpy(&length, b + 20, 4);
    if (length > block_size - HEADER) {
      ADD_FAILURE() << "record at byte " << at << " claims " << length << " bytes of data in a block of "
                    << block_size;
      length = 0;
    }
    r.data.assign(b + HEADER, length);
    // All that follows the data up to the block's end: with blocks of 1024 and a length of 900,
    // 100 bytes. A record whose length was rejected has all 1000 here and no data.
    r.fill.assign(b + HEADER + length, block_size - HEADER - length);
    out.push_back(r);
  }
  EXPECT_EQ(bytes.size() % block_size, 0u);
  return out;
}

// The sender takes one byte, so numbers from 0 to 127 read back unchanged whether char is signed
// or not. The bytes from the fifth on depend on both sender and seq, so data mixed from two blocks
// shows up.
std::string senderData(int sender, std::uint32_t seq) {
  std::string s(SENDER_DATA, '\0');
  s[0] = static_cast<char>(sender);
  std::memcpy(s.data() + 1, &seq, sizeof seq);
  for (std::size_t k = 5; k < SENDER_DATA; ++k) s[k] = static_cast<char>(sender * 97 + seq * 31 + k);
  return s;
}

// Reads sender and seq out of the data, then rebuilds the whole block from them to compare. Both
// are set even when the comparison fails, but stay untouched if the data has another size.
// block_size must be the one the record was cut with.
bool senderOf(const Record& r, std::size_t block_size, int& sender, std::uint32_t& seq) {
  if (r.data.size() != SENDER_DATA) return false;
  sender = r.data[0];
  std::memcpy(&seq, r.data.data() + 1, sizeof seq);
  return r.data == senderData(sender, seq) &&
         r.fill == std::string(block_size - 24 - SENDER_DATA, '\x5E');
}

std::string tapdump(const std::vector<std::string>& args) {
  torva::testing::ChildProcess p;
  p.start(torva::testing::binPath("tapdump"), args);
  EXPECT_EQ(p.wait(), 0) << p.err();
  return p.out();
}

// Lines come without their newline and empty ones are kept; text after the last newline is
// dropped.
std::vector<std::string> listing(const std::string& image) {
  std::string text = tapdump({image});
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

namespace {

// Whether the server answers on its port and its data links listen; false
// as soon as a data link could not take its port.
bool serving(torva::testing::ChildProcess& server, int links) {
  auto said = [&](const char* text) { return server.out().find(text) != std::string::npos; };
  auto listening = [&] {
    const std::string out = server.out(), text = "TORVA Data Link now listening";
    int n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  bool failed = false;
  bool up = torva::testing::waitUntil(
      [&] {
        // A failure ends the wait too, instead of using up the 60 seconds, so the wait's own
        // result does not yet mean that the server is up.
        failed = said("bind() failed") || !server.running();
        return failed || (said("TORVA Tape Server: Entering server loop") && listening() >= links);
      },
      60s, 10ms);
  return up && !failed;
}

}  // namespace

// This body runs before the members are destroyed, so the server stops while its configuration and
// recordings are still there.
Recorder::~Recorder() { server.stop(); }

void Recorder::start(const std::string& devices, const std::string& settings,
                     const std::map<std::string, std::string>& env, int links) {
  std::string linkLines;
  for (int i = 0; i < links; ++i) linkLines += "PipeTask\n";
  torva::testing::writeFile(config.file("TS_configuration"),
                            devices + "\n" + linkLines + "\nfile_path_base " + recordings.path() +
                                "\n" + settings);
  serverEnvironment = env;
  // Set after the copy, so it wins over an entry of the same name in env. The environment and link
  // count are kept for restartServer.
  serverEnvironment["TORVATSBASE"] = config.path();
  serverLinks = links;
  ASSERT_NO_FATAL_FAILURE(launchServer());
  client = std::make_unique<TsClient>(port);
  ASSERT_EQ(client->claim(cap), 0);
}

// The new server reads the configuration file as start left it. No new claim is made: client and
// cap stay as they were.
void Recorder::restartServer() {
  ASSERT_EQ(server.stop(60s), 0) << server.out();
  launchServer();
}

void Recorder::launchServer() {
  server.start(torva::testing::binPath("tapeserver"), {std::to_string(port)}, serverEnvironment);
  ASSERT_TRUE(serving(server, serverLinks)) << server.out();
}

void Recorder::awaitState(int c, int state) {
  DeviceState s;
  if (!client->awaitState(cap, c, state, s, 60s))
    FAIL() << "device of client " << c << " stays in state " << s.state << ": " << s.message;
}

// Goes back through the states that openFiles waits for: 5 with the file open, then 3 with only
// the volume mounted. The wait for 5 keeps the close from being asked for before the drive has
// halted.
void Recorder::haltAndCloseFile(int c) {
  ASSERT_EQ(client->setState(cap, 1), 0);
  awaitState(c, 5);
  ASSERT_EQ(client->closeFile(cap, c), 0);
  awaitState(c, 3);
}

// Waits for any state but the request itself, so a refused open returns at once for the caller to
// judge, where awaitState(c, 5) would wait out its time.
DeviceState Recorder::awaitOpenAnswered(int c) {
  constexpr int OPEN_REQUEST = 4;
  DeviceState s;
  EXPECT_TRUE(torva::testing::waitUntil(
      [&] { return client->deviceState(cap, c, s) == 0 && s.state != OPEN_REQUEST; }, 60s, 10ms))
      << "the drive of client " << c << " did not answer the open";
  return s;
}

// Client c gets device "disk" + c and volume + c: clients {1, 2} with volume "V" record on disk1
// and disk2, into V1 and V2. Each request waits for the state the one before leads to.
void Recorder::openFiles(const std::vector<int>& clients, const std::string& volume,
                         const std::string& file) {
  for (int c : clients) {
    std::string got;
    ASSERT_EQ(client->allocate(cap, c, "disk" + std::to_string(c), got), 0);
    ASSERT_EQ(client->mount(cap, c, volume + std::to_string(c)), 0);
    awaitState(c, 3);
    ASSERT_EQ(client->openFile(cap, c, file, 2, 8), 0);
    awaitState(c, 5);
  }
}

void Recorder::awaitStreamBlocks(int stream, int blocks) {
  StreamState s;
  if (!torva::testing::waitUntil(
          [&] { return client->streamState(cap, stream, s) == 0 && s.blocks >= blocks; }, 60s, 10ms))
    FAIL() << "stream " << stream << " handled " << s.blocks << " blocks";
}

std::string Recorder::recorded(const std::string& path) const {
  return torva::testing::readFile(recordings.path() + "/" + path);
}

namespace {
std::atomic_ref<std::uint64_t> cellAt(tape_shm& shm, int index) {
  return std::atomic_ref<std::uint64_t>(shm.answers.cell[index]);
}
pid_t ownerOf(std::uint64_t word) { return static_cast<pid_t>(word >> cell_word::OWNER_SHIFT); }
}  // namespace

// An owner of 0 counts the cells held by anyone. Cells are read one after another, so the sum is
// no snapshot while links are running.
int answerCellsInUse(tape_shm& shm, pid_t owner) {
  int n = 0;
  for (int index = 0; index < ANSWER_CELLS; ++index) {
    pid_t o = ownerOf(cellAt(shm, index).load());
    n += owner ? o == owner : o != 0;
  }
  return n;
}

// Winds a free cell's ticket back so that its next use hands out ref again: for ticket 5 it stores
// 4, for ticket 1 the highest. Returns false if the cell has an owner, or if it changed between
// the load and the exchange, so a cell just taken is not overwritten.
bool wrapFreeCell(tape_shm& shm, answer_ref ref) {
  auto cell = cellAt(shm, answer_index(ref));
  std::uint64_t word = cell.load();
  if (ownerOf(word) != 0) return false;
  // A cell's next use takes the ticket after its last, 1 after the highest.
  std::uint64_t ticket = static_cast<std::uint32_t>(ref) >> ANSWER_INDEX_BITS;
  std::uint64_t last = ticket == 1 ? cell_word::TICKET_MASK : ticket - 1;
  return cell.compare_exchange_strong(word, last << cell_word::TICKET_SHIFT);
}

ShmView::~ShmView() {
  std::error_code ec;
  if (shm_) torva::unmapView(shm_, ec);
}

// Maps at the first call; later calls return that mapping whatever key they give. It is used
// beyond the life of the local memory object, until the destructor unmaps it.
tape_shm& ShmView::of(int key) {
  if (shm_) return *shm_;
  std::error_code ec;
  torva::SharedMemory memory = torva::SharedMemory::open("SHM_" + std::to_string(key), ec);
  shm_ = static_cast<tape_shm*>(memory.map(ec));
  if (!shm_) throw std::runtime_error("the tape server's shared memory: " + ec.message());
  return *shm_;
}

// d counts devices from 0, so disk1 of a one-device configuration is 0. Callers pass the pid to
// kill(), where 0 or a negative number would mean a group of processes, so such a value throws.
pid_t Recorder::drivePid(int d) {
  pid_t pid = std::atomic_ref<std::int32_t>(shm().devices[d].driver_pid).load();
  if (pid <= 0) throw std::runtime_error("no drive task for device " + std::to_string(d));
  return pid;
}

std::int32_t Recorder::driveState(int d) { return std::atomic_ref<std::int32_t>(shm().drives[d].state).load(); }

// Takes the pid from the server's output, at the i-th announcement counted from 0; atoi stops at
// the first character after the digits.
pid_t Recorder::linkPid(int i) {
  const std::string out = server.out(), text = "Link task has pid ";
  auto at = out.find(text);
  for (int n = 0; n < i && at != std::string::npos; ++n) at = out.find(text, at + 1);
  pid_t pid = at == std::string::npos ? 0 : std::atoi(out.c_str() + at + text.size());
  if (pid <= 0) throw std::runtime_error("no data link task " + std::to_string(i));
  return pid;
}

RawLink::RawLink(int port) : sock_(torva::testing::connectToLoopback(port)) {
  if (sock_ < 0) ADD_FAILURE() << "cannot connect to the data link";
  // As the transfer client does: a block goes out at once, not once the
  // data link has acknowledged the one before on the TCP level.
  int one = 1;
  ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawLink::~RawLink() {
  if (sock_ >= 0) ::close(sock_);
}

bool RawLink::send(const std::vector<std::uint8_t>& bytes) { return sendAll(sock_, bytes); }

// A link killed by a test may have closed the connection; MSG_NOSIGNAL makes that a false result
// instead of a SIGPIPE that would end the test process. A partial send is false as well.
bool RawLink::sendAll(int sock, const std::vector<std::uint8_t>& bytes) {
  return ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// size is what goes over the wire, length only what the header claims, and the two are not checked
// against each other. A size below the header's is raised to it.
std::vector<std::uint8_t> RawLink::block(std::size_t size, std::uint16_t flags,
                                         std::uint16_t stream, std::int32_t length,
                                         std::int32_t new_size, std::uint8_t word0,
                                         std::uint8_t word1) {
  std::vector<std::uint8_t> b(std::max(size, torva::link::HEADER_SIZE), 0x11);
  torva::link::block_header h{flags, stream, {word0, word1}, new_size, length};
  torva::link::encode_header(b.data(), h);
  return b;
}

// TCP may deliver the answer in pieces, so it is collected until whole; timeout_ms applies to each
// wait, not to the sum. A timeout, an error and a closed connection all give -1, otherwise the
// result is the second 16-bit field, 0 for a block taken.
int RawLink::readAck(int sock, int timeout_ms) {
  std::uint8_t a[torva::link::ACK_SIZE];
  std::size_t got = 0;
  while (got < sizeof a) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return -1;
    ssize_t n = ::recv(sock, a + got, sizeof a - got, 0);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(torva::link::get16(a), 1);
  return torva::link::get16(a + 2);
}

// The counterpart of senderOf. With acknowledged false the block carries NO_ACK, so no answer
// should be awaited for it.
std::vector<std::uint8_t> RawLink::senderBlock(int sender, std::uint32_t seq, std::uint16_t stream,
                                               bool acknowledged) {
  auto b = block(torva::link::INITIAL_BLOCK_SIZE, acknowledged ? 0 : torva::link::NO_ACK, stream,
                 SENDER_DATA);
  std::string data = senderData(sender, seq);
  std::memcpy(b.data() + torva::link::HEADER_SIZE, data.data(), data.size());
  return b;
}

void RawLink::abort() {
  // Lingering for zero seconds makes close drop unsent data and reset the connection instead of
  // ending it in order.
  linger reset{1, 0};
  ::setsockopt(sock_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(sock_);
  // Keeps the destructor from closing a descriptor number that may by then belong to something
  // else.
  sock_ = -1;
}

bool RawLink::closedByPeer(int timeout_ms) {
  pollfd p{sock_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char c;
  // Only an orderly end reads as 0. A reset gives -1 and waiting data gives 1, both false, and in
  // the latter case one byte is gone from the stream.
  return ::recv(sock_, &c, 1, 0) == 0;
}

}  // namespace tape::testing
