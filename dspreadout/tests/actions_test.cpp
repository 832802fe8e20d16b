// The readout's actions with real NetVars (through the object broker), the
// spectrum directory written as the spectrum server writes it, and the
// simulated board in step mode.
#include <fstream>

#include "readout.h"
#include "readout_fixture.h"
#include "shmlib.h"
#include "torva/m62_simulator.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace {

using namespace torva::dsp;
using namespace torva::dsp::testing;

// A failed read is recorded as a test failure and the test goes on with 0, so a check against 0
// can't hide an unreadable variable.
int32_t netInt(const char* name) {
  int32_t value = 0;
  EXPECT_EQ(readNetInt(name, 0, 1, &value), 0) << name;
  return value;
}

// The text slot starts zero-filled, so a failed read gives back an empty string rather than stray
// bytes.
std::string netString(const char* name) {
  char text[NETVAR_TEXT_SLOT_SIZE] = {};
  EXPECT_EQ(readNetString(name, 0, 1, text), 0) << name;
  return text;
}

// How many views of a spectrum's counts this process holds.
int viewsOf(const std::string& spectrum) {
  // Linux lists one mapping to a line here, with the path of the mapped object last.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int views = 0;
  // A line counts when it ends in the spectrum's name. The length test comes first because the
  // unsigned subtraction would wrap on a shorter line. A name that is the tail of another
  // spectrum's name would count that one too.
  while (std::getline(maps, line))
    if (line.size() >= spectrum.size() && line.compare(line.size() - spectrum.size(), spectrum.size(), spectrum) == 0)
      ++views;
  return views;
}

// Fixture that gives each test a fresh broker, simulated board and readout. Tests set NetVars,
// call perform() with an action number and compare the printed text, the NetVars and what the link
// recorded.
class Actions : public ::testing::Test {
 protected:
  // The variables must be mapped before the readout starts, since start() already works on them. A
  // failed mapping ends the set-up, and GoogleTest then skips the test body.
  void SetUp() override {
    torva::m62::restart();
    torva::m62::setStepMode(true);
    std::string failed;
    ASSERT_TRUE(mapReadoutVars(vars, failed)) << failed;
    ::testing::internal::CaptureStdout();
    readout.start();
    readout.startTapeLink();
    startOutput = ::testing::internal::GetCapturedStdout();
    // Block number 0 goes with the names spectrum() fills, MemSASNames0 and MemSASBases0.
    ASSERT_EQ(assignNetInt("MemSASBlock", 0, 1, 0), 0);
  }
  // Runs while the fixture's members still exist. The simulator is reached through free functions
  // and belongs to no fixture object, so it is put back here as well as in SetUp().
  void TearDown() override {
    torva::m62::restart();
    ns.clearObjectsThisProgramKeeps();  // the readout's NetVars and the directory, mapped for its life
  }

  // Performs an action and returns what it printed.
  std::string perform(int action, bool* carryOn = nullptr) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one stdout capture at a time, so perform() must not be called while a test
    // has a capture of its own open.
    bool more = readout.perform(action);
    if (carryOn) *carryOn = more;
    return ::testing::internal::GetCapturedStdout();
  }

  // Puts the script where the next initialise (action 3) finds it, so call it before perform(3). A
  // second call overwrites the same file.
  void program(const std::string& script) {
    torva::testing::writeFile(dir.file("program.m62"), script);
    ASSERT_EQ(assignNetString("CM62_DSPProgramFile", 0, 1, dir.file("program.m62").c_str()), 0);
  }

  // A spectrum as the spectrum server publishes it: counts in shared memory
  // named by the spectrum, name and size in slot `slot` of directory block 0.
  int32_t* spectrum(const std::string& name, int slot, int channels) {
    // The handle stays in `spectra` and the view stays mapped, which is the one view the fixture
    // itself adds to viewsOf(). The directory takes the size in bytes: 8 channels are entered as
    // 32.
    bool existed = false;
    std::error_code ec;
    auto bytes = static_cast<std::size_t>(channels) * 4;
    spectra.push_back(torva::SharedMemory::create(name, bytes, existed, ec));
    auto* counts = static_cast<int32_t*>(spectra.back().map(ec));
    EXPECT_NE(counts, nullptr) << ec.message();
    // New shared memory reads as zero, so the counts start at -1 to make the zeroing by action 5
    // visible.
    std::fill(counts, counts + channels, -1);
    EXPECT_EQ(assignNetString("MemSASNames0", slot, 1, name.c_str()), 0);
    EXPECT_EQ(assignNetInt("MemSASBases0", slot, 1, static_cast<int32_t>(bytes)), 0);
    return counts;
  }

  // Steps the board until step() reports nothing more to deliver. Tests read their results
  // straight afterwards, without waiting.
  void playAll() {
    while (torva::m62::step()) {
    }
  }

  torva::testing::ScopedNamespace ns;
  torva::testing::Broker broker;
  torva::testing::TempDir dir;
  ReadoutVars vars;
  RecordingLink link;
  // Built while `vars` is still unmapped; SetUp() maps it before the first call on the readout.
  // Members are destroyed in reverse order, so the readout ends while the link, the variables and
  // the broker still exist.
  Readout readout{vars, link, kQuickMailboxWait};
  std::string startOutput;
  std::vector<torva::SharedMemory> spectra;
};

// One event in two packets: seq=0 opens it and seq=1 continues it from another ADC. Ten words hold
// two leading words and eight samples a side, of which the readout uses the first six when the
// header is in word 0.
const char* kScript =
    "packet-size 10\n"
    "packet adc=0 seq=0 a=1,2,3,4,5,6,7,8 b=11,12,13,14,15,16,17,18\n"
    "packet adc=1 seq=1 a=21,22,23,24,25,26,27,28 b=31,32,33,34,35,36,37,38\n";

// With no server named, starting the tape link makes no call on it.
TEST_F(Actions, StartUpWithoutTapeServer) {
  EXPECT_EQ(netString("CM62_ID"), "WIN32 cM62 1.0 ");
  EXPECT_EQ(netInt("CM62_State"), -1);
  EXPECT_EQ(netInt("CM62_Txenable"), 0);
  EXPECT_EQ(startOutput, "cM62 Data Acquisition without tape server\n");
  EXPECT_TRUE(link.calls.empty());
}

// Action 17 only resets the link, while action 18 reads the server name again and does both init
// and reset. That gives init and reset from the start, one reset from 17, then init with the new
// name and reset from 18.
TEST_F(Actions, StartUpWithTapeServerAndRenewingTheLink) {
  assignNetString("TS_Server", 0, 1, "localhost:10305");
  ::testing::internal::CaptureStdout();
  readout.startTapeLink();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "cM62 Data Acquisition using tape server localhost:10305\n"
            "cM62 Initialising communication with tape server\n"
            "cM62 Resetting communication with tape server\n");
  perform(17);
  assignNetString("TS_Server", 0, 1, "otherhost");
  perform(18);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"init localhost:10305", "reset", "reset", "init otherhost", "reset"}));
}

// A failed init is printed but doesn't stop the sequence: the reset still follows. Action 18
// prints the failure without the announcements, and prints nothing once init succeeds.
TEST_F(Actions, TapeServerNameThatDoesNotResolveIsReported) {
  assignNetString("TS_Server", 0, 1, "nowhere");
  link.initStatus = -1;
  ::testing::internal::CaptureStdout();
  readout.startTapeLink();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "cM62 Data Acquisition using tape server nowhere\n"
            "cM62 Initialising communication with tape server\n"
            "transferInit returned status = -1\n"
            "cM62 Resetting communication with tape server\n");
  EXPECT_EQ(perform(18), "transferInit returned status = -1\n");
  link.initStatus = 0;
  EXPECT_EQ(perform(18), "");
}

// Go without an open board (none initialised yet, or the last initialise
// failed) is refused rather than reported as going: nothing would go.
TEST_F(Actions, GoWithoutAnOpenBoardIsRefusedAndStopOnlyChangesTheState) {
  const std::string refused = "CM62 cannot go: no board is open (initialise it first, action 3)\n";
  // The 9 is a marker: a go that is accepted would clear this counter.
  assignNetInt("CM62_nbuffers", 0, 1, 9);
  EXPECT_EQ(perform(2), refused);
  EXPECT_EQ(netInt("CM62_State"), -1);
  EXPECT_EQ(netInt("CM62_nbuffers"), 9) << "a go that did not go cleared the last run's counters";

  program(kScript);
  // The fault makes the initialise itself fail, so the second refusal covers a board that was
  // tried and not opened.
  torva::m62::injectFault(torva::m62::Fault::wrongSync);
  EXPECT_NE(perform(3).find("CM62 initialise failed\n"), std::string::npos);
  EXPECT_EQ(perform(2), refused);
  EXPECT_EQ(netInt("CM62_State"), -1);

  // Stop needs no open board: it moves the state from -1 to 0.
  EXPECT_EQ(perform(1), "CM62 now stopped\n");
  EXPECT_EQ(netInt("CM62_State"), 0);
}

TEST_F(Actions, EveryActionClearsTheActionNumber) {
  const std::pair<int, std::string> actions[] = {
      {0, ""}, {16, ""}, {4, "CM62 now setup\n"}, {42, "Undefined action requested (42)\n"}};
  for (const auto& [action, printed] : actions) {
    // perform() gets the number as an argument, so the variable is set separately to see that it
    // is cleared, even for the undefined action 42.
    assignNetInt("CM62_Action", 0, 1, action);
    EXPECT_EQ(perform(action), printed) << action;
    EXPECT_EQ(netInt("CM62_Action"), 0) << action;
  }
  assignNetInt("CM62_Trace", 0, 1, 1);
  EXPECT_EQ(perform(0), "received event cM62SigUsr1 - action 0\n");
}

// The counters are preset to 9 so that their clearing by a successful initialise shows.
TEST_F(Actions, InitialiseSucceedsOrLeavesTheStateUninitialised) {
  for (const char* counter : {"CM62_nbuffers", "CM62_err1", "CM62_err5", "CM62_Events", "CM62_Tx_nbuffers"})
    assignNetInt(counter, 0, 1, 9);
  program(kScript);
  std::string out = perform(3);
  EXPECT_NE(out.find("Target now ready\n"), std::string::npos) << out;
  EXPECT_EQ(netInt("CM62_State"), 0);
  for (const char* counter : {"CM62_nbuffers", "CM62_err1", "CM62_err5", "CM62_Events", "CM62_Tx_nbuffers"})
    EXPECT_EQ(netInt(counter), 0) << counter;

  // The state is 0 from the initialise above, so this also shows that a later failure takes it
  // back to -1.
  torva::m62::injectFault(torva::m62::Fault::wrongSync);
  out = perform(3);
  EXPECT_NE(out.find("CM62 initialise failed\n"), std::string::npos) << out;
  EXPECT_EQ(netInt("CM62_State"), -1);
  EXPECT_EQ(netString("CM62_ErrMsg"), "Timeout waiting for Initial Sync signal for target 0.");
}

TEST_F(Actions, RunFillsTheSpectraThatExistAndSendsItsEventsAtStop) {
  // Slots 0 and 3 leave a gap in the directory, so the readout has to find spectra by name and
  // pass over the empty entries.
  int32_t* adc1 = spectrum("cM62.adc1", 0, 8);
  int32_t* adc3 = spectrum("cM62.adc3", 3, 4);
  assignNetInt("CM62_Histenable", 0, 1, 1);
  assignNetString("TS_Server", 0, 1, "tapehost");
  assignNetInt("CM62_Txenable", 0, 1, 1);
  program(kScript);
  perform(3);
  EXPECT_EQ(perform(5), "cM62 2 spectra setup and zeroed\n");
  EXPECT_EQ(std::vector<int32_t>(adc1, adc1 + 8), std::vector<int32_t>(8, 0));
  EXPECT_EQ(perform(2), "CM62 now going\n");
  EXPECT_EQ(netInt("CM62_State"), 1);
  playAll();
  // ADC 0 fills the first pair of spectra. Six of its eight samples are used, so the last two
  // channels keep the zero from action 5.
  EXPECT_EQ(std::vector<int32_t>(adc1, adc1 + 8), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  // The A samples of ADC 1 land in the third spectrum, cut to its four channels.
  EXPECT_EQ(std::vector<int32_t>(adc3, adc3 + 4), (std::vector<int32_t>{21, 22, 23, 24}));
  EXPECT_TRUE(link.sent().empty());

  // Stopping closes the open event and sends the partly filled buffer; until then nothing has gone
  // to the link.
  EXPECT_EQ(perform(1), "CM62 now stopped\n");
  EXPECT_EQ(netInt("CM62_State"), 0);
  EXPECT_FALSE(torva::m62::step()) << "the board stopped";
  ASSERT_EQ(link.sent().size(), 1u);
  EXPECT_EQ(link.sent()[0], eventBuffer({event({groups(0, {1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16}),
                                                groups(1, {21, 22, 23, 24, 25, 26}, {31, 32, 33, 34, 35, 36})})}));
  EXPECT_EQ(netInt("CM62_Tx_nbuffers"), 1);
  // This counts packets taken from the board, two here, while CM62_Tx_nbuffers above counts the
  // one buffer sent.
  EXPECT_EQ(netInt("CM62_nbuffers"), 2);
  EXPECT_EQ(netInt("CM62_DSPInterrupts"), 2);
}

// The directory may say more than the mapping holds when the spectrum server
// redefines a spectrum between the two reads: only what is mapped is touched.
TEST_F(Actions, SpectraAreBoundByTheirMappingNotTheDirectory) {
  spectrum("cM62.adc1", 0, 4);
  // The mapping holds 4 counts (16 bytes) while the directory now claims 1048576 bytes, or 262144
  // counts. Zeroing by the directory's figure would run far past the end.
  ASSERT_EQ(assignNetInt("MemSASBases0", 0, 1, 1 << 20), 0);
  EXPECT_EQ(perform(5), "cM62 1 spectra setup and zeroed\n");
  assignNetInt("CM62_Histenable", 0, 1, 1);
  program(kScript);
  perform(3);
  perform(2);
  playAll();
  std::error_code ec;
  // Maps the spectrum once more to look at the counts; this extra view is given back by hand
  // below.
  auto* counts = static_cast<int32_t*>(spectra.front().map(ec));
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  torva::unmapView(counts, ec);
}

TEST_F(Actions, SpectraSetUpTwiceKeepOneViewAndReleaseDropsIt) {
  spectrum("cM62.adc2", 0, 16);
  EXPECT_EQ(perform(5), "cM62 1 spectra setup and zeroed\n");
  // The second set-up has to drop the view of the first, or the count below would be 3 instead of
  // 2.
  EXPECT_EQ(perform(5), "cM62 1 spectra setup and zeroed\n");
  // The fixture holds one view itself.
  EXPECT_EQ(viewsOf("cM62.adc2"), 2);
  EXPECT_EQ(perform(8), "cM62 All spectra now released\n");
  EXPECT_EQ(viewsOf("cM62.adc2"), 1);

  {
    // A second readout, in a scope of its own so that its destructor runs before the last check.
    // The fixture's perform() drives the member `readout`, so this one is called directly and its
    // output thrown away.
    Readout ending{vars, link, kQuickMailboxWait};
    ::testing::internal::CaptureStdout();
    ending.perform(5);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(viewsOf("cM62.adc2"), 2);
  }
  EXPECT_EQ(viewsOf("cM62.adc2"), 1) << "a readout that ends lets its spectra go";
}

TEST_F(Actions, ParametersTravelToTheDspAndBack) {
  program(kScript);
  perform(3);
  // A different value for each parameter, 100 + k, so two that change places are noticed.
  for (std::size_t k = 0; k < kParameterNames.size(); ++k)
    assignNetInt(kParameterNames[k], 0, 1, static_cast<int32_t>(100 + k));
  perform(7);
  // Zeroed between write and read back, so the values checked below can only have come from the
  // DSP.
  for (const char* name : kParameterNames) assignNetInt(name, 0, 1, 0);
  perform(6);
  for (std::size_t k = 0; k < kParameterNames.size(); ++k)
    EXPECT_EQ(netInt(kParameterNames[k]), static_cast<int32_t>(100 + k)) << kParameterNames[k];

  perform(2);
  perform(9);
  EXPECT_EQ(netInt("CM62_DSPState"), 1);
  EXPECT_EQ(netInt("CM62_DSPRuns"), 1);
  EXPECT_EQ(netInt("CM62_DSPCommands"), 4) << "write, read, go and read state, counted as it arrives";
}

TEST_F(Actions, SilentBoardEndsTheReadWithTheTimeoutText) {
  program(kScript);
  perform(3);
  // The 77 is a marker that must survive: a read that times out leaves the old state words alone.
  assignNetInt("CM62_DSPRuns", 0, 1, 77);
  // Injected after the initialise, which needs a board that answers.
  torva::m62::injectFault(torva::m62::Fault::silentMailbox);
  std::string out = perform(9);
  EXPECT_NE(out.find("Timeout in cond_read_mailbox waiting for target 0."), std::string::npos) << out;
  EXPECT_EQ(netString("CM62_ErrMsg"), "Timeout in cond_read_mailbox waiting for target 0.");
  EXPECT_EQ(netInt("CM62_DSPRuns"), 77);
}

// The run is going and neither packet has been stepped yet, so the board still has something to
// deliver when the exit comes.
TEST_F(Actions, ExitStopsInterruptsFirst) {
  program(kScript);
  perform(3);
  perform(2);
  // Starts as true so that the false checked below must come from perform().
  bool carryOn = true;
  perform(kExitAction, &carryOn);
  EXPECT_FALSE(carryOn);
  EXPECT_FALSE(torva::m62::step()) << "no packet reaches the readout any more";
  EXPECT_EQ(netInt("CM62_Action"), 0);
}

}  // namespace
