/*
 * Keeps the texts of a spectrum in one growing block of bytes, while words in the header hold each
 * text's offset or SAS_UNSET. A write finds the word by type and number, keeps the old record if
 * the new text fits, and otherwise releases it and places another, first in a gap, then by growing
 * the space. There is no list of free places: gaps are worked out from the header words each time,
 * so a word and its record must change together. A read returns a view into the same bytes.
 */
#include "sas_strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sas_error.h"

namespace {

constexpr const char* kKindNames[] = {"Information", "Annotation", "Calibration", "Efficiency"};

// The header word of string (type, number), or null with the error set.
int32_t* stringWord(sasSpectrumHeader& h, uint32_t type, uint32_t number) {
  if (type > SAS_STRING_EFFICIENCY) {
    sasSetError(SAS_E_ARGUMENT, "Invalid string type");
    return nullptr;
  }
  // Information strings have a fixed number, the other kinds one string per axis: with dimension
  // 2, annotation 3 is refused.
  uint32_t limit = type == SAS_STRING_INFORMATION ? SAS_INFORMATION_STRINGS
                                                  : static_cast<uint32_t>(sasGet(h, h.dimension));
  if (number < 1 || number > limit) {
    sasSetError(SAS_E_ARGUMENT, "String number out of range");
    return nullptr;
  }
  // The order must follow the SAS_STRING_ constants, since type is the index; number starts at 1,
  // the words at 0.
  int32_t* words[] = {h.information, h.annotation, h.calibration, h.efficiency};
  return &words[type][number - 1];
}

// Every string word of the header that can hold a string, axes up to the dimension.
std::vector<int32_t> setStringOffsets(const sasSpectrumHeader& h) {
  std::vector<int32_t> offsets;
  auto collect = [&](const int32_t* words, int count) {
    for (int i = 0; i < count; ++i)
      if (int32_t v = sasGet(h, words[i]); v != SAS_UNSET) offsets.push_back(v);
  };
  // The clamp stops the three axis loops at SAS_MAX_DIMENSION words, whatever dimension the header
  // holds.
  int axes = std::clamp<int32_t>(sasGet(h, h.dimension), 0, SAS_MAX_DIMENSION);
  collect(h.information, SAS_INFORMATION_STRINGS);
  collect(h.annotation, axes);
  collect(h.calibration, axes);
  collect(h.efficiency, axes);
  return offsets;
}

// The text of the record at offset, bounded by the string space.
std::string_view recordText(const sasSpectrumNode& node, int32_t offset) {
  const auto& space = node.strings;
  // An offset without room for the 4-byte length gives an empty text, which recordSizeAt still
  // counts as one block.
  if (offset < 0 || static_cast<std::size_t>(offset) + 4 > space.size()) return {};
  int32_t length;
  std::memcpy(&length, space.data() + offset, 4);
  length = sasGet(*node.header, length);
  std::size_t available = space.size() - static_cast<std::size_t>(offset) - 4;
  // Taken as unsigned, a negative length becomes huge and is cut to the bytes that remain.
  std::size_t n = std::min<std::size_t>(static_cast<uint32_t>(length), available);
  return {reinterpret_cast<const char*>(space.data() + offset + 4), n};
}

std::size_t recordSizeAt(const sasSpectrumNode& node, int32_t offset) {
  return sasStringRecordSize(recordText(node, offset).size());
}

// type indexes kKindNames, so stringWord must have accepted it before. A text of 36 characters or
// more is shown as its first 36 and dots.
void trace(const char* verb, uint32_t type, uint32_t number, std::string_view text) {
  if (!sasDebug(SAS_DEBUG_STRINGS)) return;
  constexpr std::size_t kShown = 36;
  std::string shown(text.substr(0, kShown));
  if (shown.size() == kShown) shown += "...";
  sasPrintf("%s %s string %d (\"%s\")\n", verb, kKindNames[type], static_cast<int32_t>(number), shown.c_str());
}

// Takes a string out; the free mark comes back when it was the last record.
void releaseString(sasSpectrumNode& node, int32_t& word) {
  sasSpectrumHeader& h = *node.header;
  int32_t offset = sasGet(h, word);
  if (offset == SAS_UNSET) return;
  // With two records of 512 bytes at 0 and 512 the mark is 1024. Releasing the second moves it to
  // 512; releasing the first leaves it, and the hole is found by sasFindStringGap.
  if (offset + static_cast<int64_t>(recordSizeAt(node, offset)) >= sasGet(h, h.stringSpace.free))
    sasPut(h, h.stringSpace.free, offset);
  sasPut(h, word, SAS_UNSET);
}

// Finds or makes room for a record of size bytes; the offset, or nothing
// when the space cannot grow (error set).
std::optional<int32_t> placeRecord(sasSpectrumNode& node, std::size_t size) {
  sasSpectrumHeader& h = *node.header;
  if (!node.strings.empty()) {
    if (auto gap = sasFindStringGap(node, size)) {
      // A gap below the mark leaves it alone; a record that ends beyond it moves it up.
      sasPut(h, h.stringSpace.free, std::max<int32_t>(sasGet(h, h.stringSpace.free), *gap + static_cast<int32_t>(size)));
      return gap;
    }
  }
  std::size_t oldSize = node.strings.size();
  // Room for four records is added, so three more of this size fit without growing. A first text
  // of 300 bytes needs 512, which makes the space 2048, free 512 and top 2047.
  std::size_t newSize = oldSize + 4 * size;
  // Tested before the resize, so a refusal leaves the space unchanged, and accepted offsets fit in
  // 32 bits.
  if (newSize > static_cast<std::size_t>(SAS_MAX_COUNT_BYTES)) {
    sasFail(SAS_E_SERVER, SAS_LEVEL_NO_MEMORY, "", "", "No memory for spectrum");
    return std::nullopt;
  }
  sasTraceGettingBlocks(newSize / SAS_BLOCK, "strings");
  node.strings.resize(newSize, 0);
  sasTraceFoundBlocks(newSize / SAS_BLOCK, "strings", node.strings.data());
  int32_t offset = static_cast<int32_t>(oldSize);
  sasPut(h, h.stringSpace.base, kSpaceBaseNominal);
  sasPut(h, h.stringSpace.free, offset + static_cast<int32_t>(size));
  sasPut(h, h.stringSpace.top, static_cast<int32_t>(newSize) - 1);
  return offset;
}

// The caller has made room for 4 + text.size() bytes. The length goes through sasPut because
// recordText reads it back through sasGet.
void writeRecord(sasSpectrumNode& node, int32_t offset, std::string_view text) {
  int32_t length = 0;
  sasPut(*node.header, length, static_cast<int32_t>(text.size()));
  std::memcpy(node.strings.data() + offset, &length, 4);
  std::memcpy(node.strings.data() + offset + 4, text.data(), text.size());
}

}  // namespace

// Sorts the occupied ranges and takes the first hole that is large enough. In a space of 2048
// bytes with records at 0 to 512 and 1024 to 1280, size 512 gives offset 512; size 1024 gives
// nothing, as the last hole has 768 bytes.
std::optional<int32_t> sasFindStringGap(const sasSpectrumNode& node, std::size_t size) {
  std::vector<std::pair<int64_t, int64_t>> used;
  for (int32_t offset : setStringOffsets(*node.header))
    used.emplace_back(offset, offset + static_cast<int64_t>(recordSizeAt(node, offset)));
  // An empty range at the end of the space lets the hole after the last record be measured like
  // the others.
  used.emplace_back(static_cast<int64_t>(node.strings.size()), static_cast<int64_t>(node.strings.size()));
  std::sort(used.begin(), used.end());
  int64_t end = 0;
  for (const auto& [start, stop] : used) {
    if (start - end >= static_cast<int64_t>(size)) return static_cast<int32_t>(end);
    end = std::max(end, stop);
  }
  return std::nullopt;
}

int sasReadString(std::string_view requestName, uint32_t type, uint32_t number, std::string_view& text) {
  text = {};
  sasContext& context = sasSetContext(requestName);
  sasSpectrumNode* node = sasOpenSpectrum(context);
  if (node == nullptr) return SAS_ERROR;
  int32_t* word = stringWord(*node->header, type, number);
  if (word == nullptr) return SAS_ERROR;
  int32_t offset = sasGet(*node->header, *word);
  if (offset != SAS_UNSET) text = recordText(*node, offset);
  trace("Reading", type, number, text);
  return SAS_OK;
}

int sasWriteString(std::string_view requestName, uint32_t type, uint32_t number, std::string_view text) {
  sasContext& context = sasSetContext(requestName);
  sasSpectrumNode* node = sasOpenSpectrum(context);
  if (node == nullptr) return SAS_ERROR;
  if (!context.writePermission)
    return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, requestName, "", "No write Access");
  sasSpectrumHeader& h = *node->header;
  int32_t* word = stringWord(h, type, number);
  if (word == nullptr) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "type = %d, number = %d", static_cast<int32_t>(type),
                  static_cast<int32_t>(number));
    sasLogMessage(SAS_LEVEL_WARNING, requestName, detail, sasErrorText());
    return SAS_ERROR;
  }
  trace("Writing", type, number, text);

  int32_t offset = sasGet(h, *word);
  std::size_t size = sasStringRecordSize(text.size());
  // A longer text than its record holds is released and placed anew; should
  // the space fail to grow, the header is put back as it was.
  const int32_t savedWord = *word;
  // A release changes only the word and the free mark, not the record's bytes, so these two copies
  // are enough to bring the old text back.
  const sasSpaceHeader savedSpace = h.stringSpace;
  // Room is judged by the text now stored: 10 bytes replacing 300 stay in place, 300 replacing 10
  // move.
  if (offset != SAS_UNSET && (text.empty() || size > recordSizeAt(*node, offset))) {
    releaseString(*node, *word);
    offset = SAS_UNSET;
  }
  if (!text.empty()) {
    if (offset != SAS_UNSET) {
      // Clears the old record in full, so nothing of a longer text remains behind the new one.
      std::memset(node->strings.data() + offset, 0, recordSizeAt(*node, offset));
    } else {
      std::optional<int32_t> place = placeRecord(*node, size);
      if (!place) {
        *word = savedWord;
        h.stringSpace = savedSpace;
        return SAS_ERROR;
      }
      offset = *place;
      sasPut(h, *word, offset);
    }
    writeRecord(*node, offset, text);
  }
  sasTouchHeader(h);
  // Counted even when an empty text removes a string that was not set.
  ++node->changes;
  return SAS_OK;
}
