// Labelled files on the three kinds of tape unit, written through the tape
// server as its clients write them: their labels count them on the volume
// across mounts and allocations, and a labelled file goes behind the
// unlabelled files appended before it.
#include <signal.h>

#include "recorder.h"
#include "torva/xferlib.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

// Client c has drive c, of the kind TYPES[c - 1], on an image of its own.
const char* const TYPES[] = {"scsitape", "dlt", "exabyte"};
constexpr int DRIVES = 3;

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// An image as its items, blank-separated: labels as "VOL1:<volume>",
// "HDR1:<file>:<number>", "EOF1:<file>:<number>", "HDR2", "EOF2"; "data"
// for a data record, "|" for a tape mark and "." for the end of the data.
std::string layout(const std::string& image) {
  std::string out;
  for (const std::string& line : listing(image)) {
    std::string item;
    const auto bytes = line.find(" bytes  ");
    if (line.ends_with("tape mark")) {
      item = "|";
    } else if (line.ends_with("end of data")) {
      item = ".";
    } else if (bytes == std::string::npos || line.compare(bytes + 8, 5, "fnv1a") == 0) {
      item = "data";
    } else {
      std::string label = line.substr(bytes + 8);
      label.resize(80, ' ');
      const std::string kind = label.substr(0, 4);
      if (kind == "VOL1")
        item = kind + ":" + trimmed(label.substr(4, 6));
      else if (kind == "HDR1" || kind == "EOF1")
        item = kind + ":" + trimmed(label.substr(4, 17)) + ":" + label.substr(31, 4);
      else
        item = kind;
    }
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

// A labelled file of one data block, and its number, as layout() shows it.
std::string labelledFile(const std::string& name, const char* number) {
  const std::string id = name + ":" + number;
  return "HDR1:" + id + " HDR2 | data | EOF1:" + id + " EOF2 | ";
}

class VolumeLabels : public Recorder {
 protected:
  void TearDown() override { transferTxReset(); }

  std::string volume(int c) const { return "TAPE0" + std::to_string(c); }
  // The image's name in the tape directory, and where it lies.
  static std::string imageName(int c) { return std::string(TYPES[c - 1]) + ".tap"; }
  std::string image(int c) const { return tapes.file(imageName(c)); }
  // What initialising a volume writes: the Exabyte writes no HDR1.
  std::string volumeStart(int c) const {
    return "VOL1:" + volume(c) + (c == 3 ? " | " : " HDR1::0001 | ");
  }

  // The tape server with the three drives, each allocated to its client;
  // the blocks of stream 1 go to every drive.
  void startDrives() {
    std::string devices;
    for (int c = 1; c <= DRIVES; ++c) devices += std::string(TYPES[c - 1]) + " " + imageName(c) + "\n";
    ASSERT_NO_FATAL_FAILURE(start(devices, "tape_block_size 1\n", {{"TORVA_TAPE_DIR", tapes.path()}}));
    for (int c = 1; c <= DRIVES; ++c) {
      std::string got;
      ASSERT_EQ(client->allocate(cap, c, TYPES[c - 1], got), 0) << c;
      awaitState(c, 1);
    }
    ASSERT_EQ(client->associate(cap, 1, {{1}, {2}, {3}}), 0);
    sent = 0;
    ASSERT_EQ(transferInit(("127.0.0.1:" + std::to_string(tcpPort())).c_str()), 0);
  }
  // Empty images, a new volume labelled on each.
  void newVolumes() {
    for (int c = 1; c <= DRIVES; ++c) torva::testing::writeFile(image(c), "");
    ASSERT_NO_FATAL_FAILURE(startDrives());
    for (int c = 1; c <= DRIVES; ++c) {
      ASSERT_EQ(client->initialise(cap, c, volume(c), "TORVA", 2, 0), 0);
      awaitState(c, 1);
    }
  }
  void onEveryDrive(int request(TsClient&, const Capability&, int), int state) {
    for (int c = 1; c <= DRIVES; ++c) {
      ASSERT_EQ(request(*client, cap, c), 0) << c;
      awaitState(c, state);
    }
  }
  void mountAll() {
    for (int c = 1; c <= DRIVES; ++c) {
      ASSERT_EQ(client->mount(cap, c, volume(c)), 0);
      awaitState(c, 3);
    }
  }
  void dismountAll() {
    onEveryDrive([](TsClient& t, const Capability& k, int c) { return t.dismount(k, c); }, 1);
  }
  void closeAll() {
    onEveryDrive([](TsClient& t, const Capability& k, int c) { return t.closeFile(k, c); }, 3);
  }
  // Opens the file on every drive and sends them its blocks, each written
  // by every drive on return (a block is acknowledged once the first drive
  // has written it); an open that is refused fails with the drive's answer.
  void openAndSend(const std::string& file, int mode, int label, int blocks) {
    for (int c = 1; c <= DRIVES; ++c) {
      ASSERT_EQ(client->openFile(cap, c, file, mode, label), 0);
      const DeviceState st = awaitOpenAnswered(c);
      ASSERT_EQ(st.state, 5) << TYPES[c - 1] << " refused " << file << ": " << st.message;
    }
    if (blocks == 0) return;
    ASSERT_EQ(client->setState(cap, 2), 0);
    for (int i = 0; i < blocks; ++i) {
      std::string data = file + " block " + std::to_string(i);
      ASSERT_EQ(transferTxData(data.data(), 1, static_cast<int>(data.size())), 0) << file << " " << i;
    }
    sent += blocks;
    awaitStreamBlocks(1, sent);
    for (int c = 1; c <= DRIVES; ++c) awaitState(c, 5);
    ASSERT_EQ(client->setState(cap, 1), 0);
  }
  void recordFile(const std::string& file, int mode, int label, int blocks) {
    ASSERT_NO_FATAL_FAILURE(openAndSend(file, mode, label, blocks));
    ASSERT_NO_FATAL_FAILURE(closeAll());
  }

  torva::testing::TempDir tapes;
  int sent = 0;  // blocks of stream 1 since the tape server started
};

constexpr int WRITE = 2, ANSI = 2, APPEND_UNLABELLED = 8, NO_LABELS = 8;

// Two files in one mounted session, one after a remount, one after the
// drive was freed and allocated again: each carries its place on the volume.
TEST_F(VolumeLabels, EveryFileCarriesItsPlaceOnTheVolumeAcrossMountsAndAllocations) {
  ASSERT_NO_FATAL_FAILURE(newVolumes());
  ASSERT_NO_FATAL_FAILURE(mountAll());
  ASSERT_NO_FATAL_FAILURE(recordFile("RUN1", WRITE, ANSI, 1));
  ASSERT_NO_FATAL_FAILURE(recordFile("RUN2", WRITE, ANSI, 1));
  ASSERT_NO_FATAL_FAILURE(dismountAll());
  ASSERT_NO_FATAL_FAILURE(mountAll());
  ASSERT_NO_FATAL_FAILURE(recordFile("RUN3", WRITE, ANSI, 1));
  ASSERT_NO_FATAL_FAILURE(dismountAll());
  for (int c = 1; c <= DRIVES; ++c) {
    ASSERT_EQ(client->deallocate(cap, c), 0);
    std::string got;
    ASSERT_EQ(client->allocate(cap, c, TYPES[c - 1], got), 0);
    awaitState(c, 1);
  }
  ASSERT_NO_FATAL_FAILURE(mountAll());
  ASSERT_NO_FATAL_FAILURE(recordFile("RUN4", WRITE, ANSI, 1));
  ASSERT_NO_FATAL_FAILURE(dismountAll());
  for (int c = 1; c <= DRIVES; ++c) {
    EXPECT_EQ(layout(image(c)), volumeStart(c) + labelledFile("RUN1", "0001") + labelledFile("RUN2", "0002") +
                                    labelledFile("RUN3", "0003") + labelledFile("RUN4", "0004") + "| .")
        << TYPES[c - 1];
  }
}

// Unlabelled files appended behind a labelled file, with blocks or none,
// ended or left open by a drive task that was killed, and then a remount:
// the next labelled file goes behind them, numbered after the labelled one,
// and every file before it stays whole and is found by name.
TEST_F(VolumeLabels, ALabelledFileFollowsTheUnlabelledFilesAppendedBeforeIt) {
  struct Case {
    const char* what;
    std::vector<int> unlabelled;  // blocks of each
    bool killed;                  // the drive tasks killed with the last one open
  };
  const Case cases[] = {
      {"one without blocks", {0}, false},
      {"two without blocks", {0, 0}, false},
      {"one of two blocks", {2}, false},
      {"three, the middle one without blocks", {1, 0, 2}, false},
      {"one of two blocks left open by a killed drive task", {2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(newVolumes());
    ASSERT_NO_FATAL_FAILURE(mountAll());
    ASSERT_NO_FATAL_FAILURE(recordFile("FILEA", WRITE, ANSI, 1));
    std::string between;
    for (std::size_t k = 0; k < c.unlabelled.size(); ++k) {
      const int blocks = c.unlabelled[k];
      ASSERT_NO_FATAL_FAILURE(openAndSend("PLAIN", APPEND_UNLABELLED, NO_LABELS, blocks));
      for (int b = 0; b < blocks; ++b) between += "data ";
      between += "| ";
      if (!c.killed || k + 1 < c.unlabelled.size()) {
        ASSERT_NO_FATAL_FAILURE(closeAll());
      }
    }
    if (c.killed) {
      for (int d = 0; d < DRIVES; ++d) ASSERT_EQ(::kill(drivePid(d), SIGKILL), 0);
      for (int cl = 1; cl <= DRIVES; ++cl) awaitState(cl, 16);
      ASSERT_EQ(server.stop(), 0) << server.out();
      transferTxReset();
      ASSERT_NO_FATAL_FAILURE(startDrives());
    } else {
      ASSERT_NO_FATAL_FAILURE(dismountAll());
    }
    ASSERT_NO_FATAL_FAILURE(mountAll());
    ASSERT_NO_FATAL_FAILURE(recordFile("FILEB", WRITE, ANSI, 1));
    for (const char* file : {"FILEA", "FILEB"}) {
      SCOPED_TRACE(file);
      ASSERT_NO_FATAL_FAILURE(openAndSend(file, 1, ANSI, 0));
      ASSERT_NO_FATAL_FAILURE(closeAll());
    }
    ASSERT_NO_FATAL_FAILURE(dismountAll());
    for (int d = 1; d <= DRIVES; ++d) {
      EXPECT_EQ(layout(image(d)), volumeStart(d) + labelledFile("FILEA", "0001") + between +
                                      labelledFile("FILEB", "0002") + "| .")
          << TYPES[d - 1];
    }
    // The next case starts a tape server on the same port.
    ASSERT_EQ(server.stop(), 0) << server.out();
    transferTxReset();
  }
}

}  // namespace
}  // namespace tape::testing
