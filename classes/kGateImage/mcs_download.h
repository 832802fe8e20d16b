// Sending the data bytes of an MCS file (Intel HEX text) to the trigger
// module's LCA, one byte per write to its data port, watching the done bit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva::classes {

struct McsError {
  int line;  // from 1
  std::string what;
};

struct McsPort {
  // One configuration byte to the LCA; false when the write failed.
  std::function<bool(uint8_t)> send;
  // The done bit after a byte; nullopt when the status could not be read.
  std::function<std::optional<bool>()> done;
};

// The bytes of the file's data records ("00"), from the second record on
// (the first is the file's address record), until a record of another type,
// the end of the text, or the end of the record in which the LCA said done
// ("Done set, bytes written = %d" is printed then). Checksums and addresses
// are not used. Returns the number of bytes written, or the error of a
// record that is cut short or malformed, or of a failed access.
struct McsResult {
  int written = 0;
  std::optional<McsError> error;
};
McsResult sendMcsBytes(std::string_view text, const McsPort& port);

// The file's text as the original read it in text mode: CR LF became LF.
std::string withUnixLineEnds(std::string text);

}  // namespace torva::classes
