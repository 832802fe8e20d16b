#include "stop_between_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "torva/testing.h"

namespace tape {
namespace {

constexpr int kFinishedTheRequest = 7;

// The exit code of a child that installs the handler and then runs body.
template <class Body>
int childExit(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    stop_between_requests();
    body();
    ::_exit(stop_asked() ? kFinishedTheRequest : 9);
  }
  return torva::testing::waitForChild(pid);
}

TEST(StopBetweenRequests, AStopWaitsForTheRequestInHandAndOtherwiseEndsTheTaskAtOnce) {
  EXPECT_EQ(childExit([] { ::raise(SIGTERM); }), 0) << "no request in hand: the task ends at once";
  EXPECT_EQ(childExit([] {
              request_in_hand busy;
              ::raise(SIGTERM);
              // Still here: the write in hand would go on to its end.
            }),
            kFinishedTheRequest);
}

}  // namespace
}  // namespace tape
