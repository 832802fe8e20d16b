// For tests of a name that changes under a reader: two directory entries
// swapped again and again, each swap atomic, so the name always exists but
// leads now to one, now to the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// The statuses of a request asked while its file is swapped: it found one
// of the two entries and succeeded, or it was refused with the status for a
// file it may not read; any other status is a fault in itself.
struct SwappedAnswers {
  std::size_t succeeded = 0;
  std::size_t refused = 0;
  std::vector<int> others;
};

// Asks times times while first and second are swapped, sorting ask's
// statuses by refusal, the status of a refused request.
SwappedAnswers askWhileSwapped(const std::string& first, const std::string& second, int times, int refusal,
                               const std::function<int()>& ask);

}  // namespace torva::testing
