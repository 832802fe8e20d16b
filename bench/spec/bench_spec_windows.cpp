// Window reads and writes of a 1-million-channel spectrum, 8192 bytes at a
// time as the protocol moves them, beside memcpy of the same bytes.

#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "sas_convert.h"
#include "sas_directory.h"
#include "sas_error.h"
#include "sas_operations.h"

namespace {

using torva::bench::report;
using torva::bench::seconds;

// Equal to kSide * kSide, so the line and the square hold the same number of cells and their rates
// can be compared.
constexpr uint32_t kChannels = 1u << 20;
constexpr uint32_t kSide = 1u << 10;
constexpr uint32_t kChunk = SAS_READ_BUFFER / 4;  // 32-bit elements per reply
constexpr double kMegabyte = 1024.0 * 1024.0;

// MB/s of moving every cell of a window once per pass, a reply at a time.
template <class Move>
double windowRate(uint32_t cells, int passes, Move move) {
  // A pass steps through the window by element offset. With 8192-byte replies kChunk is 2048, so
  // the full line takes 512 moves and half the square 256.
  double s = seconds(
      [&](std::int64_t n) {
        for (std::int64_t p = 0; p < n; ++p)
          for (uint32_t offset = 0; offset < cells; offset += kChunk) move(offset);
      },
      passes);
  // Each cell counts as four bytes, its stored size, whatever type is asked for. Reading as u16 is
  // therefore rated by the spectrum bytes covered, not by the smaller reply.
  return passes * (cells * 4.0) / kMegabyte / s;
}

double readRate(const char* name, const sasWindowValues& base, const sasWindowValues& size, uint32_t cells,
                uint32_t wanted, int passes) {
  sasWindowValues compression = {};
  uint32_t status;
  return windowRate(cells, passes, [&](uint32_t offset) {
    sasReadSpectrum(name, 1, offset, kChunk, base, size, compression, wanted, status);
  });
}

double writeRate(const char* name, const sasWindowValues& base, const sasWindowValues& size, uint32_t cells,
                 uint32_t type, int passes) {
  // One zero-filled buffer serves all the writes, so preparing data is not part of the timing.
  std::vector<uint8_t> data(SAS_READ_BUFFER);
  uint32_t status;
  return windowRate(cells, passes, [&](uint32_t offset) {
    sasWriteSpectrum(name, 1, offset, kChunk, base, size, type, data, status);
  });
}

double memcpyRate(int passes) {
  // The source is as large as the whole spectrum while the target is a single reply buffer,
  // overwritten by each copy. The source size is a multiple of the target's, so the last copy ends
  // exactly at its end.
  std::vector<uint8_t> from(kChannels * 4, 1), to(SAS_READ_BUFFER);
  double s = seconds(
      [&](std::int64_t n) {
        for (std::int64_t p = 0; p < n; ++p) {
          for (std::size_t at = 0; at < from.size(); at += to.size()) std::memcpy(to.data(), &from[at], to.size());
          // Nothing reads the target afterwards. The empty asm claims to use its memory, which
          // keeps the compiler from dropping the copies.
          asm volatile("" : : "r"(to.data()) : "memory");
        }
      },
      passes);
  return passes * (kChannels * 4.0) / kMegabyte / s;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = torva::bench::smoke(argc, argv) ? 2 : 100;
  torva::bench::Broker broker;
  auto context = sasNewContext();
  // Permission is set before the spectra are created and written. The library is handed a plain
  // pointer, while the context itself remains owned by main.
  context->writePermission = true;
  sasUseContext(context.get());
  sasAxisValues zero = {}, line = {static_cast<int32_t>(kChannels)}, square = {kSide, kSide};
  // The conditions run left to right and stop at the first failure, so the directory is set up
  // before a spectrum is created in it.
  if (sasInitSpecDirectory() != 0 || sasCreateSpectrum("bench.line", 1, zero, line, 0, SAS_TYPE_U32, -1, -1) != 0 ||
      sasCreateSpectrum("bench.square", 2, zero, square, 0, SAS_TYPE_U32, -1, -1) != 0) {
    std::printf("cannot create the spectra: %s\n", sasErrorText().c_str());
    return 1;
  }
  // The square's left half: rows of 512 channels gathered from rows of 1024.
  sasWindowValues lineBase = {}, lineSize = {kChannels};
  // The window spans all 1024 rows but 512 columns of each, so consecutive rows are not adjacent
  // in the spectrum. That makes 524288 cells, the value of half.
  sasWindowValues halfBase = {}, halfSize = {kSide, kSide / 2};
  uint32_t half = kChannels / 2;

  // Measured once and used as the baseline of all four reports, so their ratios can be compared
  // with one another.
  double baseline = memcpyRate(passes);
  report("read, whole rows, u32 as float", readRate("bench.line", lineBase, lineSize, kChannels, SAS_TYPE_FLOAT, passes),
         "memcpy", baseline, "MB/s");
  report("read, gathered rows, u32 as u16", readRate("bench.square", halfBase, halfSize, half, SAS_TYPE_U16, passes),
         "memcpy", baseline, "MB/s");
  report("write, whole rows, byte-reversed u32", writeRate("bench.line", lineBase, lineSize, kChannels, SAS_TYPE_U32, passes),
         "memcpy", baseline, "MB/s");
  report("write, gathered rows, host-order u32",
         writeRate("bench.square", halfBase, halfSize, half, SAS_TYPE_U32 | SAS_HOST_ORDER, passes), "memcpy", baseline,
         "MB/s");
  sasDeleteSpectrum("bench.line");
  sasDeleteSpectrum("bench.square");
  return 0;
}
