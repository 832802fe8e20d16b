// Claims of the tape server: each is a capability of its own, and each can
// be given back.
#include <set>

#include "recorder.h"

namespace tape::testing {
namespace {

class Claims : public Recorder {};

// Thirty claims take far less than the thirty seconds they would need to
// fall into different seconds; still no two clients get one capability,
// freeing one frees that claim alone, and a freed capability is not issued
// again (its former holder could act as the new client).
TEST_F(Claims, ClaimsWithinOneSecondGetCapabilitiesOfTheirOwn) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  std::set<Capability> issued{cap};
  std::vector<Capability> claims(30);
  for (Capability& c : claims) {
    ASSERT_EQ(client->claim(c), 0);
    EXPECT_TRUE(issued.insert(c).second) << "a capability issued twice";
  }
  for (const Capability& c : claims) {
    EXPECT_EQ(client->free(c), 0);
    EXPECT_EQ(client->free(c), 8) << "freed, the capability is known no more";
  }
  int state = 0;
  EXPECT_EQ(client->inquireState(cap, state), 0);
  Capability next{};
  ASSERT_EQ(client->claim(next), 0);
  EXPECT_TRUE(issued.insert(next).second) << "a freed capability issued again";
}

// While the server runs, the claim under which a drive records is kept (its
// blocks still flow), and one that holds no drive is freed: nothing flows
// for it. Departs from the rule that every free waits for the server to halt.
TEST_F(Claims, AClaimWithoutADriveIsFreedWhileTheServerRuns) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  ASSERT_NO_FATAL_FAILURE(openFiles({1}, "VOL", "RUN"));
  ASSERT_EQ(client->associate(cap, 1, {{1}}), 0);
  ASSERT_EQ(client->setState(cap, 2), 0);
  Capability idle{};
  ASSERT_EQ(client->claim(idle), 0);
  struct Case {
    const char* claim;
    const Capability& capability;
    int status;
  } cases[] = {{"holding the recording drive", cap, 13}, {"holding no drive", idle, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claim);
    EXPECT_EQ(client->free(c.capability), c.status);
  }
  // The recording goes on under its claim.
  RawLink sender(tcpPort());
  ASSERT_TRUE(sender.send(RawLink::senderBlock(1, 0, 1, true)));
  EXPECT_EQ(sender.ack(), 0);
  awaitStreamBlocks(1, 1);
  int state = 0;
  EXPECT_EQ(client->inquireState(cap, state), 0);
  EXPECT_EQ(state, 2);
}

}  // namespace
}  // namespace tape::testing
