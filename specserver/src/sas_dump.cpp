// The diagnostic dump of a header, shown on lookup under SAS_DEBUG_HEADER_DUMP.
#include <string>

#include "sas_error.h"
#include "sas_header.h"

namespace {

// A name that fills all 32 bytes has no terminator, so the whole field is copied by size first and
// then cut at the first zero byte. Without a zero byte, find gives npos and substr keeps
// everything.
std::string fixedText(const char* text, std::size_t size) {
  std::string s(text, size);
  return s.substr(0, s.find('\0'));
}

// Prints only the words in use, numbered from 1 to match the array positions: words[0] of the
// bases prints as "Base 1". The words must belong to h, because sasGet picks their byte order from
// its magic number.
void dumpGroup(const sasSpectrumHeader& h, const char* label, const int32_t* words, int count) {
  for (int i = 0; i < count; ++i) {
    int32_t v = sasGet(h, words[i]);
    if (v != SAS_UNSET) sasPrintf("%s %d:\t%u\n", label, i + 1, static_cast<uint32_t>(v));
  }
}

// An unset word still gets a line here, reading UNUSED, where dumpGroup leaves it out.
void dumpOffset(const sasSpectrumHeader& h, const char* label, const int32_t& word) {
  int32_t v = sasGet(h, word);
  if (v == SAS_UNSET)
    sasPrintf("\t%s:\t%s\n", label, "UNUSED");
  else
    sasPrintf("\t%s:\t%u\n", label, static_cast<uint32_t>(v));
}

void dumpSpace(const sasSpectrumHeader& h, const char* title, const sasSpaceHeader& space) {
  sasPrintf("%s: \n", title);
  dumpOffset(h, "base", space.base);
  dumpOffset(h, "free", space.free);
  dumpOffset(h, "top", space.top);
}

}  // namespace

void sasDumpHeader(const sasSpectrumHeader& h) {
  if (!sasIsSpectrum(h)) {
    sasPrintf("Not a spectrum (magic number incorrect)\n");
    return;
  }
  // sasGet takes signed words; this does the same conversion for the unsigned version word. The
  // magic number is printed raw, so a byte-reversed header shows its reversed value.
  auto host = [&](uint32_t word) {
    return sasIsSwapped(h) ? sasSwapLong(word) : word;
  };
  sasPrintf("Magic number:\t%u\n", h.magic);
  sasPrintf("Spectrum is %s endian\n", sasIsSwapped(h) ? "big" : "little");
  sasPrintf("Version:\t%u\n", host(h.version));
  sasPrintf("Name:\t%s\n", fixedText(h.name, SAS_NAME_BYTES).c_str());
  sasPrintf("Dimension:\t%u\n", static_cast<uint32_t>(sasGet(h, h.dimension)));
  // The time fields hold exactly 20 characters without a terminator, so the length has to be
  // passed.
  sasPrintf("Creation:\t%s\n", std::string(h.creation, SAS_TIME_BYTES).c_str());
  sasPrintf("Modification:\t%s\n", std::string(h.modification, SAS_TIME_BYTES).c_str());
  dumpGroup(h, "Base", h.base, SAS_MAX_DIMENSION);
  dumpGroup(h, "Range", h.range, SAS_MAX_DIMENSION);
  dumpGroup(h, "Information", h.information, SAS_INFORMATION_STRINGS);
  dumpGroup(h, "Annotation", h.annotation, SAS_MAX_DIMENSION);
  dumpGroup(h, "Calibration", h.calibration, SAS_MAX_DIMENSION);
  dumpGroup(h, "Efficiency", h.efficiency, SAS_MAX_DIMENSION);
  sasPrintf("All other bases, ranges and strings are unused (-1)\n");
  for (int a = 0; a < 2; ++a) {
    const sasArrayHeader& array = h.array[a];
    sasPrintf("Array %d:\n", a + 1);
    // Printed as unsigned, an unset layout or type shows as 4294967295; only the pointer is
    // reported as UNUSED.
    sasPrintf("\tlayout:\t\t%u\n", static_cast<uint32_t>(sasGet(h, array.layout)));
    sasPrintf("\ttype:\t\t%u\n", static_cast<uint32_t>(sasGet(h, array.type)));
    sasPrintf("\treserved 0:\t%u\n", static_cast<uint32_t>(sasGet(h, array.reserved0)));
    sasPrintf("\treserved 1:\t%u\n", static_cast<uint32_t>(sasGet(h, array.reserved1)));
    dumpOffset(h, "pointer", array.pointer);
  }
  dumpSpace(h, "String space", h.stringSpace);
  dumpSpace(h, "Count space", h.countSpace);
}
