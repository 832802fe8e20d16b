// The reader side of the spectrum directory, against directory entries
// written here as the spectrum server writes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shmlib.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace {

// The library maps the directory's NetVars once for the life of the
// process, as a readout program does, so the tests share one namespace and
// broker, each with a slot and name of its own: run as one program, in any
// order, each still finds what it listed.
class SpecMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ns_ = std::make_unique<torva::testing::ScopedNamespace>();
    broker_ = std::make_unique<torva::testing::Broker>();
  }
  static void TearDownTestSuite() {
    broker_.reset();
    ns_->clearObjectsThisProgramKeeps();
    ns_.reset();
  }

  // A spectrum listed in directory block 0, slot `slot`, with `size` bytes.
  void list(const char* name, int slot, int size) {
    ASSERT_EQ(assignNetInt("MemSASBlock", 0, 1, 0), 0);
    ASSERT_EQ(assignNetString("MemSASNames0", slot, 1, name), 0);
    ASSERT_EQ(assignNetInt("MemSASBases0", slot, 1, size), 0);
  }

  static inline std::unique_ptr<torva::testing::ScopedNamespace> ns_;
  static inline std::unique_ptr<torva::testing::Broker> broker_;
};

// A listed spectrum whose counts are gone: the line names the real cause.
TEST_F(SpecMemoryTest, MappingThatIsGoneIsReportedWithItsCause) {
  list("ghost", 0, 4096);
  EXPECT_EQ(sasGetSpecLen("ghost"), 4096);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sasGetSpecMem("ghost"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "OpenFileMapping failed 2 in memGetMem for ghost.: No such file or directory\n");
}

// Releasing an address that is not a mapping: the line names that cause, not
// whatever an earlier call left in errno.
TEST_F(SpecMemoryTest, BadReleaseIsReportedWithItsCause) {
  bool existed = false;
  std::error_code ec;
  auto counts = torva::SharedMemory::create("real", 4096, existed, ec);
  ASSERT_TRUE(counts) << ec.message();
  list("real", 1, 4096);
  int notMapped = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sasReleaseSpecMem("real", &notMapped), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "UnmapViewOfFile failed 22 in sasReleaseSpecMem for real.: Invalid argument\n");
}

TEST_F(SpecMemoryTest, ReleasedSlotAndUnknownName) {
  list("released", 3, 0);
  EXPECT_EQ(sasGetSpecLen("released"), 0);
  EXPECT_EQ(sasGetSpecMem("released"), nullptr);
  int never = 0;
  EXPECT_EQ(sasReleaseSpecMem("unknown", &never), -1);
  EXPECT_EQ(sasGetSpecLen("unknown"), -1);
}

}  // namespace
