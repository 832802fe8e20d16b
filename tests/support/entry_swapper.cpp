/*
 * A background thread exchanges two paths in a tight loop while the caller repeats a request and
 * tallies its statuses.
 */
#include "torva/entry_swapper.h"

#include <fcntl.h>
#include <stdio.h>

namespace torva::testing {

// thread_ is declared last, so the paths and stop_ are ready before the loop reads them.
EntrySwapper::EntrySwapper(std::string first, std::string second)
    : first_(std::move(first)), second_(std::move(second)), thread_([this] {
        while (!stop_) ::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE);
      }) {}

EntrySwapper::~EntrySwapper() {
  stop_ = true;
  thread_.join();
}

SwappedAnswers askWhileSwapped(const std::string& first, const std::string& second, int times, int refusal,
                               const std::function<int()>& ask) {
  SwappedAnswers answers;
  // Afterwards the names stay exchanged if the swap count was odd.
  EntrySwapper swapper(first, second);
  for (int i = 0; i < times; ++i) {
    const int status = ask();
    if (status == 0) ++answers.succeeded;
    else if (status == refusal) ++answers.refused;
    else answers.others.push_back(status);
  }
  return answers;
}

}  // namespace torva::testing
