// The data link's TCP protocol: blocks of the connection's block size, each
// starting with a 32-byte header in network byte order (the client word
// excepted), each answered by a 32-byte acknowledgement unless the sender
// asks for none. A connection starts with blocks of 1024 bytes; a block with
// a negative data length changes the size of the blocks that follow.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace torva::link {

constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t ACK_SIZE = 32;
constexpr std::int32_t INITIAL_BLOCK_SIZE = 1024;
constexpr std::int32_t MIN_BLOCK_SIZE = HEADER_SIZE + 1;
constexpr std::int32_t MAX_BLOCK_SIZE = 65536;
constexpr std::uint16_t NO_ACK = 0x0002;
constexpr int DEFAULT_TCP_PORT = 10305;  // the tape server's default UDP port + 100

struct block_header {
  std::uint16_t flags;
  std::uint16_t stream;
  std::uint8_t client_word[2];  // passed on in the order sent
  std::int32_t new_block_size;
  std::int32_t data_length;     // negative: this block changes the block size
};

inline std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return ntohs(v);
}
inline std::int32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<std::int32_t>(ntohl(v));
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
  v = htons(v);
  std::memcpy(p, &v, 2);
}
inline void put32(std::uint8_t* p, std::int32_t v) {
  std::uint32_t n = htonl(static_cast<std::uint32_t>(v));
  std::memcpy(p, &n, 4);
}

inline block_header decode_header(const std::uint8_t* block) {
  block_header h;
  h.flags = get16(block);
  h.stream = get16(block + 2);
  std::memcpy(h.client_word, block + 4, 2);
  h.new_block_size = get32(block + 12);
  h.data_length = get32(block + 16);
  return h;
}

inline void encode_header(std::uint8_t* block, const block_header& h) {
  std::memset(block, 0, HEADER_SIZE);
  put16(block, h.flags);
  put16(block + 2, h.stream);
  std::memcpy(block + 4, h.client_word, 2);
  put32(block + 12, h.new_block_size);
  put32(block + 16, h.data_length);
}

// The acknowledgement: 1, then 1 when the block's data was refused, else 0.
inline void encode_ack(std::uint8_t* ack, bool refused) {
  std::memset(ack, 0, ACK_SIZE);
  put16(ack, 1);
  put16(ack + 2, refused ? 1 : 0);
}

inline bool ack_refused(const std::uint8_t* ack) { return get16(ack + 2) != 0; }

}  // namespace torva::link
