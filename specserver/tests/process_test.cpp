// The spectrum store and a readout program in separate processes: counts
// written in place by one are read by the other, and nothing of the store
// outlives it in shared memory.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

using torva::testing::binPath;
using torva::testing::ChildProcess;

using TwoProcesses = DirectoryTest;

// Runs the reader to its end and returns what it printed. Each call is a new process, so it can
// know the store only through shared memory. A failed exit is reported with EXPECT because ASSERT
// cannot return from a function with a value.
std::string runReader(const std::vector<std::string>& args) {
  ChildProcess reader;
  reader.start(binPath("sas_reader_probe"), args);
  EXPECT_EQ(reader.wait(), 0) << reader.out() << reader.err();
  return reader.out();
}

TEST_F(TwoProcesses, AReaderFillsCountsInPlaceForTheStore) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(create("spec" + std::to_string(i), {1000}, 0, 4), 0);
  EXPECT_EQ(runReader({"len", "spec63"}), "len 4096\n");  // the 64th, in block 1
  // 1000 counts of 4 bytes need 4000 bytes, and the mapping is 4096 long, so the reader fills 1024
  // words, 24 more than the spectrum has channels.
  EXPECT_EQ(runReader({"fill", "spec63", "7"}), "filled 1024\nrelease 1\n");
  sasWindowValues base = {}, size = {1000}, compression = {};
  uint32_t status = 0;
  // The zero compression words combine no channels: each of the 1000 cells must read 7, not a sum.
  auto* counts = static_cast<const uint32_t*>(sasReadSpectrum("spec63", 1, 0, 1000, base, size, compression, 4, status));
  ASSERT_NE(counts, nullptr);
  EXPECT_TRUE(std::all_of(counts, counts + 1000, [](uint32_t c) { return c == 7; }));
  EXPECT_EQ(runReader({"len", "nosuch"}), "len -1\n");
}

TEST_F(TwoProcesses, ADeleteLeavesAHoldingReadersViewIntact) {
  ASSERT_EQ(create("held", {1000}, 0, 4), 0);
  uint32_t status;
  std::vector<uint32_t> first = {5};
  ASSERT_EQ(sasWriteSpectrum("held", 1, 0, 1, sasWindowValues{}, sasWindowValues{1000}, 4 | 0x100,
                             std::span<uint8_t>(reinterpret_cast<uint8_t*>(first.data()), 4), status),
            0);
  ChildProcess reader;
  reader.start(binPath("sas_reader_probe"), {"hold", "held"});
  // The delete must wait until the reader has its mapping, or the reader could find the spectrum
  // already gone. The signal then lets it look at its view after the delete.
  ASSERT_TRUE(reader.waitForOutput("mapped")) << reader.err();
  ASSERT_EQ(sasDeleteSpectrum("held"), 0);
  reader.signal(SIGUSR1);
  EXPECT_EQ(reader.wait(), 0);
  // The reader's view kept the counts; the directory no longer leads to them.
  EXPECT_EQ(reader.out(), "mapped\nview 5 42\nrelease 0\n");
  // A deleted spectrum gives length 0, whereas a name the directory does not know gives -1.
  EXPECT_EQ(runReader({"len", "held"}), "len 0\n");
}

TEST_F(TwoProcesses, ARestartedStoreIsFoundEmpty) {
  ASSERT_EQ(create("old", {10}, 0, 4), 0);
  ASSERT_EQ(sasInitSpecDirectory(), 0);
  // The result is -1, not the 0 of a delete: initialising again drops the entry itself.
  EXPECT_EQ(runReader({"len", "old"}), "len -1\n");
}

// The spectrum mappings of the namespace that exist now.
std::vector<std::string> spectrumObjects(const torva::testing::ScopedNamespace& ns) {
  std::vector<std::string> found;
  // The namespace can hold other objects too, so only mappings of spectra whose names begin with
  // "probe" are counted.
  for (const auto& object : ns.objects())
    if (object.find(".m.probe") != std::string::npos) found.push_back(object);
  return found;
}

TEST_F(TwoProcesses, NothingOutlivesTheStoreStoppedOrKilled) {
  ChildProcess store;
  store.start(binPath("sas_store_probe"), {"probe", "5"});
  ASSERT_TRUE(store.waitForOutput("ready")) << store.out() << store.err();
  EXPECT_EQ(spectrumObjects(namespace_).size(), 5u);
  EXPECT_EQ(runReader({"len", "probe4"}), "len 4096\n");
  EXPECT_EQ(store.stop(), 0);
  EXPECT_TRUE(spectrumObjects(namespace_).empty());

  ChildProcess killed;
  killed.start(binPath("sas_store_probe"), {"probe", "5"});
  ASSERT_TRUE(killed.waitForOutput("ready"));
  killed.signal(SIGKILL);
  // The killed store must have ended before the next one starts, because a start clears only what
  // belongs to processes no longer running.
  killed.wait();
  ChildProcess next;
  // This store makes no spectra, so a "probe" mapping found after its "ready" could only be left
  // over from the killed one.
  next.start(binPath("sas_store_probe"), {"other", "0"});
  ASSERT_TRUE(next.waitForOutput("ready"));
  EXPECT_TRUE(spectrumObjects(namespace_).empty());
  EXPECT_EQ(runReader({"len", "probe0"}), "len -1\n");
  EXPECT_EQ(next.stop(), 0);
}

}  // namespace
