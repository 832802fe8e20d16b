// Counts read and written in another data type than the spectrum's, against
// the real program: the status word flags a count exactly when its value
// does not fit the type it is converted to.
#include <cmath>
#include <string>
#include <vector>

#include "count_elements.h"
#include "server_fixture.h"

namespace {

using OverflowFlags = ServerTest;

constexpr uint32_t kFlagged = 0xFFFFFFFF;

// Flags by value, not by the source's bits as the long-standing conversion
// table did (U8 200 as S16 flagged; float 2^31 as S32 not).
TEST_F(OverflowFlags, ACountIsFlaggedWhenItsValueDoesNotFit) {
  ASSERT_EQ(client_->authorise("tester", sas::kWrite), 0);
  struct Case {
    uint32_t array;    // the spectrum's type
    uint32_t written;  // the type channel 0 is written in
    double value;
    uint32_t writeStatus;
    uint32_t read;          // the type it is read back in
    uint32_t compression;   // 2: channels 0 and 1 read as one cell
    double readBack;
    uint32_t readStatus;
  } cases[] = {
      // Values that fit the type they are read in.
      {sas::kU8, sas::kU8, 200, 0, sas::kS16, 1, 200, 1},
      {sas::kU8, sas::kU8, 200, 0, sas::kS32, 1, 200, 1},
      {sas::kU16, sas::kU16, 40000, 0, sas::kS32, 1, 40000, 1},
      {sas::kU16, sas::kU16, 40000, 0, sas::kS32, 2, 40000, 1},
      {sas::kS16, sas::kS16, -1, 0, sas::kS8, 1, -1, 1},
      {sas::kU32, sas::kU32, 4294967295.0, 0, sas::kFloat, 1, 4294967296.0, 1},
      {sas::kFloat, sas::kFloat, 2147483520.0, 0, sas::kS32, 1, 2147483520.0, 1},
      // Values that do not fit: an integer keeps its low bytes, a float is
      // held to the range.
      {sas::kU8, sas::kU8, 200, 0, sas::kS8, 1, -56, kFlagged},
      {sas::kS32, sas::kS32, -1, 0, sas::kU32, 1, 4294967295.0, kFlagged},
      {sas::kFloat, sas::kFloat, 2147483648.0, 0, sas::kS32, 1, 2147483647.0, kFlagged},
      {sas::kFloat, sas::kFloat, 2147483648.0, 0, sas::kS32, 2, 2147483647.0, kFlagged},
      {sas::kFloat, sas::kFloat, 4294967296.0, 0, sas::kU32, 1, 4294967295.0, kFlagged},
      {sas::kFloat, sas::kFloat, -1, 0, sas::kU16, 1, 0, kFlagged},
      {sas::kFloat, sas::kFloat, NAN, 0, sas::kS32, 1, 0, kFlagged},
      // Float keeps 24 bits: 2^31 - 1 is stored as 2^31, which S32 cannot hold.
      {sas::kFloat, sas::kS32, 2147483647.0, 0, sas::kS32, 1, 2147483647.0, kFlagged},
      {sas::kU8, sas::kS32, -1, kFlagged, sas::kU8, 1, 255, 1},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::string name = "types/" + std::to_string(number++);
    SCOPED_TRACE(name + ": type " + std::to_string(c.array) + " value " + std::to_string(c.value) +
                 " written as type " + std::to_string(c.written) + ", read as type " + std::to_string(c.read));
    ASSERT_EQ(client_->create(name, {0}, {2}, 0, c.array), 0);
    std::vector<uint8_t> bytes(countSize(c.written));
    storeCount(bytes.data(), c.written, c.value);
    uint32_t status = 0;
    ASSERT_EQ(client_->write(name, 1, 0, sas::Window{{0}, {1}}, c.written | sas::kHostOrder, bytes, status), 0);
    EXPECT_EQ(status, c.writeStatus);
    ASSERT_EQ(client_->read(name, 1, 0, 1, sas::Window{{0}, {2}, {c.compression}}, c.read, bytes, status), 0);
    ASSERT_EQ(bytes.size(), countSize(c.read));
    EXPECT_EQ(loadCount(bytes.data(), c.read), c.readBack);
    EXPECT_EQ(status, c.readStatus);
  }
}

}  // namespace
