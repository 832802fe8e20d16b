/*
 * Builds the simulated cards from a specification and routes bus accesses to them. The constructor
 * fills the table of cards by logical address, then the list of windows, whose pointers borrow
 * from that table. Reads and writes both use decode to turn a bus address into an area and an
 * offset; the area then does the transfer.
 */
#include "crate.h"

#include <strings.h>

namespace torva::visa {

namespace {

constexpr std::uint64_t kConfigStart = 0xC000;
constexpr std::uint64_t kA16End = 0x10000;

// The card's own registers: ID, device type and offset register.
void defineConfiguration(CardMemory& config, const CardSpec& spec) {
  auto reg = [&](std::uint32_t offset, std::uint32_t value, Behaviour b) {
    RegisterSpec r;
    r.config = true;
    r.offset = offset;
    r.width = 16;
    r.value = value;
    r.hasValue = true;
    r.behaviour = b;
    config.define(r);
  };
  // The manufacturer has to fit in the low 12 bits, or it would run into the space code.
  reg(0, static_cast<std::uint32_t>(spec.space) << 12 | spec.manufacturer, Behaviour::readOnly);
  reg(2, static_cast<std::uint32_t>(spec.memoryCode()) << 12 | spec.model, Behaviour::readOnly);
  reg(6, spec.offsetRegister(), Behaviour::plain);
}

}  // namespace

Crate::Crate(const CrateSpec& spec) : resources_(spec.resources) {
  for (const CardSpec& c : spec.cards) {
    auto card = std::make_unique<Card>();
    defineConfiguration(card->config, c);
    if (c.space == CardSpace::a24 || c.space == CardSpace::a32) {
      card->memory = std::make_unique<CardMemory>(c.size);
      card->space = c.space == CardSpace::a24 ? kVisaA24 : kVisaA32;
      card->base = c.base;
    }
    // Defined after the card's own registers, so a configuration register given here can replace
    // their values.
    for (const RegisterSpec& r : c.registers) (r.config ? card->config : *card->memory).define(r);
    // A repeated logical address replaces the earlier card; windows_ is filled after this loop, so
    // it points at no replaced one.
    cards_[c.la] = std::move(card);
  }
  // In order of logical address: where two windows overlap, the lower answers.
  for (auto& card : cards_)
    if (card && card->memory) windows_.push_back(card.get());
}

bool Crate::answers(std::string_view resource) const {
  constexpr std::string_view suffix = "::memacc";
  if (resource.size() <= suffix.size() ||
      strncasecmp(resource.data() + resource.size() - suffix.size(), suffix.data(), suffix.size()) != 0)
    return false;
  resource.remove_suffix(suffix.size());
  // Sizes are compared too, as strncasecmp over the name's length alone would accept a longer
  // resource beginning with it.
  for (const auto& name : resources_)
    if (name.size() == resource.size() && strncasecmp(name.data(), resource.data(), name.size()) == 0)
      return true;
  return false;
}

CardMemory* Crate::decode(VisaSpace space, std::uint64_t address, int bytes, std::uint64_t& offset) {
  if (space == kVisaA16) {
    if (address < kConfigStart || address + bytes > kA16End) return nullptr;
    // Address 0xC086 is 134 past the start: card 2, offset 6. The range check keeps the index
    // within 0 to 255.
    Card* card = cards_[(address - kConfigStart) / 64].get();
    offset = (address - kConfigStart) % 64;
    return card ? &card->config : nullptr;
  }
  for (Card* card : windows_) {
    if (card->space != space) continue;
    // Testing the base first keeps the unsigned subtraction from wrapping. Only the first byte is
    // matched here; the area itself refuses an item running past its end.
    if (address >= card->base && address - card->base < card->memory->size()) {
      offset = address - card->base;
      return card->memory.get();
    }
  }
  return nullptr;
}

VisaStatus Crate::read(VisaSpace space, std::uint64_t address, int bytes, std::uint32_t& value) {
  std::uint64_t offset;
  CardMemory* area = decode(space, address, bytes, offset);
  return area ? area->read(offset, bytes, value) : kVisaErrorBus;
}

VisaStatus Crate::write(VisaSpace space, std::uint64_t address, int bytes, std::uint32_t value) {
  std::uint64_t offset;
  CardMemory* area = decode(space, address, bytes, offset);
  return area ? area->write(offset, bytes, value) : kVisaErrorBus;
}

}  // namespace torva::visa
