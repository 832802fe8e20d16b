#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "torva/testing.h"

namespace {

namespace fs = std::filesystem;
using torva::testing::ChildProcess;
using torva::testing::TempDir;

constexpr std::size_t kBlock = 16384;

// A block whose record r carries name bytes (low nibble of byte 0, value at
// bytes 2-3) and words first, first + 1, ...
struct RecordSpec {
  unsigned char byte0;
  std::int16_t value;
  std::int16_t first;
};

std::string block(const std::vector<RecordSpec>& records) {
  std::string b(kBlock, '\0');
  for (int i = 0; i < 24; ++i) b[i] = static_cast<char>(0xA0 + i);  // never interpreted
  for (std::size_t r = 0; r < 8; ++r) {
    RecordSpec s = r < records.size() ? records[r] : RecordSpec{0, static_cast<std::int16_t>(100 + r), 0};
    std::size_t at = 24 + r * 2044;
    b[at] = static_cast<char>(s.byte0);
    b[at + 2] = static_cast<char>(s.value & 0xFF);
    b[at + 3] = static_cast<char>((s.value >> 8) & 0xFF);
    for (std::size_t w = 0; w < 1020; ++w) {
      auto v = static_cast<std::uint16_t>(s.first + static_cast<std::int16_t>(w));
      b[at + 4 + 2 * w] = static_cast<char>(v & 0xFF);
      b[at + 5 + 2 * w] = static_cast<char>(v >> 8);
    }
  }
  return b;
}

std::string numbers(std::int16_t first) {
  std::string s;
  for (int w = 0; w < 1020; ++w) s += std::to_string(static_cast<std::int16_t>(first + w)) + "\n";
  return s;
}

struct Outcome {
  int code;
  std::string out, err;
};

Outcome blockdump(const std::vector<std::string>& args) {
  ChildProcess p;
  p.start(torva::testing::binPath("blockdump"), args);
  int code = p.wait();
  return {code, p.out(), p.err()};
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Blockdump, GoldenBlockGivesExactNamesAndContents) {
  TempDir tmp;
  std::string src = tmp.file("run.dat");
  // byte 0 0xF3 keeps only its low nibble; -1 (0xFFFF) words come out as -1.
  torva::testing::writeFile(src, block({{0xF3, 7, -3}, {0x02, -2, 32767}, {0x1A, 300, 0}}));
  Outcome r = blockdump({src, tmp.file("out")});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Stopping after 8 data blocks\n");
  auto files = filesIn(tmp.file("out"));
  EXPECT_EQ(files, (std::vector<std::string>{"-2_2.txt", "103_0.txt", "104_0.txt", "105_0.txt",
                                             "106_0.txt", "107_0.txt", "300_10.txt", "7_3.txt"}));
  EXPECT_EQ(torva::testing::readFile(tmp.file("out/7_3.txt")), numbers(-3));
  std::string wrapped = torva::testing::readFile(tmp.file("out/-2_2.txt"));
  EXPECT_EQ(wrapped.substr(0, 13), "32767\n-32768\n");
}

TEST(Blockdump, CountsCollisionsAndEmptySources) {
  struct Case {
    std::string name;
    std::string source;
    std::string out;
    std::size_t files;
  } cases[] = {
      {"empty file", "", "Stopping after 0 data blocks\n", 0},
      {"two blocks", block({}) + block({}), "Stopping after 16 data blocks\n", 8},
      {"colliding names: later record replaces", block({{1, 5, 10}, {1, 5, 20}}),
       "Stopping after 8 data blocks\n", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    torva::testing::writeFile(tmp.file("src"), c.source);
    Outcome r = blockdump({tmp.file("src"), tmp.file("out")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(filesIn(tmp.file("out")).size(), c.files);
  }
  TempDir tmp;
  torva::testing::writeFile(tmp.file("src"), block({{1, 5, 10}, {1, 5, 20}}));
  blockdump({tmp.file("src"), tmp.file("out")});
  EXPECT_EQ(torva::testing::readFile(tmp.file("out/5_1.txt")), numbers(20));
}

TEST(Blockdump, ErrorsExitWith16) {
  TempDir tmp;
  torva::testing::writeFile(tmp.file("src"), block({}));
  fs::create_directory(tmp.file("exists"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, "usage: " + torva::testing::binPath("blockdump") + " source_file  destination_directory\n"},
      {{tmp.file("src")}, "usage: " + torva::testing::binPath("blockdump") + " source_file  destination_directory\n"},
      {{tmp.file("src"), tmp.file("a"), tmp.file("b")},
       "usage: " + torva::testing::binPath("blockdump") + " source_file  destination_directory\n"},
      {{tmp.file("missing"), tmp.file("d1")},
       torva::testing::binPath("blockdump") + ": cannot open " + tmp.file("missing") + "\n"},
      {{tmp.file("src"), tmp.file("exists")},
       torva::testing::binPath("blockdump") + ": cannot create " + tmp.file("exists") + "\n"},
  };
  for (const auto& c : cases) {
    Outcome r = blockdump(c.args);
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(fs::is_empty(tmp.file("exists"))) << "nothing written into an existing directory";
  EXPECT_FALSE(fs::exists(tmp.file("d1")));
}

// A source that is no regular file is refused before the directory is made
// (a rerun with the right source must not fail on the directory), and a
// FIFO without a writer does not hold the tool up.
TEST(Blockdump, ASourceThatIsNoRegularFileIsRefusedBeforeAnythingIsMade) {
  TempDir tmp;
  fs::create_directory(tmp.file("folder"));
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0) << std::strerror(errno);
  for (const char* name : {"folder", "fifo"}) {
    SCOPED_TRACE(name);
    Outcome r = blockdump({tmp.file(name), tmp.file("out")});
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.out, torva::testing::binPath("blockdump") + ": cannot open " + tmp.file(name) +
                         ": not a regular file\n");
    EXPECT_FALSE(fs::exists(tmp.file("out")));
  }
}

// A record file the disc does not take whole (here: a file size limit below
// one record) stops the run with the record's name and the reason.
TEST(Blockdump, RecordThatCannotBeWrittenIsAnErrorWithItsReason) {
  TempDir tmp;
  torva::testing::writeFile(tmp.file("src"), block({{3, 7, 0}}));
  const std::string program = torva::testing::binPath("blockdump");
  ChildProcess p;
  // The limit is set in a shell that ignores SIGXFSZ, so writes past it fail
  // with EFBIG instead of killing the tool.
  p.start("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", program, tmp.file("src"),
                      tmp.file("out")});
  EXPECT_EQ(p.wait(), 16);
  EXPECT_EQ(p.out(), program + ": cannot create " + tmp.file("out") + "\n");
  EXPECT_EQ(p.err(), program + ": 7_3.txt: " + std::strerror(EFBIG) + "\n");
}

// A file still being recorded ends inside a block: only whole records are
// written, with a warning, and the run still succeeds.
TEST(Blockdump, SourceEndingInsideABlockWritesOnlyWholeRecords) {
  std::string full = block({}) + block({{0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
  struct Case {
    std::size_t length;
    int records;
  } cases[] = {
      {kBlock + 10, 8},                      // inside the second header
      {kBlock + 24 + 2 * 2044 + 100, 10},    // inside the third record
      {2 * kBlock - 3, 16},                  // inside the trailer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TempDir tmp;
    torva::testing::writeFile(tmp.file("src"), full.substr(0, c.length));
    Outcome r = blockdump({tmp.file("src"), tmp.file("out")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Stopping after " + std::to_string(c.records) + " data blocks\n");
    EXPECT_NE(r.err.find("ends inside a block after " + std::to_string(c.records) + " records"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
