// For tests of a name that changes under a reader: two directory entries
// swapped again and again, each swap atomic, so the name always exists but
// leads now to one, now to the other.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace torva::testing {

// Swaps first and second (any two entries: files, folders, links) on a
// thread of its own from construction until destruction.
class EntrySwapper {
 public:
  EntrySwapper(std::string first, std::string second);
  ~EntrySwapper();
  EntrySwapper(const EntrySwapper&) = delete;
  EntrySwapper& operator=(const EntrySwapper&) = delete;

 private:
  std::string first_, second_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace torva::testing
