// Recording rate from the data link to a file device's disc file, for 16 KiB
// and 64 KiB tape blocks, with and without acknowledgements, beside a plain
// receiver that writes the same records from a TCP socket to a file; and the
// CPU time each spends per recorded MB. The senders prepare their blocks
// before the clock starts, so the plain receiver runs at what the machine
// allows. Every recorded byte is checked afterwards. Last, the CPU time of a
// data link whose next answer waits on a stopped drive, beside that of a
// link whose blocks are answered at full rate meanwhile.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "torva/link_protocol.h"
#include "torva/process.h"
#include "torva/testing.h"
#include "torva/xferlib.h"
#include "ts_client.h"

namespace {

namespace link = torva::link;
using namespace std::chrono_literals;
using tape::client::Capability;
using tape::client::TsClient;

constexpr std::size_t HEADER = 24;
torva::testing::ChildProcess* running_server = nullptr;  // stopped on every way out

void fail(const std::string& what) {
  std::fprintf(stderr, "bench_tape_recording: %s\n", what.c_str());
  if (running_server) running_server->signal(SIGTERM);
  std::exit(1);
}

// The data of block i: one of a few patterns, made before timing, with the
// block's number over its first four bytes; a copy made at offset in buffers
// whose bytes in front of it the caller fills.
class BlockData {
 public:
  static constexpr std::uint32_t PATTERNS = 8;

  BlockData(std::size_t data_size, std::size_t offset = 0) : offset_(offset) {
    for (std::uint32_t p = 0; p < PATTERNS; ++p) {
      buffers_[p].resize(offset + data_size);
      for (std::size_t k = 0; k < data_size; ++k)
        buffers_[p][offset + k] = static_cast<std::uint8_t>(p * 31 + k);
    }
  }
  std::vector<std::uint8_t>& buffer(std::uint32_t i) { return buffers_[i % PATTERNS]; }
  const std::uint8_t* of(std::uint32_t i) {
    std::uint8_t* data = buffer(i).data() + offset_;
    std::memcpy(data, &i, sizeof i);
    return data;
  }

 private:
  std::size_t offset_;
  std::vector<std::uint8_t> buffers_[PATTERNS];
};

std::chrono::microseconds thread_cpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(t.tv_nsec));
}

double per_mb(std::chrono::microseconds cpu, std::uint64_t bytes) {
  return static_cast<double>(cpu.count()) / (static_cast<double>(bytes) / 1e6);
}

int connect_to(int port) {
  int s = -1;
  if (!torva::testing::waitUntil([&] { return (s = torva::testing::connectToLoopback(port)) >= 0; }, 5s,
                                 10ms))
    fail("cannot connect to port " + std::to_string(port));
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

void send_all(int s, const std::uint8_t* p, std::size_t n) {
  while (n) {
    ssize_t k = ::send(s, p, n, MSG_NOSIGNAL);
    if (k <= 0) fail("send failed");
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

// Sends blocks without acknowledgements, as the raw protocol allows, on a
// connection that announced their size; closes it.
class UnacknowledgedSender {
 public:
  UnacknowledgedSender(int port, std::size_t data_size)
      : s_(connect_to(port)), blocks_(data_size, link::HEADER_SIZE) {
    for (std::uint32_t p = 0; p < BlockData::PATTERNS; ++p)
      link::encode_header(blocks_.buffer(p).data(),
                          {link::NO_ACK, 1, {0, 0}, 0, static_cast<std::int32_t>(data_size)});
    std::vector<std::uint8_t> announce(link::INITIAL_BLOCK_SIZE);
    link::encode_header(announce.data(),
                        {link::NO_ACK, 1, {0, 0}, static_cast<std::int32_t>(data_size + link::HEADER_SIZE), -1});
    send_all(s_, announce.data(), announce.size());
  }
  void send(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = first; i < first + count; ++i) {
      blocks_.of(i);
      send_all(s_, blocks_.buffer(i).data(), blocks_.buffer(i).size());
    }
    ::close(s_);
  }

 private:
  int s_;
  BlockData blocks_;
};

// Sends each block through the transfer library, which waits for its acknowledgement.
class AcknowledgedSender {
 public:
  AcknowledgedSender(int port, std::size_t data_size, int stream = 1)
      : size_(data_size), stream_(stream), data_(data_size) {
    if (transferInit(("127.0.0.1:" + std::to_string(port)).c_str()) != 0) fail("transferInit");
  }
  void send(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = first; i < first + count; ++i)
      if (transferTxData(data_.of(i), stream_, static_cast<int>(size_)) != 0) fail("transferTxData");
    transferTxReset();
  }

 private:
  std::size_t size_;
  int stream_;
  BlockData data_;
};

// The data a tape block of this size carries: the block less its header, as
// far as one link block holds it.
std::size_t data_size_of(std::size_t block) {
  return std::min(block - HEADER, static_cast<std::size_t>(link::MAX_BLOCK_SIZE) - link::HEADER_SIZE);
}

// Checks every record of a recorded file: header, data and fill.
void verify(const std::string& path, std::size_t block, std::uint32_t first, std::uint32_t count) {
  std::ifstream in(path, std::ios::binary);
  const std::size_t size = data_size_of(block);
  std::vector<std::uint8_t> got(block);
  BlockData data(size);
  const std::vector<std::uint8_t> fill(block - HEADER - size, 0x5E);
  for (std::uint32_t i = first; i < first + count; ++i) {
    if (!in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(block)))
      fail(path + ": short file");
    std::uint32_t sequence, length;
    std::memcpy(&sequence, got.data() + 8, 4);
    std::memcpy(&length, got.data() + 20, 4);
    if (std::memcmp(got.data(), "QUBEDATA", 8) != 0 || sequence != i || length != size ||
        std::memcmp(got.data() + HEADER, data.of(i), size) != 0 ||
        std::memcmp(got.data() + HEADER + size, fill.data(), fill.size()) != 0)
      fail(path + ": record " + std::to_string(i) + " differs");
  }
}

void await_size(const std::string& path, std::uintmax_t size) {
  std::error_code ec;
  if (!torva::testing::waitUntil([&] { return std::filesystem::file_size(path, ec) >= size && !ec; },
                                 60s, 100us))
    fail(path + " never reached its size");
}

struct Measured {
  double seconds;
  std::chrono::microseconds cpu;
};

// The baseline: receive link blocks from a socket and write the records to a
// file; the CPU time is the receiving thread's.
Measured plain_receiver(const std::string& path, std::size_t block, std::uint32_t count) {
  int port = 0;
  int listener = torva::testing::listenOnLoopback(port);
  std::thread sender([&] {
    UnacknowledgedSender unacknowledged(port, data_size_of(block));
    unacknowledged.send(0, count);
  });
  int s = ::accept(listener, nullptr, nullptr);
  if (s < 0) fail(std::string("baseline accept: ") + std::strerror(errno));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> in(link::MAX_BLOCK_SIZE), record(block);
  std::size_t size = link::INITIAL_BLOCK_SIZE;
  std::chrono::steady_clock::time_point start;
  std::chrono::microseconds cpu_start{};
  for (std::uint32_t written = 0; written < count;) {
    std::size_t got = 0;
    while (got < size) {
      ssize_t k = ::recv(s, in.data() + got, size - got, 0);
      if (k <= 0) fail("baseline receive failed");
      got += static_cast<std::size_t>(k);
    }
    link::block_header h = link::decode_header(in.data());
    if (h.data_length < 0) {
      size = static_cast<std::size_t>(h.new_block_size);
      start = std::chrono::steady_clock::now();
      cpu_start = thread_cpu();
      continue;
    }
    std::uint32_t length = static_cast<std::uint32_t>(h.data_length);
    std::memcpy(record.data(), "QUBEDATA", 8);
    std::memcpy(record.data() + 8, &written, 4);
    std::memcpy(record.data() + 20, &length, 4);
    std::memcpy(record.data() + HEADER, in.data() + link::HEADER_SIZE, length);
    std::memset(record.data() + HEADER + length, 0x5E, block - HEADER - length);
    if (::write(fd, record.data(), block) != static_cast<ssize_t>(block)) fail("baseline write");
    ++written;
  }
  if (::close(fd) != 0) fail(path + ": " + std::strerror(errno));
  Measured measured{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    thread_cpu() - cpu_start};
  sender.join();
  ::close(s);
  ::close(listener);
  verify(path, block, 0, count);
  std::filesystem::remove(path);  // so that no case's writes wait for another's
  return measured;
}

// A tape server recording stream s on the s-th device, of the types given,
// through data link s - 1; client s holds device disk<s> with volume V<s>.
class Recorder {
 public:
  Recorder(const std::string& dir, int block_kb, const std::vector<std::string>& types = {"file"})
      : dir_(dir), udp_(torva::testing::freeUdpPort()) {
    std::filesystem::create_directories(dir + "/rec");
    std::ofstream config(dir + "/TS_configuration");
    for (std::size_t s = 1; s <= types.size(); ++s) config << types[s - 1] << " disk" << s << "\n";
    config << "\n";
    for (std::size_t s = 1; s <= types.size(); ++s) config << "PipeTask\n";
    // Level 3 tells the tasks' process ids.
    config << "\ntape_block_size " << block_kb << "\nfile_path_base " << dir
           << "/rec\nmsg_reporting_level 0x800008\n";
    config.close();
    server_.start(torva::programDirectory() + "/tapeserver", {std::to_string(udp_)},
                  {{"TORVATSBASE", dir}});
    running_server = &server_;
    for (std::size_t s = 1; s <= types.size(); ++s)
      ::close(connect_to(tcp(static_cast<int>(s) - 1)));  // up once its data links listen
    client_ = std::make_unique<TsClient>(udp_);
    // The data link may listen before the server answers on its own port.
    bool claimed = torva::testing::waitUntil([&] { return client_->claim(cap_) == 0; }, 5s, 10ms);
    if (!claimed) fail("cannot claim the recorder");
    for (int s = 1; s <= static_cast<int>(types.size()); ++s) {
      std::string got;
      if (client_->allocate(cap_, s, "disk" + std::to_string(s), got) != 0 ||
          client_->mount(cap_, s, "V" + std::to_string(s)) != 0 || !await(s, 3) ||
          client_->associate(cap_, s, {{s}}) != 0)
        fail("cannot set the recorder up");
    }
    if (client_->setState(cap_, 2) != 0) fail("cannot start the recorder");
  }
  ~Recorder() {
    server_.stop();
    running_server = nullptr;
  }
  int tcp(int link = 0) const { return udp_ + 100 + link; }
  // The tape server's, its drive tasks' and its data links'.
  std::chrono::microseconds cpu() { return torva::testing::processTreeCpu(server_.pid()); }
  std::string open(const std::string& file, int s = 1) {
    if (client_->openFile(cap_, s, file, 2, 8) != 0 || !await(s, 5)) fail("cannot open " + file);
    return dir_ + "/rec/V" + std::to_string(s) + "/" + file;
  }
  void close() {
    if (!await(1, 5) || client_->closeFile(cap_, 1) != 0 || !await(1, 3)) fail("cannot close");
  }
  // The process id that follows the text where the server tells it.
  pid_t told_pid(const std::string& text, int nth = 0) {
    const std::string out = server_.out();
    auto at = out.find(text);
    for (int n = 0; n < nth && at != std::string::npos; ++n) at = out.find(text, at + 1);
    pid_t pid = at == std::string::npos ? 0 : std::atoi(out.c_str() + at + text.size());
    if (pid <= 0) fail("the tape server does not tell \"" + text + "\"");
    return pid;
  }
  int stream_blocks(int stream) {
    tape::client::StreamState st;
    return client_->streamState(cap_, stream, st) == 0 ? st.blocks : -1;
  }

 private:
  bool await(int s, int state) {
    tape::client::DeviceState st;
    return client_->awaitState(cap_, s, state, st, 10s);
  }
  std::string dir_;
  int udp_;
  torva::testing::ChildProcess server_;
  std::unique_ptr<TsClient> client_;
  Capability cap_{};
};

// Stream 1's drive is stopped with a block of link 0 whose sender waits for
// its answer; meanwhile link 1's blocks are answered at full rate. The CPU
// time each link takes per second of that.
void waiting_link(const std::string& dir, std::uint32_t count) {
  constexpr std::size_t DATA = 900;
  Recorder recorder(dir, 1, {"file", "sink"});
  recorder.open("RUN", 1);
  recorder.open("RUN", 2);
  const pid_t drive = recorder.told_pid("Driver process for disk1 has pid ");
  const pid_t waiting = recorder.told_pid("Link task has pid ", 0), busy = recorder.told_pid("Link task has pid ", 1);
  ::kill(drive, SIGSTOP);
  int held = connect_to(recorder.tcp(0));
  std::vector<std::uint8_t> block(link::INITIAL_BLOCK_SIZE);
  link::encode_header(block.data(), {0, 1, {0, 0}, 0, static_cast<std::int32_t>(DATA)});
  send_all(held, block.data(), block.size());
  if (!torva::testing::waitUntil([&] { return recorder.stream_blocks(1) == 1; }, 10s, 1ms))
    fail("the held block never reached its drive");
  AcknowledgedSender answered(recorder.tcp(1), DATA, 2);
  auto waiting_start = torva::testing::processTreeCpu(waiting), busy_start = torva::testing::processTreeCpu(busy);
  auto start = std::chrono::steady_clock::now();
  answered.send(0, count);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto per_second = [&](std::chrono::microseconds cpu) { return static_cast<double>(cpu.count()) / 1e3 / elapsed; };
  torva::bench::report("a link waiting on a stopped drive, CPU",
                       per_second(torva::testing::processTreeCpu(waiting) - waiting_start),
                       "a link answered at full rate", per_second(torva::testing::processTreeCpu(busy) - busy_start),
                       "ms/s");
  ::kill(drive, SIGCONT);
  std::uint8_t ack[link::ACK_SIZE];
  if (::recv(held, ack, sizeof ack, MSG_WAITALL) != static_cast<ssize_t>(sizeof ack) || link::get16(ack + 2) != 0)
    fail("the held block was not answered as taken");
  ::close(held);
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = torva::bench::smoke(argc, argv);
  ::setenv("TORVA_NS", ("bench-tape-" + std::to_string(::getpid())).c_str(), 1);
  char tmpl[] = "/tmp/torva-bench-tape-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("mkdtemp");
  std::string dir = tmpl;
  const std::uint64_t bytes = smoke ? (4u << 20) : (512u << 20);
  for (int block_kb : {16, 64}) {
    std::size_t block = static_cast<std::size_t>(block_kb) * 1024;
    auto count = static_cast<std::uint32_t>(bytes / block);
    const std::uint64_t recorded = static_cast<std::uint64_t>(count) * block;
    Measured baseline = plain_receiver(dir + "/plain", block, count);
    Recorder recorder(dir + "/ts" + std::to_string(block_kb), block_kb);
    std::uint32_t first = 0;
    for (bool acks : {true, false}) {
      std::string path = recorder.open(acks ? "ACK" : "NOACK");
      std::unique_ptr<AcknowledgedSender> acknowledged;
      std::unique_ptr<UnacknowledgedSender> unacknowledged;
      if (acks)
        acknowledged = std::make_unique<AcknowledgedSender>(recorder.tcp(), data_size_of(block));
      else
        unacknowledged = std::make_unique<UnacknowledgedSender>(recorder.tcp(), data_size_of(block));
      auto cpu_start = recorder.cpu();
      auto start = std::chrono::steady_clock::now();
      if (acks)
        acknowledged->send(first, count);
      else
        unacknowledged->send(first, count);
      await_size(path, recorded);
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      auto cpu = recorder.cpu() - cpu_start;
      recorder.close();
      verify(path, block, first, count);
      std::filesystem::remove(path);
      first += count;
      std::string what =
          std::to_string(block_kb) + " KiB blocks, " + (acks ? "acknowledged" : "unacknowledged");
      torva::bench::report(what, static_cast<double>(recorded) / elapsed / 1e6, "plain receiver",
                           static_cast<double>(recorded) / baseline.seconds / 1e6, "MB/s");
      torva::bench::report(what + ", CPU", per_mb(cpu, recorded), "plain receiver",
                           per_mb(baseline.cpu, recorded), "us/MB");
    }
  }
  waiting_link(dir + "/waiting", smoke ? 2000 : 200000);
  std::filesystem::remove_all(dir);
  return 0;
}
