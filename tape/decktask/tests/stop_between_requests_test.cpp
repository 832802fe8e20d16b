#include "stop_between_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "torva/testing.h"

namespace tape {
namespace {

constexpr int kStopNoted = 7;

// The exit code of a child that installs the handler and then runs body.
template <class Body>
int childExit(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    stop_between_requests();
    body();
    ::_exit(stop_asked() ? kStopNoted : 9);
  }
  return torva::testing::waitForChild(pid);
}

TEST(StopBetweenRequests, AStopWaitsForTheRequestInHandOrAFileOpenAndOtherwiseEndsTheTaskAtOnce) {
  EXPECT_EQ(childExit([] { ::raise(SIGTERM); }), 0) << "no request in hand: the task ends at once";
  EXPECT_EQ(childExit([] {
              request_in_hand busy;
              ::raise(SIGTERM);
              // Still here: the write in hand would go on to its end.
            }),
            kStopNoted);
  EXPECT_EQ(childExit([] {
              {
                request_in_hand busy;
                file_may_be_open(true);
              }
              ::raise(SIGTERM);
              // Still here: the task would end the file first.
            }),
            kStopNoted);
  EXPECT_EQ(childExit([] {
              file_may_be_open(true);
              file_may_be_open(false);
              ::raise(SIGTERM);
            }),
            0)
      << "the file closed: the task ends at once";
}

}  // namespace
}  // namespace tape
