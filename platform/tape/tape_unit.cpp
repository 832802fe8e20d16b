/*
 * Names under /dev/ become SCSI drives, others image files, with the directory for relative names
 * and the capacity read from the environment at each open.
 */
#include "torva/tape_unit.h"

#include <cstdlib>

#include "scsi_tape.h"
#include "virtual_tape.h"

namespace torva {

std::unique_ptr<TapeUnit> TapeUnit::open(const std::string& name, std::error_code& ec) {
  if (name.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return nullptr;
  }
  if (name.rfind("/dev/", 0) == 0) return ScsiTape::open(name, ec);
  std::string path = name;
  if (path[0] != '/')
    if (const char* dir = std::getenv("TORVA_TAPE_DIR"); dir && *dir) path = std::string(dir) + "/" + name;
  std::uint64_t capacity = 0;
  // Text without a leading number gives 0, no limit.
  if (const char* c = std::getenv("TORVA_TAPE_CAPACITY"); c && *c) capacity = std::strtoull(c, nullptr, 10);
  ec.clear();
  // The image is not touched yet: a missing one shows as ENOMEDIUM at first use.
  return std::make_unique<VirtualTape>(path, capacity);
}

}  // namespace torva
