// Writing one record into a file whole or not at all: a file that ends on
// whole records still does after a write the disc could not take.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "torva/export.h"

namespace torva {

// Writes every byte of parts at offset, where the file ends. A write that stops short is carried
// on, so the failure named is the one that stopped it (ENOSPC, EFBIG, EIO
// ...), never a guess. When the record cannot be finished the file is cut
// back to offset; if even that fails, part of the record stays behind it.
TORVA_EXPORT std::error_code writeWholeAt(int fd, std::span<const iovec> parts,
                                          std::uint64_t offset);

}  // namespace torva
