// ers_example, the client shipped as an example, against a running server.
#include <string>

#include "server_fixture.h"

namespace {

using ExampleClient = ServerTest;

// A write that failed is a failed run, though the read and the listing that
// follow it succeed.
TEST_F(ExampleClient, AFailedWriteFailsTheRun) {
  ASSERT_TRUE(start("a.one ersTestStore\n"));
  struct Case {
    std::string value;
    int code;
    std::string err;
  } cases[] = {
      {"7 V", 0, ""},
      {std::string(ERS_MAX_STRING + 1, 'v'), 1,
       "ParamServer: RPC: Can't encode arguments: a name, text or list in the request is longer than the protocol "
       "carries; nothing was sent"},
  };
  for (const Case& c : cases) {
    torva::testing::ChildProcess example;
    example.start(torva::testing::binPath("ers_example"),
                  {std::to_string(port_), "crate1", "a.one", "ersTestStore", c.value});
    EXPECT_EQ(example.wait(), c.code) << example.out();
    EXPECT_EQ(example.err().rfind(c.err, 0), 0u) << example.err();
  }
}

}  // namespace
