// One addressable area of a simulated card (its configuration registers or its
// memory window): big-endian bytes kept sparsely, with per-register
// behaviours.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "crate_spec.h"

namespace torva::visa {

class CardMemory {
 public:
  explicit CardMemory(std::uint64_t size) : size_(size) {}

  // A register's behaviour and initial contents.
  void define(const RegisterSpec& reg);

  std::uint64_t size() const { return size_; }
  // One item of 1, 2 or 4 bytes at offset, big-endian on the bus. An access
  // that covers only part of a FIFO port is a bus error.
  VisaStatus read(std::uint64_t offset, int bytes, std::uint32_t& value);
  VisaStatus write(std::uint64_t offset, int bytes, std::uint32_t value);

 private:
  enum Flag : std::uint8_t { readOnly = 1, writeOnly = 2, readClear = 4 };
  struct Fifo {
    int bytes;
    std::deque<std::uint32_t> items;
  };
  static constexpr std::uint64_t kPage = 4096;
  using Page = std::array<std::uint8_t, kPage>;

  std::uint8_t byte(std::uint64_t offset) const;
  void setByte(std::uint64_t offset, std::uint8_t value);
  // The behaviour flags of the byte at offset; 0 for a plain byte.
  std::uint8_t flagAt(std::uint64_t offset) const;
  // The FIFO port the access touches; sets partial when it covers it only in part.
  Fifo* fifoAt(std::uint64_t offset, int bytes, bool& partial);

  std::uint64_t size_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages_;
  std::map<std::uint64_t, std::uint8_t> flags_;
  std::map<std::uint64_t, Fifo> fifos_;
};

}  // namespace torva::visa
