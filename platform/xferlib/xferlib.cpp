#include "torva/xferlib.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "torva/link_protocol.h"

namespace {

using namespace torva::link;

// The data link answers once a drive has written the block: it may wait ten
// seconds for its stream and as long again for a slow drive.
constexpr int ACK_TIMEOUT_SECONDS = 30;

struct transfer_state {
  std::mutex lock;
  sockaddr_storage address{};
  socklen_t address_length = 0;
  int sock = -1;
  std::int32_t block_size = 0;  // the connection's current block size
  int failure = 0;              // the error that ended the last exchange
  std::vector<std::uint8_t> block;
};

transfer_state& state() {
  static transfer_state s;
  return s;
}

void disconnect(transfer_state& s) {
  if (s.sock >= 0) ::close(s.sock);
  s.sock = -1;
  s.block_size = 0;
}

// The data link's system refused the bytes: its task never read the block
// whole, so the block cannot have been recorded and may be sent again. After
// an orderly close or a time-out it may have been, and it never is.
bool refused_unread(int error) { return error == ECONNRESET || error == EPIPE; }

// 0 when all n bytes went, else the error.
int send_all(int sock, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(sock, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return 0;
}

// 0 when all n bytes came, else the error (ESHUTDOWN: the data link closed).
int recv_all(int sock, std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(sock, data, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return ESHUTDOWN;
    data += got;
    n -= static_cast<std::size_t>(got);
  }
  return 0;
}

// A kept connection that the data link has closed since (a restart, another
// client taking over) shows its end before anything is sent on it; so does
// one holding bytes nobody asked for.
bool ended_by_link(int sock) {
  std::uint8_t byte;
  ssize_t n = ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool connect_to_link(transfer_state& s) {
  if (s.address_length == 0) return false;
  int sock = ::socket(s.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&s.address), s.address_length) != 0) {
    ::close(sock);
    return false;
  }
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval timeout{ACK_TIMEOUT_SECONDS, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  s.sock = sock;
  s.block_size = INITIAL_BLOCK_SIZE;
  return true;
}

// Sends one block of the current block size and waits for its acknowledgement:
// 0 taken, 1 refused, -1 connection lost (the error kept in s.failure).
int exchange(transfer_state& s, const block_header& h, const void* data, std::size_t length) {
  // Each byte written once: the header, the data, zeros behind it.
  s.block.resize(std::max<std::size_t>(static_cast<std::size_t>(s.block_size), HEADER_SIZE));
  encode_header(s.block.data(), h);
  if (length) std::memcpy(s.block.data() + HEADER_SIZE, data, length);
  std::memset(s.block.data() + HEADER_SIZE + length, 0, s.block.size() - HEADER_SIZE - length);
  std::uint8_t ack[ACK_SIZE];
  s.failure = send_all(s.sock, s.block.data(), s.block.size());
  if (!s.failure) s.failure = recv_all(s.sock, ack, sizeof ack);
  if (s.failure) {
    disconnect(s);
    return -1;
  }
  return ack_refused(ack) ? 1 : 0;
}

// Announces the block size a transfer of length bytes needs.
int announce(transfer_state& s, std::int32_t size) {
  block_header h{};
  h.data_length = -1;
  h.new_block_size = size;
  int r = exchange(s, h, nullptr, 0);
  if (r == 0) s.block_size = size;
  return r;
}

}  // namespace

int transferInit(const char* server) {
  transfer_state& s = state();
  std::lock_guard guard(s.lock);
  disconnect(s);
  s.address_length = 0;
  std::string name = server ? server : "";
  std::string port = std::to_string(DEFAULT_TCP_PORT);
  if (auto colon = name.rfind(':'); colon != std::string::npos) {
    port = name.substr(colon + 1);
    name.resize(colon);
  }
  if (name.empty()) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
  std::memcpy(&s.address, found->ai_addr, found->ai_addrlen);
  s.address_length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return 0;
}

int transferTxData(const void* buffer, int stream, int length) {
  if (length < 0 || length > MAX_BLOCK_SIZE - static_cast<int>(HEADER_SIZE) || stream < 0 ||
      stream > 0xFFFF || (length > 0 && !buffer))
    return -1;
  transfer_state& s = state();
  std::lock_guard guard(s.lock);
  if (s.sock >= 0 && ended_by_link(s.sock)) disconnect(s);
  // A block that a kept connection's end refused unread is sent once more on
  // a new connection; one the data link may have taken never is.
  for (bool reused = s.sock >= 0;; reused = false) {
    if (s.sock < 0 && !connect_to_link(s)) return -1;
    auto size = std::max<std::int32_t>(MIN_BLOCK_SIZE, length + static_cast<int>(HEADER_SIZE));
    int r = s.block_size == size ? 0 : announce(s, size);
    if (r == 0) {
      block_header h{};
      h.stream = static_cast<std::uint16_t>(stream);
      h.data_length = length;
      r = exchange(s, h, buffer, static_cast<std::size_t>(length));
    }
    if (r >= 0 || !reused || !refused_unread(s.failure)) return r;
  }
}

int transferTxReset() {
  transfer_state& s = state();
  std::lock_guard guard(s.lock);
  disconnect(s);
  return 0;
}
