// ADSP-2181 program files as kDspBoot loads them through a DSP's host port:
// a header line, then segments. "@PA" and the next line's hexadecimal
// address start a program-memory segment, "@DA" and an address a data-memory
// segment; every other line is one hexadecimal word (24 bits of program
// memory, 16 of data memory). Lines whose first word begins with "#" or ESC
// are comments. ROM segments ("@PO", "@DO", "@BO") cannot be loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva::classes {

// One 16-bit write to the host port: the control port (an address for the
// DSP's internal DMA) or the data port.
struct PortWrite {
  bool control;
  uint32_t value;
  bool programMemory;  // which segment the write belongs to, for messages
  bool operator==(const PortWrite&) const = default;
};

struct DspFileError {
  int line;  // from 1
  std::string what;
};

// Problems a line shows on its own ("Unable to treat ROM ... segment"),
// found while the file is read.
std::optional<std::string> romSegmentIn(const std::string& line);

// The writes that load the stored lines into the DSP: each program word as
// bits 8-23 then bits 0-7, each data word as bits 0-15. The word for program
// address 0 boots the DSP, so it is held back: the segment starts at
// address 1, and after everything else 0 goes to the control port and that
// word to the data port (a file without one boots from a 0 word, the DSP's
// no-operation). Fails at the first malformed line.
std::optional<DspFileError> hostPortWrites(const std::vector<std::string>& lines,
                                           std::vector<PortWrite>& writes);

}  // namespace torva::classes
