// The data link's TCP service: one client at a time (a new one takes over),
// blocks of the connection's own size received inside the poll loop, and
// acknowledgements sent in the order of their blocks, each once its answer is
// known; the next blocks are received meanwhile, as long as the connection
// owes fewer than owed_acks::MOST acknowledgements. A link with nothing to
// do but wait for an answer sleeps until that answer comes.
#pragma once

#include <cstdint>
#include <vector>

#include "answer_watch.h"
#include "data_link.h"
#include "owed_acks.h"
#include "tape/shm_layout.h"

namespace tape {

class link_server {
 public:
  link_server(tape_shm& shm, int port) : shm_(shm), port_(port), link_(shm), acks_(shm), watch_(shm) {}
  // Sets up the listening socket (failures end the process with exit code 16)
  // and serves for ever.
  [[noreturn]] void run();

 private:
  void listen_socket();
  void accept_client();
  void set_block_size(std::int32_t size);
  void close_client(const char* why);
  bool receive();  // false when the connection ended
  void look_for_block();
  void handle_block();
  bool send_acks();  // false when the connection ended

  tape_shm& shm_;
  int port_;
  int listener_ = -1;
  int client_ = -1;
  std::int32_t block_size_ = 0;
  std::size_t filled_ = 0;
  std::vector<std::uint8_t> block_;
  data_link link_;
  owed_acks acks_;
  answer_watch watch_;
  std::size_t ack_sent_ = 0;  // bytes of the front acknowledgement already sent
  bool flowing_ = false;      // bytes came or an acknowledgement went in the last pass
};

}  // namespace tape
