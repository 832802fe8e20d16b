#include "link_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data_link.h"
#include "tape/flags.h"
#include "tape/tape_log.h"
#include "torva/link_protocol.h"

namespace tape {

namespace link = torva::link;

namespace {

// A socket call's failure: its text, then the error's number and text.
void report_socket_error(int level, const char* what, int error) {
  log_text(level, what);
  log_format(level, "Error %d - %s\n", error, std::strerror(error));
}

[[noreturn]] void network_failure(const char* what) {
  report_socket_error(LOG_FATAL, what, errno);
  std::exit(16);
}

// Accept failures that leave the listening socket usable.
bool transient_accept_error(int error) {
  switch (error) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EOPNOTSUPP:
    case EFAULT:
      return false;
    default:
      return true;
  }
}

}  // namespace

void link_server::listen_socket() {
  log_text(LOG_INFO, "Starting the network interface");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) network_failure("socket() failed: ");
  int one = 1;
  if (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    network_failure("setsockopt() failed for SO_REUSEADDR: ");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    network_failure("bind() failed: ");
  if (::listen(listener_, 5) != 0) network_failure("listen() failed: ");
  if (::setsockopt(listener_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    network_failure("setsockopt() failed for TCP_NODELAY: ");
  if (::fcntl(listener_, F_SETFL, O_NONBLOCK) != 0) network_failure("ioctlsocket() failed: ");
  log_message(LOG_INFO, format_text("TORVA Data Link now listening on TCP port %d.", port_));
  log_text(LOG_INFO, "Entering server loop");
}

void link_server::set_block_size(std::int32_t size) {
  block_size_ = size;
  // Shown to the other programs in the master area; the connection keeps its own.
  std::atomic_ref<std::int32_t>(shm_.master.data_buffer_size).store(size, std::memory_order_relaxed);
}

void link_server::close_client(const char* why) {
  ::close(client_);
  client_ = -1;
  acks_.clear();
  ack_sent_ = 0;
  filled_ = 0;
  log_text(LOG_INFO, why);
}

void link_server::accept_client() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int sock = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (sock < 0) {
    if (!transient_accept_error(errno)) network_failure("accept() failed: ");
    report_socket_error(LOG_NOTICE, "accept() failed: ", errno);
    return;
  }
  // The newest client takes over the link.
  if (client_ >= 0) close_client("closed existing connection");
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  log_format(LOG_INFO, "accepted connection from %s, port %d", text, ntohs(peer.sin_port));
  client_ = sock;
  set_block_size(link::INITIAL_BLOCK_SIZE);
  filled_ = 0;
}

bool link_server::receive() {
  for (;;) {
    ssize_t n = ::recv(client_, block_.data() + filled_, static_cast<std::size_t>(block_size_) - filled_, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      report_socket_error(LOG_FATAL, "recv() failed: ", errno);
      close_client("connection terminated");
      return false;
    }
    if (n == 0) {
      close_client("Client closed connection");
      return false;
    }
    filled_ += static_cast<std::size_t>(n);
    flowing_ = true;
    if (filled_ == static_cast<std::size_t>(block_size_)) {
      log_format(LOG_TRACE, "Received %d bytes from client", block_size_);
      filled_ = 0;
      handle_block();
      // Leave the rest for the next pass, so acknowledgements go out between blocks.
      return true;
    }
  }
}

void link_server::handle_block() {
  link::block_header h = link::decode_header(block_.data());
  bool refused = false;
  if (h.data_length < 0) {
    if (h.new_block_size >= link::MIN_BLOCK_SIZE && h.new_block_size <= link::MAX_BLOCK_SIZE) {
      set_block_size(h.new_block_size);
      log_format(LOG_INFO, "buffer size changed to %d", block_size_);
    } else {
      log_format(LOG_WARNING, "buffer size %d refused", h.new_block_size);
      refused = true;
    }
  } else if (h.data_length > block_size_ - static_cast<std::int32_t>(link::HEADER_SIZE)) {
    log_format(LOG_WARNING, "data length %d does not fit a block of %d bytes refused",
               h.data_length, block_size_);
    refused = true;
  } else {
    transfer_result t = link_.data_transfer(h.stream, h.client_word,
                                            block_.data() + link::HEADER_SIZE, h.data_length,
                                            !(h.flags & link::NO_ACK));
    if (t.answer != NO_ANSWER) {
      acks_.add_awaited(t.answer);
      return;
    }
    refused = t.result < 0;
  }
  if (!(h.flags & link::NO_ACK)) acks_.add_known(refused);
}

bool link_server::send_acks() {
  for (acks_.collect(); acks_.ready(); acks_.collect()) {
    std::uint8_t ack[link::ACK_SIZE];
    link::encode_ack(ack, acks_.refused());
    if (ack_sent_ == 0) log_trace("Ack data");
    ssize_t n = ::send(client_, ack + ack_sent_, sizeof ack - ack_sent_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      report_socket_error(LOG_FATAL, "send() failed: ", errno);
      close_client("connection terminated");
      return false;
    }
    ack_sent_ += static_cast<std::size_t>(n);
    if (ack_sent_ == sizeof ack) {
      acks_.pop();
      ack_sent_ = 0;
      flowing_ = true;
    }
  }
  return true;
}

// Reads the client's socket for a while: the next block mostly comes within
// microseconds of the last block or acknowledgement, and a read that finds it
// hands it over at once, where a sleep would first have to be woken.
void link_server::look_for_block() {
  flowing_ = false;
  look_for([this] { return !receive() || flowing_; });
}

void link_server::run() {
  block_.resize(link::MAX_BLOCK_SIZE);
  listen_socket();
  for (;;) {
    if (client_ < 0) log_format(LOG_INFO, "'Listening' on port %d", port_);
    acks_.collect();
    if (flowing_ && client_ >= 0 && acks_.empty()) look_for_block();
    // A connection that owes the most acknowledgements is read again once the oldest has gone.
    const bool taking = !acks_.full();
    pollfd fds[3] = {{listener_, POLLIN, 0},
                     {client_, static_cast<short>(taking ? POLLIN : 0), 0},
                     {watch_.descriptor(), POLLIN, 0}};
    if (acks_.ready()) fds[1].events |= POLLOUT;
    const int watched = client_ >= 0 ? 3 : 1;
    const bool awaiting = acks_.awaiting();
    int n = ::poll(fds, watched, awaiting || flowing_ ? 0 : -1);
    // The answer the next acknowledgement waits for mostly comes within
    // microseconds of its block; when it does not, the link sleeps until that
    // answer comes, the sockets need it, or the tape server is to be looked at.
    if (n == 0 && awaiting && !acks_.look_for_answer()) {
      watch_.watch(acks_.awaited());
      n = ::poll(fds, watched, static_cast<int>(owed_acks::SERVER_CHECK_INTERVAL.count()));
    }
    flowing_ = false;
    if (n < 0) {
      if (errno != EINTR) report_socket_error(LOG_FATAL, "select() failed: ", errno);
      continue;
    }
    if (fds[2].revents & POLLIN) watch_.take_wake_up();
    acks_.check_server();
    if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && taking && !receive())
      continue;
    // A connection that failed while it owes the most is not waited for.
    if (client_ >= 0 && !taking && (fds[1].revents & (POLLHUP | POLLERR))) {
      close_client("connection terminated");
      continue;
    }
    if (client_ >= 0 && !acks_.empty() && !send_acks()) continue;
    if (fds[0].revents & POLLIN) accept_client();
  }
}

}  // namespace tape
