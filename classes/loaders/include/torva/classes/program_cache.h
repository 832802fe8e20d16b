// The process-wide cache of a cached loader library (kDspBoot, kCardBoot):
// programs read from files, kept by file name exactly as written, so that a
// module is later programmed without reading the file again. Each library
// has its own cache of 32 entries; an entry lives until a re-cache frees it
// or the process ends.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torva::classes {

template <class Program>
class ProgramCache {
 public:
  static constexpr std::size_t kEntries = 32;

  const Program* find(std::string_view name) const {
    for (const auto& entry : entries_)
      if (entry && entry->first == name) return &entry->second;
    return nullptr;
  }

  bool full() const {
    return std::ranges::none_of(entries_, [](const Entry& entry) { return !entry; });
  }

  // False when every entry is taken.
  bool add(std::string_view name, Program program) {
    auto entry = std::ranges::find_if(entries_, [](const Entry& e) { return !e; });
    if (entry == entries_.end()) return false;
    entry->emplace(std::string(name), std::move(program));
    return true;
  }

  void remove(std::string_view name) {
    for (auto& entry : entries_)
      if (entry && entry->first == name) entry.reset();
  }

 private:
  using Entry = std::optional<std::pair<std::string, Program>>;

  std::array<Entry, kEntries> entries_;
};

}  // namespace torva::classes
