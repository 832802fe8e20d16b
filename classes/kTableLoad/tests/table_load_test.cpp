// kTableLoad against the recording vxi: the computed tables, table files,
// the read-back check and the hand-over at a database rebuild.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "torva/library.h"
#include "torva/testing.h"

namespace torva::classes::testing {
namespace {

// These two repeat the class's own values, so a changed table size or offset there shows up as a
// failed bus-call expectation here.
constexpr int kWords = 8192;
constexpr int kTableOffset = 0x4000;

// Set only by buildTables and never cleared, because supTableInit cannot be undone within a
// process.
bool tablesBuilt = false;

// Calls supTableInit through the loaded library, whose tables are the ones the registers use. A
// failed ASSERT leaves only this helper: the calling test goes on, with tablesBuilt still false.
void buildTables() {
  std::string error;
  void* library = loadClassLibrary("kTableLoad", error);
  ASSERT_NE(library, nullptr) << error;
  auto init = reinterpret_cast<int (*)()>(librarySymbol(library, "supTableInit"));
  ASSERT_NE(init, nullptr);
  EXPECT_NE(init(), 0);
  EXPECT_NE(init(), 0);  // later calls change nothing
  tablesBuilt = true;
}

// Copies the words as they lie in memory, which gives the machine's byte order that readTableFile
// expects. The extra bytes follow the last word, and the path is returned so that a call can stand
// inside a case table.
std::string wordsFile(const std::string& path, const std::vector<uint16_t>& words,
                      std::size_t extraBytes = 0) {
  std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 2);
  bytes.append(extraBytes, '\x55');
  torva::testing::writeFile(path, bytes);
  return path;
}

// Every value fits the 4 bits the module keeps, so the pattern survives the read-back check. It
// starts 3, 10, 1, 8 and runs through all 16 values before repeating, so words shifted by one
// place would not match.
std::vector<uint16_t> patternWords(std::size_t count) {
  std::vector<uint16_t> words(count);
  for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>((i * 7 + 3) % 16);
  return words;
}

// Gives each test a reset fake bus and a temporary directory as TORVABASE. The computed tables are
// not reset between tests: once built, they stay built for the rest of the process.
class TableLoad : public ::testing::Test {
 protected:
  // Table files lie in the base directory, as those a client names must.
  void SetUp() override {
    fakeBus().reset();
    ::setenv("TORVABASE", dir.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TORVABASE"); }
  FakeBus& bus() { return fakeBus(); }
  // Returns a register that has its attributes but has loaded nothing yet, so its Read gives
  // "None". The check is an EXPECT because gtest's fatal assertions need a function returning
  // void.
  Register reg(const std::string& attributes) {
    Register r(classLibrary("kTableLoad"));
    EXPECT_EQ(r.wtAttr(attributes), 0) << attributes;
    return r;
  }
  // The words the last block write put into the slot's table memory.
  const std::vector<uint32_t>& loaded(int slot) {
    return bus().blocks[{Space::memory, slot, kTableOffset}];
  }
  // The bus calls of one complete transfer, in order. Tests compare them with the whole call list,
  // so an additional access or a missing read-back fails too.
  std::vector<BusCall> writeAndReadBack(int slot) {
    return {{"vxiWriteBlock", slot, 0, kTableOffset, 16, kWords},
            {"vxiReadBlock", slot, 0, kTableOffset, 16, kWords}};
  }
  torva::testing::TempDir dir;
};

// Runs first: a process that has not called supTableInit loads zeros.
TEST_F(TableLoad, ComputedTablesAreZerosUntilBuilt) {
  // Declaration order puts this test first, but a shuffled or repeated run can reach it after
  // buildTables, when zeros can no longer be expected.
  if (tablesBuilt) GTEST_SKIP() << "the tables were built earlier in this process";
  Register r = reg("-s4 -iSimple");
  EXPECT_EQ(r.write("Ignore-Opposite-Corner"), 0);
  EXPECT_EQ(bus().calls, writeAndReadBack(4));
  EXPECT_EQ(loaded(4), std::vector<uint32_t>(kWords, 0));
  // The load counts as verified even though the table is all zeros, since the check compares the
  // module with the table in memory and not with the rule behind its name.
  EXPECT_EQ(r.read(), "Ignore-Opposite-Corner");
}

TEST_F(TableLoad, ComputedTablesHoldTheirCodes) {
  buildTables();
  struct Row {
    const char* table;
    unsigned index;
    uint32_t code;
  };
  // The last rows mix bit 12 with others. 0x1130 gives 14 because bit 8 tolerates 0x30 and bit 12
  // objects to nothing; 0x11FF gives 11 because bit 8 does not tolerate 0xCF, whatever bit 12
  // allows. 0x1100 has no low-group bit, so it falls back to the simple code 6.
  const Row rows[] = {
      {"Simple", 0x0000, 0},          {"Simple", 0x0100, 6},
      {"Simple", 0x1F00, 6},          {"Simple", 0x0001, 9},
      {"Simple", 0x0080, 9},          {"Simple", 0x1FFF, 11},
      // Exactly one of bits 8-12 alone is 6; two or more alone are 3.
      {"Exactly-One-Ge", 0x0000, 0},  {"Exactly-One-Ge", 0x0100, 6},
      {"Exactly-One-Ge", 0x0800, 6},  {"Exactly-One-Ge", 0x1000, 6},
      {"Exactly-One-Ge", 0x0300, 3},  {"Exactly-One-Ge", 0x1F00, 3},
      {"Exactly-One-Ge", 0x0040, 9},  {"Exactly-One-Ge", 0x1001, 11},
      // Bit 8 tolerates 0x30, bit 9 0xC0, bit 10 0x03, bit 11 0x0C, bit 12 all.
      {"Ignore-Opposite-Corner", 0x0000, 0}, {"Ignore-Opposite-Corner", 0x0110, 14},
      {"Ignore-Opposite-Corner", 0x0101, 11}, {"Ignore-Opposite-Corner", 0x0310, 11},
      {"Ignore-Opposite-Corner", 0x1001, 14}, {"Ignore-Opposite-Corner", 0x1100, 6},
      {"Ignore-Opposite-Corner", 0x02C0, 14}, {"Ignore-Opposite-Corner", 0x0403, 14},
      {"Ignore-Opposite-Corner", 0x080C, 14}, {"Ignore-Opposite-Corner", 0x040C, 11},
      {"Ignore-Opposite-Corner", 0x1130, 14}, {"Ignore-Opposite-Corner", 0x11FF, 11},
      {"Ignore-Opposite-Corner", 0x00FF, 9},
  };
  Register r = reg("-s2");
  for (const Row& row : rows) {
    ASSERT_EQ(r.write(row.table), 0) << row.table;
    // Stops the test before the next line could index past the end of a shorter block.
    ASSERT_EQ(loaded(2).size(), static_cast<std::size_t>(kWords));
    EXPECT_EQ(loaded(2)[row.index], row.code) << row.table << " at 0x" << std::hex << row.index;
  }
}

TEST_F(TableLoad, TwoCharactersChooseAComputedTable) {
  buildTables();
  struct Case {
    const char* text;
    const char* shown;
    uint32_t codeAt0x300;  // tells the three tables apart
  };
  // Only the first two characters are compared, so the rest of the text may be anything. Read then
  // answers with the table's full name, not with the text written.
  const Case cases[] = {
      {"Si", "Simple", 6},
      {"Simple table, the default", "Simple", 6},
      {"Ex", "Exactly-One-Ge", 3},
      {"Ig", "Ignore-Opposite-Corner", 6},
  };
  for (const Case& c : cases) {
    Register r = reg("-s7");
    EXPECT_EQ(r.write(c.text), 0) << c.text;
    EXPECT_EQ(r.read(), c.shown) << c.text;
    EXPECT_EQ(loaded(7)[0x300], c.codeAt0x300) << c.text;
  }
}

TEST_F(TableLoad, TableFilesAreLoadedWhole) {
  auto words = patternWords(kWords);
  std::string exact = wordsFile(dir.file("exact.tab"), words);
  std::string longer = wordsFile(dir.file("longer.tab"), words, 100);
  for (const std::string& path : {exact, longer}) {
    Register r = reg("-s3");
    // Without this the second pass would also find the calls of the first, and the comparison with
    // a single transfer would fail.
    bus().calls.clear();
    EXPECT_EQ(r.write(path), 0) << path;
    EXPECT_EQ(bus().calls, writeAndReadBack(3));
    EXPECT_EQ(loaded(3), std::vector<uint32_t>(words.begin(), words.end()));
    EXPECT_EQ(r.read(), path);  // the file name as written
  }
}

// A register table names its file as the original installation had it;
// here the file lies under the base directory.
TEST_F(TableLoad, TableFilesOfTheInstallationAreFoundUnderTheBase) {
  auto words = patternWords(kWords);
  std::filesystem::create_directories(dir.file("tables"));
  wordsFile(dir.file("tables/corner.tab"), words);
  Register r = reg("-s3");
  EXPECT_EQ(r.write("/TORVA/tables/corner.tab"), 0);
  EXPECT_EQ(loaded(3), std::vector<uint32_t>(words.begin(), words.end()));
  // Read gives the text as the client wrote it, because the record keeps that text and not the
  // path under the base directory where the file was found.
  EXPECT_EQ(r.read(), "/TORVA/tables/corner.tab");
}

// Each case first loads a good file, so that Read has a verified name to fall back on. Four of the
// files are refused before any bus access; high.tab is written and fails only in the comparison.
TEST_F(TableLoad, BadTableFilesNeverReachTheModule) {
  auto words = patternWords(kWords);
  std::string good = wordsFile(dir.file("good.tab"), words);
  struct Case {
    std::string path;
    std::string output;
  };
  auto high = words;
  // Word 100 of the pattern is already 0xF (703 % 16), so the new value differs from it only in
  // bit 4, which the read-back loses. The message shows the expected word unmasked, hence 1f
  // against f.
  high[100] = 0x1F;  // the module keeps 4 bits: it reads back 0xF
  auto unusable = [](const std::string& path, const std::string& why) {
    return "Error in class kTableLoad reading table file " + path + ": " + why + "\n";
  };
  const std::string missing = dir.file("missing.tab");
  // 8191 words and one byte make 16383 bytes, one short of a full table, so this tests the exact
  // limit.
  const std::string shortFile = wordsFile(dir.file("short.tab"), patternWords(kWords - 1), 1);
  const std::string empty = wordsFile(dir.file("empty.tab"), {});
  const Case cases[] = {
      {missing, unusable(missing, "No such file or directory")},
      {shortFile, unusable(shortFile, "it holds fewer than 8192 words")},
      {empty, unusable(empty, "it holds fewer than 8192 words")},
      {dir.path(), unusable(dir.path(), "a directory, not a regular file")},
      {wordsFile(dir.file("high.tab"), high),
       "Error in class kTableLoad comparing data at word 100 - expected 1f  received f\n"},
  };
  for (const Case& c : cases) {
    Register r = reg("-s5");
    ASSERT_EQ(r.write(good), 0);
    // Drops the calls of the good load, so that an empty list below means the bad file caused
    // none.
    bus().calls.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(r.write(c.path), -1) << c.path;
    // The printed line is the message alone; the text and slot that a failed transfer hands to
    // logAndPrint beside it do not appear on standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.path;
    // A file that cannot be used never reaches the module.
    if (c.output.find("reading table file") != std::string::npos) {
      EXPECT_TRUE(bus().calls.empty()) << c.path;
    }
    // Read still names what the module was last seen to hold.
    EXPECT_EQ(r.read(), good) << c.path;
  }
}

TEST_F(TableLoad, ModuleFailuresAreReported) {
  Register r = reg("-s6 -iSimple");
  // The block write is the first access to this address, so transfer returns there and the message
  // about reading never appears. Init without a previous register takes the same path as Write,
  // hence the same line twice.
  bus().failing.insert({Space::memory, 6, kTableOffset});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(r.write("Simple"), -1);
  EXPECT_EQ(r.init(), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error in class kTableLoad writing to module\n"
            "Error in class kTableLoad writing to module\n");
  EXPECT_EQ(r.read(), "None");  // nothing was ever verified
}

TEST_F(TableLoad, AttributeOptions) {
  struct Case {
    const char* text;
    int result;
    const char* shown;  // RdAttr of a record first given "-s1 -iEx"
  };
  // A bad option makes the result -1 but neither ends the scan nor undoes other options:
  // "-iWhatever -s3" fails and still sets slot 3. "None" has a name but is no loadable table, and
  // "S" is refused because a name needs two characters. Option letters may be upper case, and a
  // space or "=" may stand before the value.
  const Case cases[] = {
      {"-s12 -iSimple", 0, "-s12 -iSimple"},
      {"-s 4 -i Ig", 0, "-s4 -iIgnore-Opposite-Corner"},
      {"-S=5 -IFile", 0, "-s5 -iFile"},
      {"-s13", -1, "-s1 -iExactly-One-Ge"},
      {"-s-1", -1, "-s1 -iExactly-One-Ge"},
      {"-iNone", -1, "-s1 -iExactly-One-Ge"},
      {"-iWhatever -s3", -1, "-s3 -iExactly-One-Ge"},
      {"-iS", -1, "-s1 -iExactly-One-Ge"},
      // Other letters are passed over.
      {"-x7 -o0x30 -s2", 0, "-s2 -iExactly-One-Ge"},
  };
  for (const Case& c : cases) {
    Register r = reg("-s1 -iEx");
    EXPECT_EQ(r.wtAttr(c.text), c.result) << c.text;
    EXPECT_EQ(r.rdAttr(), c.shown) << c.text;
  }
}

TEST_F(TableLoad, InitLoadsTheInitialTableUnlessThePreviousRegisterDid) {
  buildTables();
  std::string file = wordsFile(dir.file("corner.tab"), patternWords(kWords));
  struct Case {
    const char* previous;
    bool previousLoads;  // Init of the previous register succeeds
    const char* next;
    bool writes;
  };
  // In order: same slot and initial table, another slot, another initial table, and a previous
  // register that never loaded anything. Only the first may skip the transfer; the last must write
  // although its attributes match, because nothing was verified.
  const Case cases[] = {
      {"-s3 -iIg", true, "-s3 -iIg", false},
      {"-s3 -iIg", true, "-s4 -iIg", true},
      {"-s3 -iIg", true, "-s3 -iSi", true},
      {"-s3 -iIg", false, "-s3 -iIg", true},
  };
  for (const Case& c : cases) {
    Register previous = reg(c.previous);
    if (c.previousLoads) {
      ASSERT_EQ(previous.init(), 0);
    }
    Register next = reg(c.next);
    // The previous register's Init has used the bus as well; only the calls of the next one are to
    // be judged.
    bus().calls.clear();
    EXPECT_EQ(next.init(&previous), 0) << c.previous << " -> " << c.next;
    EXPECT_EQ(!bus().calls.empty(), c.writes) << c.previous << " -> " << c.next;
  }
  // A file table handed over keeps its name.
  Register previous = reg("-s3 -iIg");
  // The file replaces the initial table in the module, but the hand-over compares only slot and
  // initial table. The next register therefore takes over the file's contents and name instead of
  // loading its own initial table.
  ASSERT_EQ(previous.write(file), 0);
  Register next = reg("-s3 -iIg");
  bus().calls.clear();
  EXPECT_EQ(next.init(&previous), 0);
  EXPECT_TRUE(bus().calls.empty());
  EXPECT_EQ(next.read(), file);
}

// Init passes the table's name to load as if a client had written it, and "File" selects no
// computed table, so it is opened as a relative file name.
TEST_F(TableLoad, InitialFileTableIsTheFileNamedFile) {
  // getcwd ends the path with a null character inside this buffer, so the way back must use
  // c_str(), not the string's full 4096 characters.
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto words = patternWords(kWords);
  wordsFile("File", words);
  Register r = reg("-s9 -iFile");
  // Init has to run while the temporary directory is current. Its result is checked only after the
  // change back, so that the process has left that directory before the fixture ends.
  int result = r.init();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(loaded(9), std::vector<uint32_t>(words.begin(), words.end()));
  EXPECT_EQ(r.read(), "File");
}

}  // namespace
}  // namespace torva::classes::testing
