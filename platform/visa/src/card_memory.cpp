/*
 * Keeps an area's bytes in zero-filled pages created on first write, with behaviour flags per byte
 * and FIFO queues held in separate maps. A transfer is checked against the area's size first, then
 * against the FIFO ports, and only then moved byte by byte under the flags. The initial values set
 * by define bypass those flags, so a read-only register can be given its contents.
 */
#include "card_memory.h"

namespace torva::visa {

void CardMemory::define(const RegisterSpec& reg) {
  int bytes = reg.width / 8;
  if (reg.behaviour == Behaviour::fifo) {
    fifos_[reg.offset] = Fifo{bytes, {reg.fifoItems.begin(), reg.fifoItems.end()}};
    return;
  }
  std::uint8_t flag = reg.behaviour == Behaviour::readOnly    ? readOnly
                      : reg.behaviour == Behaviour::writeOnly ? writeOnly
                      : reg.behaviour == Behaviour::readClear ? readClear
                                                              : 0;
  for (int i = 0; i < bytes; ++i) {
    std::uint64_t at = reg.offset + i;
    // Most significant byte first: 16-bit 0x1234 at offset 4 puts 0x12 at 4 and 0x34 at 5.
    if (reg.hasValue) setByte(at, static_cast<std::uint8_t>(reg.value >> (8 * (bytes - 1 - i))));
    if (flag) flags_[at] = flag;
  }
}

std::uint8_t CardMemory::byte(std::uint64_t offset) const {
  auto it = pages_.find(offset / kPage);
  return it == pages_.end() ? 0 : (*it->second)[offset % kPage];
}

void CardMemory::setByte(std::uint64_t offset, std::uint8_t value) {
  auto& page = pages_[offset / kPage];
  if (!page) page = std::make_unique<Page>(Page{});
  (*page)[offset % kPage] = value;
}

std::uint8_t CardMemory::flagAt(std::uint64_t offset) const {
  auto it = flags_.find(offset);
  return it == flags_.end() ? 0 : it->second;
}

CardMemory::Fifo* CardMemory::fifoAt(std::uint64_t offset, int bytes, bool& partial) {
  partial = false;
  if (fifos_.empty()) return nullptr;
  // The last port starting at or before the access's last byte.
  auto it = fifos_.upper_bound(offset + bytes - 1);
  if (it == fifos_.begin()) return nullptr;
  --it;
  // A 2-byte port at 0x20 is missed by an access at 0x22, but 4 bytes at 0x1E reach 0x21 and cover
  // it partially.
  if (it->first + it->second.bytes <= offset) return nullptr;
  partial = it->first != offset || it->second.bytes != bytes;
  return &it->second;
}

VisaStatus CardMemory::read(std::uint64_t offset, int bytes, std::uint32_t& value) {
  if (offset + bytes > size_) return kVisaErrorBus;
  bool partial;
  if (Fifo* fifo = fifoAt(offset, bytes, partial)) {
    if (partial) return kVisaErrorBus;
    value = 0;
    // An empty queue still reads successfully, as 0.
    if (!fifo->items.empty()) {
      value = fifo->items.front();
      fifo->items.pop_front();
    }
    return kVisaSuccess;
  }
  value = 0;
  for (int i = 0; i < bytes; ++i) {
    std::uint8_t flag = flagAt(offset + i);
    value = value << 8 | ((flag & writeOnly) ? 0 : byte(offset + i));
    // Clearing goes by byte, so an 8-bit read of a 16-bit register leaves its other half alone.
    if (flag & readClear) setByte(offset + i, 0);
  }
  return kVisaSuccess;
}

VisaStatus CardMemory::write(std::uint64_t offset, int bytes, std::uint32_t value) {
  if (offset + bytes > size_) return kVisaErrorBus;
  bool partial;
  if (Fifo* fifo = fifoAt(offset, bytes, partial)) {
    if (partial) return kVisaErrorBus;
    fifo->items.push_back(value);
    return kVisaSuccess;
  }
  for (int i = 0; i < bytes; ++i) {
    // Read-only bytes are skipped without an error; the item's other bytes are still stored.
    if (flagAt(offset + i) & readOnly) continue;
    setByte(offset + i, static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i))));
  }
  return kVisaSuccess;
}

}  // namespace torva::visa
