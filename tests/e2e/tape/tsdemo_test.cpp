// The demo's recording client against a running recorder: a run that fails
// says which volume and file it could not record and gives back everything
// it claimed, so that the next run records.
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "recorder.h"

namespace tape::testing {
namespace {

using namespace std::chrono_literals;

class TsDemo : public Recorder {
 protected:
  struct Run {
    int code;
    std::string out, err;
  };
  // tsdemo sending three blocks, or with more arguments; with interrupt, it is
  // sent SIGTERM once the server runs.
  Run run(const std::vector<std::string>& more = {}, bool interrupt = false) {
    std::vector<std::string> args{std::to_string(port), "3"};
    args.insert(args.end(), more.begin(), more.end());
    torva::testing::ChildProcess p;
    p.start(torva::testing::binPath("tsdemo"), args);
    if (interrupt) {
      EXPECT_TRUE(p.waitForOutput("set state 2 (running)")) << p.out() << p.err();
      p.signal(SIGTERM);
    }
    int code = p.wait(60s);
    return {code, p.out(), p.err()};
  }

  // The claims the capabilities file holds.
  int issuedClaims() {
    std::string table = torva::testing::readFile(config.file("TS_capabilities"));
    int issued = 0;
    for (std::size_t at = 0; at + 8 <= table.size(); at += 8) issued += table.substr(at, 8) != std::string(8, '\0');
    return issued;
  }

  // Nothing of the recorder is held but the fixture's own claim.
  void expectAllReleased() {
    std::vector<DeviceInfo> devices;
    ASSERT_EQ(client->availableDevices(devices), 0);
    for (const DeviceInfo& d : devices) EXPECT_EQ(d.allocated, 0) << d.name;
    std::string table = torva::testing::readFile(config.file("TS_capabilities"));
    const std::string ours(reinterpret_cast<const char*>(cap.data()), cap.size());
    for (std::size_t at = 0; at + 8 <= table.size(); at += 8) {
      std::string entry = table.substr(at, 8);
      EXPECT_TRUE(entry == ours || entry == std::string(8, '\0')) << "capability " << at / 8 << " still issued";
    }
    int state = 0;
    EXPECT_EQ(client->inquireState(cap, state), 0);
    EXPECT_EQ(state, 1) << "the server is left running";
    StreamState stream;
    EXPECT_EQ(client->streamState(cap, 1, stream), 0);
    EXPECT_EQ(stream.associated, 0);
  }

  // tsdemo, recording with "external" in p, is sent SIGINT while a call of it
  // waits for the tape server, which stays stopped until whileStopped returns.
  void interruptWhileTheServerHangs(torva::testing::ChildProcess& p, const std::function<void()>& whileStopped) {
    p.start(torva::testing::binPath("tsdemo"), {std::to_string(port), "3", "external"});
    ASSERT_TRUE(p.waitForOutput("set state 2 (running)")) << p.out() << p.err();
    torva::testing::Paused stopped(server.pid());
    // tsdemo asks the stream's state every 10 ms; its next call waits.
    ASSERT_TRUE(torva::testing::waitUntil([&] { return torva::testing::holdsBack(p.pid(), SIGINT); }));
    p.signal(SIGINT);
    whileStopped();
  }
};

TEST_F(TsDemo, AFailedRunNamesVolumeAndFileAndLeavesTheRecorderToTheNext) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  const std::filesystem::path volume = recordings.file("DEMO");
  Run first = run();
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(std::filesystem::file_size(volume / "RUN1"), 3u * 1024);

  struct Case {
    const char* obstacle;
    std::function<void()> make, remove;
    const char* reason;
  };
  const Case cases[] = {
      {"the file is recorded already (a second run)", [] {},
       [&] { std::filesystem::remove(volume / "RUN1"); }, "File exists"},
      {"the volume's name is taken by a plain file",
       [&] {
         std::filesystem::remove_all(volume);
         torva::testing::writeFile(volume, "");
       },
       [&] { std::filesystem::remove(volume); }, "mount volume DEMO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obstacle);
    c.make();
    Run failed = run();
    ASSERT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("file RUN1 on volume DEMO not recorded"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(c.reason), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("releasing"), std::string::npos) << failed.err;
    expectAllReleased();
    c.remove();
    Run next = run();
    ASSERT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(std::filesystem::file_size(volume / "RUN1"), 3u * 1024);
    // The stream's counts run on from the earlier runs; each run tells its own.
    EXPECT_NE(next.out.find(" 3 blocks, 3072 bytes\n"), std::string::npos) << next.out;
  }
}

TEST_F(TsDemo, AFailureWhileRunningClosesTheFileAndReleasesTheRest) {
  // No data link: once the file is open and the server runs, no block can be
  // sent, and none comes from another sender.
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n", {}, 0));
  struct Case {
    std::vector<std::string> args;
    bool interrupt;
    const char* reason;
  } cases[] = {
      {{}, false, "RUN1 on volume DEMO cut short: sending block 0 to the data link"},
      {{"external"}, true, "RUN1 on volume DEMO cut short: stopped by a signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Run failed = run(c.args, c.interrupt);
    ASSERT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find(c.reason), std::string::npos) << failed.err;
    // The file the run made stays, closed: the next run would fail on it.
    EXPECT_NE(failed.err.find("RUN1 stays on volume DEMO, closed with 0 of 3 blocks"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("releasing"), std::string::npos) << failed.err;
    expectAllReleased();
    EXPECT_EQ(std::filesystem::file_size(recordings.file("DEMO/RUN1")), 0u);
    std::filesystem::remove(recordings.file("DEMO/RUN1"));
  }
}

// A signal while tsdemo waits for a tape server that does not answer (here
// stopped): the RPC library holds the signal back for the call's whole 30 s,
// but tsdemo takes it between short tries, so the run ends while the server
// is still stopped; what it holds is given back once the server answers.
TEST_F(TsDemo, ASignalWhileTheServerHangsEndsTheRunAndReleasesOnceTheServerAnswers) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n", {}, 0));
  torva::testing::ChildProcess p;
  ASSERT_NO_FATAL_FAILURE(interruptWhileTheServerHangs(p, [&] {
    EXPECT_TRUE(torva::testing::waitUntil(
        [&] { return p.err().find("cut short: stopped by a signal") != std::string::npos; }, 20s))
        << p.err();
  }));
  ASSERT_EQ(p.wait(60s), 1) << p.err();
  EXPECT_EQ(p.err().find("releasing"), std::string::npos) << p.err();
  expectAllReleased();
}

// The tape server stops answering for good while RUN1 is open: after the
// signal tsdemo gives up within seconds, and says that it cannot tell what
// became of RUN1, not that RUN1 stays closed.
TEST_F(TsDemo, ARunWhoseServerNeverAnswersAgainDoesNotCallItsFileClosed) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n", {}, 0));
  torva::testing::ChildProcess p;
  ASSERT_NO_FATAL_FAILURE(interruptWhileTheServerHangs(p, [&] { EXPECT_EQ(p.wait(60s), 1) << p.err(); }));
  EXPECT_NE(p.err().find("tsdemo: file RUN1 on volume DEMO may still be open: the tape server did not answer"),
            std::string::npos)
      << p.err();
  EXPECT_EQ(p.err().find("closed"), std::string::npos) << p.err();
  // Its claim stays with the server, and the operator is told so.
  EXPECT_NE(p.err().find(") stays in the tape server's table: the tape server did not answer"), std::string::npos)
      << p.err();
}

// A second run started while one records fails at its allocation (both are
// client 1) and gives its claim back although the server runs: a claim that
// holds no drive is freed whatever the server's state. Kept, 31 of them
// would fill the table for every later client. The first run records on.
TEST_F(TsDemo, ASecondRunBesideARecordingOneGivesItsClaimBack) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  torva::testing::ChildProcess first;
  first.start(torva::testing::binPath("tsdemo"), {std::to_string(port), "3", "external"});
  ASSERT_TRUE(first.waitForOutput("set state 2 (running)", 60s)) << first.out() << first.err();

  Run second = run();
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("file RUN1 on volume DEMO not recorded: allocate a file device failed (status 1)"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("releasing"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("stays in the tape server's table"), std::string::npos) << second.err;
  EXPECT_EQ(issuedClaims(), 2) << "the fixture's and the first run's";

  RawLink sender(tcpPort());
  for (std::uint32_t seq = 0; seq < 3; ++seq) {
    ASSERT_TRUE(sender.send(RawLink::senderBlock(1, seq, 1, true)));
    EXPECT_EQ(sender.ack(), 0) << seq;
  }
  EXPECT_EQ(first.wait(60s), 0) << first.out() << first.err();
  expectAllReleased();
}

// The tape server is restarted while a run waits for another sender's
// blocks, after earlier runs had it handle more blocks than the run waits
// for: the run learns from the new server that its drive is gone, at once
// rather than when its minute is up, counts nothing from the new server's
// stream, and says no more of RUN1 than that it may still be open. The new
// server kept its claim (claims outlive a restart): it is given back.
TEST_F(TsDemo, ARestartOfItsServerEndsTheRunSayingOnlyWhatItKnows) {
  ASSERT_NO_FATAL_FAILURE(start("file disk1\n", "tape_block_size 1\n"));
  Run earlier = run();
  ASSERT_EQ(earlier.code, 0) << earlier.err;
  std::filesystem::remove(recordings.file("DEMO/RUN1"));
  torva::testing::ChildProcess p;
  p.start(torva::testing::binPath("tsdemo"), {std::to_string(port), "3", "external"});
  ASSERT_TRUE(p.waitForOutput("set state 2 (running)", 60s)) << p.out() << p.err();
  ASSERT_NO_FATAL_FAILURE(restartServer());

  EXPECT_EQ(p.wait(60s), 1) << p.out() << p.err();
  EXPECT_NE(p.err().find("RUN1 on volume DEMO cut short: the tape server no longer knows the drive of this run"),
            std::string::npos)
      << p.err();
  EXPECT_NE(p.err().find("tsdemo: file RUN1 on volume DEMO may still be open: the tape server no longer knows the "
                         "drive it was open on"),
            std::string::npos)
      << p.err();
  EXPECT_EQ(p.err().find("closed"), std::string::npos) << p.err();
  EXPECT_EQ(p.err().find("releasing"), std::string::npos) << p.err();
  EXPECT_EQ(p.out().find("stream 1 handled"), std::string::npos) << "counted on the new server: " << p.out();
  const std::string said = p.out() + p.err();
  for (std::size_t at = said.find('-'); at != std::string::npos; at = said.find('-', at + 1))
    EXPECT_FALSE(at + 1 < said.size() && std::isdigit(static_cast<unsigned char>(said[at + 1])))
        << "a negative count: " << said;
  EXPECT_NE(p.out().find("  free "), std::string::npos) << p.out();
  expectAllReleased();
}

}  // namespace
}  // namespace tape::testing
