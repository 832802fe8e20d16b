// Recording rate from the data link to a file device's disc file, for 16 KiB
// and 64 KiB tape blocks, with and without acknowledgements, beside a plain
// receiver that writes the same records from a TCP socket to a file. Every
// recorded byte is checked afterwards.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
using tape::testing::Capability;
using tape::testing::TsClient;

constexpr std::size_t HEADER = 24;
torva::testing::ChildProcess* running_server = nullptr;  // stopped on every way out

void fail(const std::string& what) {
  std::fprintf(stderr, "bench_tape_recording: %s\n", what.c_str());
  if (running_server) running_server->signal(SIGTERM);
  std::exit(1);
}

// The data of block i: its number, then a pattern of the block's own.
void fill_data(std::vector<std::uint8_t>& data, std::uint32_t i) {
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i * 31 + k);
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

// Sends blocks without acknowledgements, as the raw protocol allows.
void send_unacknowledged(int port, std::size_t data_size, std::uint32_t first, std::uint32_t count) {
  int s = connect_to(port);
  std::vector<std::uint8_t> block(link::INITIAL_BLOCK_SIZE);
  link::encode_header(block.data(), {link::NO_ACK, 1, {0, 0},
                                     static_cast<std::int32_t>(data_size + link::HEADER_SIZE), -1});
  send_all(s, block.data(), block.size());
  block.assign(data_size + link::HEADER_SIZE, 0);
  std::vector<std::uint8_t> data(data_size);
  for (std::uint32_t i = first; i < first + count; ++i) {
    fill_data(data, i);
    link::encode_header(block.data(), {link::NO_ACK, 1, {0, 0}, 0, static_cast<std::int32_t>(data_size)});
    std::memcpy(block.data() + link::HEADER_SIZE, data.data(), data_size);
    send_all(s, block.data(), block.size());
  }
  ::close(s);
}

void send_acknowledged(int port, std::size_t data_size, std::uint32_t first, std::uint32_t count) {
  if (transferInit(("127.0.0.1:" + std::to_string(port)).c_str()) != 0) fail("transferInit");
  std::vector<std::uint8_t> data(data_size);
  for (std::uint32_t i = first; i < first + count; ++i) {
    fill_data(data, i);
    if (transferTxData(data.data(), 1, static_cast<int>(data_size)) != 0) fail("transferTxData");
  }
  transferTxReset();
}

// The data a tape block of this size carries: the block less its header, as
// far as one link block holds it.
std::size_t data_size_of(std::size_t block) {
  return std::min(block - HEADER, static_cast<std::size_t>(link::MAX_BLOCK_SIZE) - link::HEADER_SIZE);
}

// Checks every record of a recorded file: header, data and fill.
void verify(const std::string& path, std::size_t block, std::uint32_t first, std::uint32_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> got(block), data(data_size_of(block));
  const std::vector<std::uint8_t> fill(block - HEADER - data.size(), 0x5E);
  for (std::uint32_t i = first; i < first + count; ++i) {
    if (!in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(block)))
      fail(path + ": short file");
    std::uint32_t sequence, length;
    std::memcpy(&sequence, got.data() + 8, 4);
    std::memcpy(&length, got.data() + 20, 4);
    fill_data(data, i);
    if (std::memcmp(got.data(), "QUBEDATA", 8) != 0 || sequence != i || length != data.size() ||
        std::memcmp(got.data() + HEADER, data.data(), data.size()) != 0 ||
        std::memcmp(got.data() + HEADER + data.size(), fill.data(), fill.size()) != 0)
      fail(path + ": record " + std::to_string(i) + " differs");
  }
}

void await_size(const std::string& path, std::uintmax_t size) {
  std::error_code ec;
  if (!torva::testing::waitUntil([&] { return std::filesystem::file_size(path, ec) >= size && !ec; },
                                 60s, 100us))
    fail(path + " never reached its size");
}

// The baseline: receive link blocks from a socket and write the records to a file.
double plain_receiver(const std::string& path, std::size_t block, std::uint32_t count) {
  int port = 0;
  int listener = torva::testing::listenOnLoopback(port);
  auto start = std::chrono::steady_clock::now();
  std::thread sender([&] { send_unacknowledged(port, data_size_of(block), 0, count); });
  int s = ::accept(listener, nullptr, nullptr);
  if (s < 0) fail(std::string("baseline accept: ") + std::strerror(errno));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> in(link::MAX_BLOCK_SIZE), record(block);
  std::size_t size = link::INITIAL_BLOCK_SIZE;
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
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sender.join();
  ::close(s);
  ::close(listener);
  verify(path, block, 0, count);
  return elapsed;
}

// A tape server with one file device and one data link, recording stream 1.
class Recorder {
 public:
  Recorder(const std::string& dir, int block_kb) : dir_(dir), udp_(torva::testing::freeUdpPort()) {
    std::filesystem::create_directories(dir + "/rec");
    std::ofstream(dir + "/TS_configuration")
        << "file disk1\n\nPipeTask\n\ntape_block_size " << block_kb << "\nfile_path_base " << dir
        << "/rec\nmsg_reporting_level 0x800000\n";
    server_.start(torva::programDirectory() + "/tapeserver", {std::to_string(udp_)},
                  {{"TORVATSBASE", dir}});
    running_server = &server_;
    ::close(connect_to(tcp()));  // up once its data link listens
    client_ = std::make_unique<TsClient>(udp_);
    // The data link may listen before the server answers on its own port.
    bool claimed = torva::testing::waitUntil([&] { return client_->claim(cap_) == 0; }, 5s, 10ms);
    std::string got;
    if (!claimed || client_->allocate(cap_, 1, "disk1", got) != 0 ||
        client_->mount(cap_, 1, "V") != 0 || !await(3) || client_->associate(cap_, 1, {{1}}) != 0 ||
        client_->setState(cap_, 2) != 0)
      fail("cannot set the recorder up");
  }
  ~Recorder() {
    server_.stop();
    running_server = nullptr;
  }
  int tcp() const { return udp_ + 100; }
  std::string open(const std::string& file) {
    if (client_->openFile(cap_, 1, file, 2, 8) != 0 || !await(5)) fail("cannot open " + file);
    return dir_ + "/rec/V/" + file;
  }
  void close() {
    if (!await(5) || client_->closeFile(cap_, 1) != 0 || !await(3)) fail("cannot close");
  }

 private:
  bool await(int state) {
    tape::testing::DeviceState s;
    return client_->awaitState(cap_, 1, state, s, 10s);
  }
  std::string dir_;
  int udp_;
  torva::testing::ChildProcess server_;
  std::unique_ptr<TsClient> client_;
  Capability cap_{};
};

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
    double baseline = plain_receiver(dir + "/plain", block, count);
    double baseline_rate = static_cast<double>(count) * block / baseline / 1e6;
    Recorder recorder(dir + "/ts" + std::to_string(block_kb), block_kb);
    std::uint32_t first = 0;
    for (bool acks : {true, false}) {
      std::string path = recorder.open(acks ? "ACK" : "NOACK");
      auto start = std::chrono::steady_clock::now();
      if (acks)
        send_acknowledged(recorder.tcp(), data_size_of(block), first, count);
      else
        send_unacknowledged(recorder.tcp(), data_size_of(block), first, count);
      await_size(path, static_cast<std::uintmax_t>(count) * block);
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      recorder.close();
      verify(path, block, first, count);
      first += count;
      torva::bench::report(std::to_string(block_kb) + " KiB blocks, " +
                               (acks ? "acknowledged" : "unacknowledged"),
                           static_cast<double>(count) * block / elapsed / 1e6, "plain receiver",
                           baseline_rate, "MB/s");
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
