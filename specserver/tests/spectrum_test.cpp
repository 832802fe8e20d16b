// The spectrum operations: create, delete, lookup, reading and writing
// windows of counts, array options and zeroing, with their error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sas_convert.h"
#include "sas_strings.h"
#include "store_fixture.h"
#include "torva/msglink.h"
#include "torva/names.h"

namespace {

using Spectra = DirectoryTest;

// Axes that v does not list stay zero. v must not have more entries than sasWindowValues holds, as
// the loop does not check.
sasWindowValues window(std::vector<uint32_t> v) {
  sasWindowValues w = {};
  for (std::size_t k = 0; k < v.size(); ++k) w[k] = v[k];
  return w;
}

const sasWindowValues kNoCompression = {};

// Writes 32-bit counts in the server's byte order.
int writeCounts(const std::string& name, uint32_t array, uint32_t offset, std::vector<uint32_t> counts,
                const sasWindowValues& base, const sasWindowValues& size, uint32_t& status) {
  // A view of the by-value copy of counts, valid for the length of this call. The span is measured
  // in bytes, while the count and offset passed below are in elements.
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(counts.data()), counts.size() * 4);
  return sasWriteSpectrum(name, array, offset, static_cast<uint32_t>(counts.size()), base, size,
                          SAS_TYPE_U32 | SAS_HOST_ORDER, bytes, status);
}

std::vector<uint32_t> readCounts(const std::string& name, uint32_t array, uint32_t offset, uint32_t count,
                                 const sasWindowValues& base, const sasWindowValues& size) {
  // The status is dropped here; tests that check it call sasReadSpectrum themselves.
  uint32_t status = 0;
  auto* p = static_cast<const uint32_t*>(
      sasReadSpectrum(name, array, offset, count, base, size, kNoCompression, SAS_TYPE_U32, status));
  // A refused read comes back as an empty vector, so callers test empty() and then look at the
  // error text. No count in these tests is zero when success is expected, which keeps the two
  // apart.
  if (!p) return {};
  return std::vector<uint32_t>(p, p + count);
}

// A create over an existing name succeeds while that spectrum is untouched and is refused once
// counts or a string have been written to it.
TEST_F(Spectra, CreateReplacesOnlyASpectrumNeverChanged) {
  ASSERT_EQ(create("s", {10}, 0, SAS_TYPE_U32), 0);
  uint32_t status;
  ASSERT_EQ(writeCounts("s", 1, 0, {5}, window({0}), window({10}), status), 0);
  // Within the same second: a change counter, not the time texts, decides.
  EXPECT_EQ(create("s", {10}, 0, SAS_TYPE_U32), -1);
  EXPECT_EQ(sasErrorText(), "Spectrum already exists");
  EXPECT_EQ(sasErrorCode(), SAS_E_SPECTRUM);
  // The refused create must also leave the stored count alone.
  EXPECT_EQ(readCounts("s", 1, 0, 1, window({0}), window({10})), std::vector<uint32_t>{5});

  ASSERT_EQ(create("fresh", {10}, 0, SAS_TYPE_U32), 0);
  // Range and type both differ from the first create, so the 20 read from the header below proves
  // that the new definition took over.
  ASSERT_EQ(create("fresh", {20}, 0, SAS_TYPE_U16), 0);
  EXPECT_EQ(sasGet(header("fresh"), header("fresh").range[0]), 20);
  // A string is a change too, even though no count was ever written.
  ASSERT_EQ(sasWriteString("fresh", 0, 1, "note"), 0);
  EXPECT_EQ(create("fresh", {10}, 0, SAS_TYPE_U32), -1);
  EXPECT_EQ(sasErrorText(), "Spectrum already exists");
}

// One create that must fail, with the error text and code it must leave. The length of ranges also
// tells the loop whether the case goes through the create helper.
struct RefusedCreate {
  const char* what;
  std::string name;
  std::vector<int32_t> ranges, bases;
  int32_t layout, type;
  uint32_t code;
  const char* error;
};

// Each refusal must report its own error and leave neither a header nor a directory entry with
// counts.
TEST_F(Spectra, RefusedCreatesLeaveNothingBehind) {
  // The two size cases fail at different stages. 65536 x 65536 is already 2^32 cells, so the error
  // names dimension 1, not 2. 32768 x 32768 is 2^30 cells, which passes the range check, but at 4
  // bytes each they need 2^32 bytes, and extending the spectrum fails with a server error instead.
  const RefusedCreate cases[] = {
      {"dimension 9", "d9", std::vector<int32_t>(9, 2), {}, 0, 4, SAS_E_ARGUMENT, "Dimension too large"},
      {"range -1 on the second axis", "r", {4, -1}, {}, 0, 4, SAS_E_ARGUMENT, "Invalid range value for dimension 1"},
      {"range 0", "r0", {0}, {}, 0, 4, SAS_E_ARGUMENT, "Invalid range value for dimension 0"},
      {"base -1", "b", {4, 4}, {-1, 0}, 0, 4, SAS_E_ARGUMENT, "Invalid base value for dimension 0"},
      {"a product past 32 bits", "big", {65536, 65536, 65536}, {}, 0, 4, SAS_E_ARGUMENT,
       "Invalid range value for dimension 1"},
      {"layout 2", "l", {4}, {}, 2, 4, SAS_E_ARGUMENT, "Layout out of range"},
      {"type 7", "t", {4}, {}, 0, 7, SAS_E_ARGUMENT, "Type out of range"},
      {"a name past the directory's 63 characters", std::string(64, 'n'), {4}, {}, 0, 4, SAS_E_ARGUMENT,
       "Spectrum name too long"},
      {"counts past the header's 32-bit words", "huge", {32768, 32768}, {}, 0, 4, SAS_E_SERVER,
       "Cannot extend spectrum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Dimension 9 is passed directly, with axis arrays that list eight ranges, so it has to be
    // refused on the dimension itself.
    if (c.ranges.size() > SAS_MAX_DIMENSION) {
      sasAxisValues base = {}, range = {2, 2, 2, 2, 2, 2, 2, 2};
      EXPECT_EQ(sasCreateSpectrum(c.name, 9, base, range, 0, 4, -1, -1), -1);
    } else {
      EXPECT_EQ(create(c.name, c.ranges, c.layout, c.type, c.bases), -1);
    }
    // Text and code are checked before the lookup below, because a failed lookup sets an error
    // text of its own.
    EXPECT_EQ(sasErrorText(), c.error);
    EXPECT_EQ(sasErrorCode(), c.code);
    EXPECT_EQ(sasLookupSpectrum(c.name), nullptr);
    // A spectrum with counts gives a positive size here, such as 4096; zero or less means that no
    // counts are registered under the name.
    EXPECT_LE(sasFindDirectorySlot(c.name), 0);
  }
  EXPECT_TRUE(sasSpectrumList().empty());
  // Eight dimensions are the most accepted: 2^8 cells of 4 bytes make 1024 bytes.
  sasAxisValues base = {}, range = {2, 2, 2, 2, 2, 2, 2, 2};
  EXPECT_EQ(sasCreateSpectrum("d8", 8, base, range, 0, 4, -1, -1), 0);
}

// Covers three ways for an array to be unusable: never given a layout, given a layout but no type,
// and stripped of its counts by a change to array 1.
TEST_F(Spectra, ArraysWithoutCountsOrTypeAreRefused) {
  ASSERT_EQ(create("nocounts", {8}, SAS_UNSET, SAS_UNSET), 0);
  ASSERT_EQ(create("notype", {8}, 0, SAS_UNSET), 0);
  // Defining array 2 does not give array 1 a type, so array 1 is still expected to be refused
  // below.
  ASSERT_EQ(sasArrayOptions("notype", 2, 0, SAS_TYPE_U8), 0);
  ASSERT_EQ(create("array2", {8}, 0, SAS_TYPE_U8), 0);
  ASSERT_EQ(sasArrayOptions("array2", 2, 0, SAS_TYPE_U8), 0);
  ASSERT_EQ(sasArrayOptions("array2", 1, 0, SAS_TYPE_U16), 0);  // drops array 2's counts
  uint32_t status;
  // zero: the refusal's text, or null where zeroing an array without counts
  // succeeds and touches nothing.
  struct {
    const char* name;
    uint32_t array;
    const char* read, *write, *zero;
  } cases[] = {
      {"nocounts", 1, "Array is empty", "Array layout not defined", nullptr},
      {"nocounts", 2, "Array is empty", "Array layout not defined", nullptr},
      {"notype", 1, "Array type not defined", "Array type not defined", nullptr},
      {"array2", 2, "Array is empty", "Array is empty", nullptr},
      {"array2", 3, "Array Number out of range", "Array Number out of range", "Array Number out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " array " << c.array);
    EXPECT_TRUE(readCounts(c.name, c.array, 0, 1, window({0}), window({8})).empty());
    EXPECT_EQ(sasErrorText(), c.read);
    EXPECT_EQ(writeCounts(c.name, c.array, 0, {1}, window({0}), window({8}), status), -1);
    EXPECT_EQ(sasErrorText(), c.write);
    // Without this, a successful zeroing would be compared with the text left by the refused write
    // instead of SAS_OK.
    sasClearError();
    EXPECT_EQ(sasZeroSpectrum(c.name, c.array), c.zero ? -1 : 0);
    EXPECT_EQ(sasErrorText(), c.zero ? c.zero : "SAS_OK");
  }
  // Zeroing an array without counts must not allocate any. Array numbers start at 1 in the calls
  // but at 0 in the header, so array[1] below is array 2.
  EXPECT_EQ(sasGet(header("nocounts"), header("nocounts").countSpace.base), SAS_UNSET);
  EXPECT_EQ(sasGet(header("array2"), header("array2").array[1].pointer), SAS_UNSET);
}

// Window bases are the spectrum's own coordinates, not indexes from zero. Here axis 0 runs from
// 100 to 103 and axis 1 from -3 to 4, with negative bases sent as unsigned words: 0xFFFFFFFD is -3
// and 0xFFFFFFFC is -4. A size must end inside the axis too: base 102 with size 3 would reach 104,
// and base 0 with size 6 would reach 5.
TEST_F(Spectra, WindowsAreCheckedAgainstTheSpectrum) {
  ASSERT_EQ(create("w", {4, 8}, 0, SAS_TYPE_U32, {100, -3}), 0);
  struct {
    std::vector<uint32_t> base, size;
    uint32_t count;
    const char* error;
  } cases[] = {
      {{99, 0xFFFFFFFD}, {1, 1}, 1, "Invalid base value"},
      {{105, 0xFFFFFFFD}, {1, 1}, 1, "Invalid base value"},
      {{100, 0xFFFFFFFC}, {1, 1}, 1, "Invalid base value"},
      {{100, 0xFFFFFFFD}, {0, 1}, 1, "Invalid range value"},
      {{102, 0xFFFFFFFD}, {3, 1}, 1, "Invalid range value"},
      {{100, 0}, {1, 6}, 1, "Invalid range value"},
      {{100, 0xFFFFFFFD}, {4, 8}, 0, "Invalid count value"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(readCounts("w", 1, 0, c.count, window(c.base), window(c.size)).empty());
    EXPECT_EQ(sasErrorText(), c.error);
    EXPECT_EQ(sasErrorCode(), SAS_E_ARGUMENT);
  }
  // The far corner is inside; a count beyond the window's cells reads zeros.
  uint32_t status;
  // Offering three counts to a window of one cell is no error; the 7 lands in the cell.
  ASSERT_EQ(writeCounts("w", 1, 0, {7, 8, 9}, window({103, 4}), window({1, 1}), status), 0);
  EXPECT_EQ(readCounts("w", 1, 0, 3, window({103, 4}), window({1, 1})), (std::vector<uint32_t>{7, 0, 0}));
  // The window covers all 4 x 8 = 32 cells, and its last one is the corner written above.
  EXPECT_EQ(readCounts("w", 1, 0, 32, window({100, 0xFFFFFFFD}), window({4, 8})).back(), 7u);
}

// Counts are converted between the caller's type and the array's, and values that do not fit are
// cut to the low bits and reported through status, while the call itself still succeeds.
TEST_F(Spectra, CountsRoundTripWithConversionAndByteOrder) {
  ASSERT_EQ(create("c", {4, 8}, 0, SAS_TYPE_U16), 0);
  // Signed 32-bit counts, most significant byte first, into a 2 x 3 window.
  std::vector<int32_t> sent = {1, -1, 70000, 3, 4, 5};
  std::vector<uint8_t> wire(sent.size() * 4);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The swap puts the top byte first on a little-endian machine, matching the write below, which
    // does not pass SAS_HOST_ORDER.
    uint32_t v = __builtin_bswap32(static_cast<uint32_t>(sent[i]));
    std::memcpy(&wire[4 * i], &v, 4);
  }
  uint32_t status = 0;
  // The second axis runs fastest, so the six values fill columns 2 to 4 of row 1 and then of row
  // 2.
  ASSERT_EQ(sasWriteSpectrum("c", 1, 0, 6, window({1, 2}), window({2, 3}), SAS_TYPE_S32, wire, status), 0);
  EXPECT_EQ(status, 0xFFFFFFFFu);  // -1 and 70000 do not fit 16 bits unsigned
  // Reset so that the 1 expected below can come only from the read.
  status = 0;
  // Offset 8 skips row 0, which has 8 columns, so the read returns row 1. Its columns 2 to 4 hold
  // 1, then -1 as 65535, then 70000 as 70000 - 65536 = 4464.
  auto* got = static_cast<const uint32_t*>(sasReadSpectrum("c", 1, 8, 8, window({0, 0}), window({4, 8}),
                                                           kNoCompression, SAS_TYPE_U32, status));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(got, got + 8), (std::vector<uint32_t>{0, 0, 1, 65535, 70000 & 0xFFFF, 0, 0, 0}));
  EXPECT_EQ(status, 1u);
  // A write never takes more elements than the bytes received hold.
  std::vector<uint8_t> oneElement = {0x00, 0x09};
  // Six elements are announced but two bytes hold just one, the value 9. The next cell must keep
  // its zero.
  ASSERT_EQ(sasWriteSpectrum("c", 1, 0, 6, window({0, 0}), window({4, 8}), SAS_TYPE_U16, oneElement, status), 0);
  EXPECT_EQ(readCounts("c", 1, 0, 2, window({0, 0}), window({4, 8})), (std::vector<uint32_t>{9, 0}));
}

// The limit lies at 2048 counts of 4 bytes, or 8192 bytes; one count more is refused although the
// spectrum has room for it.
TEST_F(Spectra, ReadsAskingForTooMuchOrAnUnknownTypeAreRefused) {
  ASSERT_EQ(create("r", {4096}, 0, SAS_TYPE_U32), 0);
  uint32_t status;
  EXPECT_NE(sasReadSpectrum("r", 1, 0, 2048, window({0}), window({4096}), kNoCompression, SAS_TYPE_U32, status), nullptr);
  EXPECT_EQ(sasReadSpectrum("r", 1, 0, 2049, window({0}), window({4096}), kNoCompression, SAS_TYPE_U32, status), nullptr);
  EXPECT_EQ(sasErrorText(), "Requested length too long");
  EXPECT_EQ(sasReadSpectrum("r", 1, 0, 1, window({0}), window({4096}), kNoCompression, 7, status), nullptr);
  EXPECT_EQ(sasErrorText(), "Type out of range");
  // Offset 4096 is the first one past the last cell. This refusal carries the server code, not the
  // argument code.
  EXPECT_EQ(sasReadSpectrum("r", 1, 4096, 1, window({0}), window({4096}), kNoCompression, SAS_TYPE_U32, status), nullptr);
  EXPECT_EQ(sasErrorCode(), SAS_E_SERVER);
}

// Permission is taken from the context at the time of each request, so switching the flag affects
// the next call.
TEST_F(Spectra, WritesAndZeroNeedWritePermission) {
  ASSERT_EQ(create("p", {8}, 0, SAS_TYPE_U32), 0);
  uint32_t status;
  ASSERT_EQ(writeCounts("p", 1, 0, {3}, window({0}), window({8}), status), 0);
  context_->writePermission = false;
  EXPECT_EQ(writeCounts("p", 1, 0, {4}, window({0}), window({8}), status), -1);
  EXPECT_EQ(sasErrorText(), "No write Access");
  EXPECT_EQ(sasZeroSpectrum("p", 1), -1);
  EXPECT_EQ(sasErrorText(), "No write Access");
  // Reading works without write permission, and the 3 shows that neither refused request changed
  // the counts.
  EXPECT_EQ(readCounts("p", 1, 0, 1, window({0}), window({8})), std::vector<uint32_t>{3});
  context_->writePermission = true;
  EXPECT_EQ(sasZeroSpectrum("p", 1), 0);
  EXPECT_EQ(readCounts("p", 1, 0, 1, window({0}), window({8})), std::vector<uint32_t>{0});
}

// Follows one spectrum through successive option changes, so each step relies on the state left by
// the one before.
TEST_F(Spectra, ArrayOptionsClearReleaseAndPlace) {
  ASSERT_EQ(create("o", {1000}, 0, SAS_TYPE_U32), 0);
  // The reference is used to the end of the test, so the header must stay where it is while the
  // counts are extended and released.
  const sasSpectrumHeader& h = header("o");
  // free is the offset just past the counts in use, 1000 x 4 bytes. top is the last usable offset
  // once the space is rounded up to 4096 bytes, the size the directory reports.
  EXPECT_EQ(h.countSpace.free, 4000);
  EXPECT_EQ(h.countSpace.top, 4095);
  EXPECT_EQ(sasFindDirectorySlot("o"), 4096);
  uint32_t status;
  // Index 999 is the array's last cell, so a clear that stopped early would be noticed.
  ASSERT_EQ(writeCounts("o", 1, 999, {11}, window({0}), window({1000}), status), 0);

  // Layout -1 with the current type zeroes the array and keeps it.
  ASSERT_EQ(sasArrayOptions("o", 1, SAS_UNSET, SAS_TYPE_U32), 0);
  EXPECT_EQ(readCounts("o", 1, 999, 1, window({0}), window({1000})), std::vector<uint32_t>{0});

  // Array 2 goes after array 1's counts; the mapping grows to hold it.
  ASSERT_EQ(sasArrayOptions("o", 2, 0, SAS_TYPE_U32), 0);
  EXPECT_EQ(h.array[1].pointer, 4000);
  EXPECT_EQ(h.countSpace.free, 8000);
  EXPECT_EQ(h.countSpace.top, 8191);
  EXPECT_EQ(sasFindDirectorySlot("o"), 8192);
  // Both arrays are written before either is read back, so an overlap between them would show as a
  // wrong value.
  ASSERT_EQ(writeCounts("o", 2, 999, {22}, window({0}), window({1000}), status), 0);
  ASSERT_EQ(writeCounts("o", 1, 999, {33}, window({0}), window({1000}), status), 0);
  EXPECT_EQ(readCounts("o", 2, 999, 1, window({0}), window({1000})), std::vector<uint32_t>{22});
  EXPECT_EQ(readCounts("o", 1, 999, 1, window({0}), window({1000})), std::vector<uint32_t>{33});

  // Released and placed again, array 2 starts from zero.
  ASSERT_EQ(sasArrayOptions("o", 2, 0, SAS_TYPE_S32), 0);
  EXPECT_EQ(readCounts("o", 2, 999, 1, window({0}), window({1000})), std::vector<uint32_t>{0});

  // Another type without a layout: the array loses its counts.
  ASSERT_EQ(sasArrayOptions("o", 1, SAS_UNSET, SAS_TYPE_U16), 0);
  // Dropping array 1's counts releases the whole count space, so array 2 loses its place as well
  // and the directory size falls to 0.
  EXPECT_EQ(h.countSpace.base, SAS_UNSET);
  EXPECT_EQ(h.array[1].pointer, SAS_UNSET);
  EXPECT_EQ(sasFindDirectorySlot("o"), 0);
  EXPECT_TRUE(readCounts("o", 1, 0, 1, window({0}), window({1000})).empty());
  EXPECT_EQ(sasErrorText(), "Array is empty");

  struct {
    uint32_t array;
    int32_t layout, type;
    const char* error;
  } refused[] = {{1, 0, 7, "Type out of range"}, {3, 0, 4, "Array Number out of range"}, {1, 2, 4, "Layout out of range"}};
  for (const auto& r : refused) {
    EXPECT_EQ(sasArrayOptions("o", r.array, r.layout, r.type), -1);
    EXPECT_EQ(sasErrorText(), r.error);
  }
}

// Bytes of memory the shared-memory object behind a spectrum's counts holds.
std::size_t committedBytes(const std::string& name) {
  std::error_code ec;
  struct stat st {};
  std::string path = "/dev/shm" + torva::objectPath(torva::ObjectKind::memory, name, ec);
  // The largest value makes the callers' upper-bound checks fail when the object cannot be found.
  if (ec || ::stat(path.c_str(), &st) != 0) return SIZE_MAX;
  // st_blocks counts units of 512 bytes actually allocated, whereas st_size would give the full
  // length even for pages never touched.
  return static_cast<std::size_t>(st.st_blocks) * 512;
}

// Creating or adding an array must not touch its pages, for instance by filling them with zeros; 1
// MiB is the allowance against 64 MiB of counts.
TEST_F(Spectra, NewCountsTakeNoMemoryUntilWritten) {
  constexpr uint32_t kChannels = 1 << 24;  // 64 MiB of counts per array
  ASSERT_EQ(create("wide", {kChannels}, 0, SAS_TYPE_U32), 0);
  EXPECT_LT(committedBytes("wide"), 1u << 20);
  ASSERT_EQ(sasArrayOptions("wide", 2, 0, SAS_TYPE_U32), 0);
  EXPECT_LT(committedBytes("wide"), 1u << 20);
  uint32_t status;
  ASSERT_EQ(writeCounts("wide", 2, kChannels - 1, {7}, window({0}), window({kChannels}), status), 0);
  // The cell before the written one was never touched and must still read as zero.
  EXPECT_EQ(readCounts("wide", 2, kChannels - 2, 2, window({0}), window({kChannels})), (std::vector<uint32_t>{0, 7}));
  EXPECT_EQ(readCounts("wide", 1, kChannels - 1, 1, window({0}), window({kChannels})), std::vector<uint32_t>{0});
}

// Words that travel unsigned are logged as the signed numbers they stand for.
TEST_F(Spectra, LoggedDetailsShowWireWordsSigned) {
  torva::testing::TempDir dir;
  ::setenv("TORVA_MSGLOG", dir.file("messages").c_str(), 1);
  ASSERT_EQ(msgInitialise(0), 0);
  sasLoggerConnected = true;
  ASSERT_EQ(create("s", {8}, 0, SAS_TYPE_U32), 0);
  const sasWindowValues all = window({8});
  uint32_t value = 0;
  const struct {
    // Returns -1 on refusal. The read case turns its null pointer into -1 to fit.
    std::function<int()> request;
    const char* line;
  } cases[] = {
      {[] { return sasCreateSpectrum("d", 0xFFFFFFFF, {}, {}, 0, 4, -1, -1); }, "d: Dimension too large, (-1)"},
      {[] { return sasWriteString("s", 7, 0xFFFFFFFF, "x"); }, "s: Invalid string type, (type = 7, number = -1)"},
      {[] { return sasZeroSpectrum("s", 0xFFFFFFFF); }, "s: Array Number out of range, (-1)"},
      {[&] { return sasReadSpectrum("s", 1, 0, 1, window({0}), all, kNoCompression, 0xFFFFFFFF, value) ? 0 : -1; },
       "s: Type out of range, (-1)"},
      {[&] { return writeCounts("s", 1, 0, {1}, window({0}), window({0xFFFFFFFF}), value); },
       "s: Invalid range value, (-1)"},
  };
  for (const auto& c : cases) {
    // Emptied before each request, so the comparison below covers exactly what that request
    // logged.
    torva::testing::writeFile(dir.file("messages"), "");
    EXPECT_EQ(c.request(), -1) << c.line;
    EXPECT_EQ(torva::testing::readFile(dir.file("messages")), std::string("4\t4\t") + c.line + "\n");
  }
  // The flag is global, so it is cleared again for the tests that follow.
  sasLoggerConnected = false;
  ::unsetenv("TORVA_MSGLOG");
}

TEST_F(Spectra, MemoryTracesFollowEveryBlock) {
  sasDebugLevel = SAS_DEBUG_MEMORY;
  testing::internal::CaptureStdout();
  ASSERT_EQ(create("t", {10}, 0, SAS_TYPE_U8), 0);
  ASSERT_EQ(sasWriteString("t", 0, 1, "note"), 0);
  ASSERT_EQ(sasDeleteSpectrum("t"), 0);
  // Capture ends and tracing is switched off before the assertions, so a failure among them leaves
  // neither active.
  std::string out = testing::internal::GetCapturedStdout();
  sasDebugLevel = 0;
  std::size_t at = 0;
  // Each search starts where the last match was found, so the lines must appear in this order.
  // Texts ending in an address are given up to that point, as addresses vary. The sizes agree on
  // 256 bytes a block: 2 header blocks give 512, 4 string blocks 1024.
  for (const char* line : {"SpectrumServer: getting 2 header blocks\n", "SpectrumServer: found 512 free header bytes at ",
                           "writeEmptySlot: found a space for t at index 0, block 0\n", "memAllocMem: spectrum t, base 0x",
                           "SpectrumServer: getting 4 strings blocks\n",
                           "SpectrumServer: found 1024 free strings bytes at ", "memFreeMem: spectrum t, addr 0x",
                           "SpectrumServer: freeing 4 strings blocks at 0x", "SpectrumServer: freeing 2 header blocks at 0x"}) {
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << out;
  }
  // An address must not carry its prefix twice.
  EXPECT_EQ(out.find("0x0x"), std::string::npos) << out;
}

TEST_F(Spectra, DeleteFreesTheNameAndItsDirectorySlot) {
  ASSERT_EQ(create("gone", {16}, 0, SAS_TYPE_U8), 0);
  // 16 one-byte counts take up 256 bytes in the directory.
  EXPECT_EQ(sasFindDirectorySlot("gone"), 256);
  ASSERT_EQ(sasDeleteSpectrum("gone"), 0);
  EXPECT_EQ(sasLookupSpectrum("gone"), nullptr);
  EXPECT_EQ(sasErrorText(), "sasGetSpectrum - Cannot find spectrum: gone");
  EXPECT_EQ(sasFindDirectorySlot("gone"), 0);
  // A second delete is refused with the spectrum error, not treated as already done.
  EXPECT_EQ(sasDeleteSpectrum("gone"), -1);
  EXPECT_EQ(sasErrorCode(), SAS_E_SPECTRUM);
}

}  // namespace
