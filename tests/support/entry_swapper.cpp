#include "torva/entry_swapper.h"

#include <fcntl.h>
#include <stdio.h>

namespace torva::testing {

EntrySwapper::EntrySwapper(std::string first, std::string second)
    : first_(std::move(first)), second_(std::move(second)), thread_([this] {
        while (!stop_) ::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE);
      }) {}

EntrySwapper::~EntrySwapper() {
  stop_ = true;
  thread_.join();
}

}  // namespace torva::testing
