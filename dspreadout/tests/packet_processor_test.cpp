/*
 * Feeds hand-built packets to a PacketProcessor and checks its counters, the spectra it fills and
 * the event buffers it gives to a recording link. The fixture plays the board: use() sets the
 * packet size and starts a run, then feed() copies a packet into a plain array and calls
 * onInterrupt() on the test's own thread. Events collect in a buffer that finishRun() sends, so
 * tests of sent data end the run before they look. Tables of cases cover the counters, the spectra
 * and the outcomes of sending.
 */
#include "packet_processor.h"

#include <thread>

#include "readout_fixture.h"

namespace {

using namespace torva::dsp;
using namespace torva::dsp::testing;

// Which word carries the header; with `none` neither does, so the signature is found nowhere.
enum class Where { b0, b1, none };

// A packet of n words: the signature and ADC number in word 0 or 1, then
// samples A (low halves) and B (high halves) from word 2 on.
std::vector<std::uint32_t> packet(int n, int adc, int seq, Where where = Where::b0, const Words& a = {},
                                  const Words& b = {}) {
  std::vector<std::uint32_t> w(static_cast<std::size_t>(n), 0);
  // The sequence number shares the high half with the signature, so it must stay within 0 to 15.
  // ADC 3 with sequence 1 gives 0x5FF10003.
  std::uint32_t header = (0x5FF0u | static_cast<std::uint32_t>(seq)) << 16 | static_cast<std::uint32_t>(adc);
  if (where == Where::b0) w[0] = header;
  if (where == Where::b1) w[1] = header;
  // Both sample sets are ORed into the same words, so A=1 and B=11 give 0x000B0001. Neither set
  // may hold more than n - 2 samples, or the writes run past the packet.
  for (std::size_t k = 0; k < a.size(); ++k) w[2 + k] |= a[k];
  for (std::size_t k = 0; k < b.size(); ++k) w[2 + k] |= static_cast<std::uint32_t>(b[k]) << 16;
  return w;
}

class Processor : public ::testing::Test {
 protected:
  // Sending and histogramming are both on from the start; tests that need them off change the
  // slots afterwards.
  void SetUp() override {
    std::strcpy(local.vars.tsServer, "tapehost");
    *local.vars.txEnable = 1;
    *local.vars.histEnable = 1;
    use(10);
  }

  // Starts a new run with this packet size, so earlier counts and a half-built event are gone. `n`
  // is also the distance between packets in feed().
  void use(int packetSize) {
    n = packetSize;
    processor.setPacketSize(n);
    processor.startRun();
  }

  void feed(const std::vector<std::uint32_t>& words, int index = 0) {
    // Packet `index` starts at word index * n: with ten-word packets, index 408 starts at word
    // 4080. The area's size is passed in bytes, 4096 words being 16384.
    std::copy(words.begin(), words.end(), area.begin() + index * n);
    processor.onInterrupt(area.data(), static_cast<std::uint32_t>(area.size() * 4), index);
  }

  LocalVars local;
  RecordingLink link;
  PacketProcessor processor{local.vars, link};
  std::vector<std::uint32_t> area = std::vector<std::uint32_t>(4096, 0);
  int n = 0;
};

// The packets of one case and the counters they must leave. err1 to err4 are compared with
// elements 0 to 3 of vars.err.
struct CounterCase {
  const char* name;
  int packetSize;
  std::vector<std::vector<std::uint32_t>> packets;
  std::int32_t nbuffers, err1, err2, err3, err4, events;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failures instead
// of its raw bytes.
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

// One event: sequence 0 opens it and the following numbers continue it.
std::vector<std::vector<std::uint32_t>> eventOf(int n, int packets) {
  std::vector<std::vector<std::uint32_t>> event;
  for (int q = 0; q < packets; ++q) event.push_back(packet(n, 2, q));
  return event;
}

// Processor already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PacketCounters : public Processor, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(PacketCounters, CountWhatHappenedToEachPacket) {
  const CounterCase& c = GetParam();
  use(c.packetSize);
  ::testing::internal::CaptureStdout();
  // The packets go into the same place one after another, since onInterrupt() has finished with a
  // packet when it returns.
  for (const auto& p : c.packets) feed(p);
  ::testing::internal::GetCapturedStdout();
  const ReadoutVars& v = local.vars;
  EXPECT_EQ(*v.dspInterrupts, static_cast<std::int32_t>(c.packets.size()));
  EXPECT_EQ(*v.nbuffers, c.nbuffers);
  EXPECT_EQ(*v.err[0], c.err1);
  EXPECT_EQ(*v.err[1], c.err2);
  EXPECT_EQ(*v.err[2], c.err3);
  EXPECT_EQ(*v.err[3], c.err4);
  EXPECT_EQ(*v.err[4], 0);
  EXPECT_EQ(*v.events, c.events);
  EXPECT_EQ(*v.overRun, 0);
}

// err1 counts a word 0 without signature and err2 a word 1 that lacks it too, so a header in word
// 1 raises only err1. An event counts from its first packet, even if it later proves too large. A
// packet of n words adds 2 * (n - 2) words: four of 1024 make 8176, with the event header 8178,
// and the end mark fills the 8180-word buffer. Case names contain spaces, which test names may
// not, hence the index.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketCounters,
    ::testing::Values(
        CounterCase{"bad signature", 10, {packet(10, 0, 0, Where::none)}, 1, 1, 1, 0, 0, 0},
        CounterCase{"signature only in word 1", 10, {packet(10, 0, 0, Where::b1)}, 1, 1, 0, 0, 0, 1},
        CounterCase{"packet before the first of an event", 10, {packet(10, 0, 1), packet(10, 0, 0)}, 2, 0, 0, 1, 0, 1},
        CounterCase{"bad packet inside an event",
                    10,
                    {packet(10, 0, 0), packet(10, 0, 1, Where::none), packet(10, 0, 2)},
                    3, 1, 1, 0, 0, 1},
        CounterCase{"events one after another", 10, {packet(10, 0, 0), packet(10, 0, 1), packet(10, 1, 0)}, 3, 0, 0, 0, 0, 2},
        // Five packets of 819 samples make 8192 words: no room for the end mark.
        CounterCase{"event too large for a buffer", 821, eventOf(821, 5), 5, 0, 0, 0, 1, 1},
        // Four of 1022 make 8178 words, which with the end mark fill a buffer exactly.
        CounterCase{"largest event that fits", 1024, eventOf(1024, 4), 4, 0, 0, 0, 0, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Processor, BadHeaderIsPrintedSignExtended) {
  ::testing::internal::CaptureStdout();
  // The halves are printed as signed 16-bit values widened to 32 bits: 0x8001 is negative and
  // shows as ffff8001, while 0x1234 stays as it is.
  feed({0x12348001, 0x00020003});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad Data Block received: Header = 1234 ffff8001 2 3\n");
}

TEST_F(Processor, PacketWithSignatureInWordOneKeepsItsWholeLength) {
  // With the header in word 0 the last two of the eight samples would be dropped; here all eight
  // go into the event, including the two zeros in front.
  feed(packet(10, 3, 0, Where::b1, {0, 0, 1, 2, 3, 4, 5, 6}, {0, 0, 11, 12, 13, 14, 15, 16}));
  processor.finishRun();
  ASSERT_EQ(link.sent().size(), 1u);
  EXPECT_EQ(link.sent()[0], eventBuffer({event({groups(3, {0, 0, 1, 2, 3, 4, 5, 6}, {0, 0, 11, 12, 13, 14, 15, 16})})}));
}

// One layout of packet and spectra, with the number of channels that must change in each spectrum.
struct TraceCase {
  const char* name;
  int adc;
  Where where;
  std::int32_t histEnable;
  int channelsA, channelsB;  // 0: not mapped
  std::size_t firstSample;   // index into the samples of the first one shown
  int shownA, shownB;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceSpectra : public Processor, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceSpectra, ShowTheLastPacketsSamples) {
  const TraceCase& c = GetParam();
  *local.vars.histEnable = c.histEnable;
  // A value that none of the samples has, so a channel that was not written can be told from one
  // that was.
  constexpr std::int32_t untouched = -7;
  std::vector<std::int32_t> countsA(64, untouched), countsB(64, untouched);
  TraceTable table{};
  // ADC 1 feeds spectra 3 and 4 (entries 2 and 3).
  if (c.channelsA) table[2] = {countsA.data(), c.channelsA};
  // A size of 0 leaves the entry as the empty table has it, with no counts to write to.
  if (c.channelsB) table[3] = {countsB.data(), c.channelsB};
  processor.installSpectra(table);

  // 0xFFFF is the last A sample and must show as -1. It is reached only with the header in word 1,
  // where samples 2 to 7 are shown.
  const Words a{1, 2, 3, 4, 5, 6, 7, 0xFFFF}, b{101, 102, 103, 104, 105, 106, 107, 108};
  // The second packet must replace these nines; if counts were added up, the first channel would
  // show 10 instead of 1.
  feed(packet(10, c.adc, 0, c.where, {9, 9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9, 9, 9}));
  feed(packet(10, c.adc, 1, c.where, a, b));

  for (int k = 0; k < 64; ++k) {
    std::size_t s = c.firstSample + static_cast<std::size_t>(k);
    // The sample is looked up only for channels that should be filled, which keeps the index
    // within the eight samples although the loop covers 64 channels.
    EXPECT_EQ(countsA[static_cast<std::size_t>(k)], k < c.shownA ? static_cast<std::int16_t>(a[s]) : untouched) << k;
    EXPECT_EQ(countsB[static_cast<std::size_t>(k)], k < c.shownB ? static_cast<std::int16_t>(b[s]) : untouched) << k;
  }
  EXPECT_EQ(*local.vars.events, 1) << "events are built whatever the spectra do";
}

// ADC k feeds entries 2k and 2k + 1. ADC 5 would need entries 10 and 11, which the table of eight
// lacks, so its samples show nowhere. A short or unmapped spectrum must not affect its partner.
INSTANTIATE_TEST_SUITE_P(
    Samples, TraceSpectra,
    ::testing::Values(TraceCase{"header in word 0", 1, Where::b0, 1, 64, 64, 0, 6, 6},
                      TraceCase{"header in word 1", 1, Where::b1, 1, 64, 64, 2, 6, 6},
                      TraceCase{"spectrum shorter than the packet", 1, Where::b0, 1, 3, 64, 0, 3, 6},
                      TraceCase{"second spectrum shorter", 1, Where::b0, 1, 64, 2, 0, 6, 2},
                      TraceCase{"first spectrum not mapped", 1, Where::b0, 1, 0, 64, 0, 0, 6},
                      TraceCase{"second spectrum not mapped", 1, Where::b0, 1, 64, 0, 0, 6, 0},
                      TraceCase{"histogramming off", 1, Where::b0, 0, 64, 64, 0, 0, 0},
                      TraceCase{"ADC beyond the eight spectra", 5, Where::b0, 1, 64, 64, 0, 0, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Entries 6 and 7 are the upper end of the table, and their four channels cut the six samples
// short.
TEST_F(Processor, AdcThreeFillsTheLastTwoSpectra) {
  std::vector<std::int32_t> counts7(4, 0), counts8(4, 0);
  TraceTable table{};
  table[6] = {counts7.data(), 4};
  table[7] = {counts8.data(), 4};
  processor.installSpectra(table);
  feed(packet(10, 3, 0, Where::b0, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(counts7, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(counts8, (std::vector<std::int32_t>{7, 8, 9, 10}));
  // The first take hands back the installed entry and leaves the table empty, which the second
  // take shows.
  EXPECT_EQ(processor.takeSpectra()[6].counts, counts7.data());
  EXPECT_EQ(processor.takeSpectra()[6].counts, nullptr) << "taking empties the table";
}

TEST_F(Processor, PacketArrivingDuringProcessingIsAnOverrun) {
  feed(packet(10, 0, 0));
  feed(packet(10, 0, 1));
  // A buffer is sent under the processing lock; a packet the board delivers
  // meanwhile finds the lock held.
  link.duringSend = [&] {
    // The delivery comes from another thread because this one already holds the lock. The join can
    // return only because onInterrupt() gives up on a held lock; if it waited, both threads would
    // hang.
    std::thread other([&] { processor.onInterrupt(area.data(), static_cast<std::uint32_t>(area.size() * 4), 0); });
    other.join();
  };
  processor.finishRun();
  EXPECT_EQ(*local.vars.overRun, 1);
  // The refused packet counts as an interrupt and an overrun but not as a processed packet, so the
  // figures are 3, 1 and 2.
  EXPECT_EQ(*local.vars.dspInterrupts, 3);
  EXPECT_EQ(*local.vars.nbuffers, 2);
}

TEST_F(Processor, BufferIndexOutsideTheAreaIsCountedNotRead) {
  ::testing::internal::CaptureStdout();
  // 4096 / 10 gives 409 whole packets, so 0 to 408 are valid and 409 is the first index outside.
  const int buffers = static_cast<int>(area.size()) / n;
  // Calls onInterrupt() directly, since feed() would itself copy to a place outside the area for
  // these indexes.
  for (int index : {-1, buffers}) processor.onInterrupt(area.data(), static_cast<std::uint32_t>(area.size() * 4), index);
  feed(packet(10, 0, 0), buffers - 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(*local.vars.err[kBadBufferIndex], 2);
  EXPECT_EQ(*local.vars.nbuffers, 1);
  EXPECT_NE(out.find("Packet buffer index 409 lies outside the busmaster area"), std::string::npos) << out;
}

// What the link answers and what must follow: whether the status is printed and how many buffers
// are counted.
struct SendCase {
  const char* name;
  std::int32_t trace;
  int status;
  bool printed;
  std::int32_t counted;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class Sending : public Processor, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Sending, CountsEverySuccessfulSendAndPrintsFailures) {
  const SendCase& c = GetParam();
  *local.vars.trace = c.trace;
  link.status = c.status;
  feed(packet(10, 0, 0));
  ::testing::internal::CaptureStdout();
  processor.finishRun();
  std::string out = ::testing::internal::GetCapturedStdout();
  // The whole 16360-byte buffer goes out on stream 1, however little of it is filled.
  EXPECT_EQ(link.calls, std::vector<std::string>{"send 1 16360"});
  EXPECT_EQ(out.find("transferTxData returned status = " + std::to_string(c.status)) != std::string::npos, c.printed)
      << out;
  // Only a status of 0 counts as sent. The byte total takes the filled part, not the whole buffer:
  // header 2, two groups of 8 and end mark 2 make 20 words, or 40 bytes.
  EXPECT_EQ(*local.vars.txBuffers, c.counted);
  // Event of 18 words and the end mark.
  EXPECT_EQ(*local.vars.txTotal, c.counted * 40);
  // A failed buffer is not sent again.
  processor.finishRun();
  // Holds after a success as well: the second finishRun() finds nothing left to send.
  EXPECT_EQ(link.calls.size(), 1u);
}

// Both signs of a non-zero status are failures and are printed without trace; trace adds the print
// for a success.
INSTANTIATE_TEST_SUITE_P(Outcomes, Sending,
                         ::testing::Values(SendCase{"quiet success", 0, 0, false, 1},
                                           SendCase{"traced success", 1, 0, true, 1},
                                           SendCase{"failure", 0, -5, true, 0},
                                           SendCase{"traced failure", 1, 7, true, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Sending was switched on in SetUp(), so the 0 checked below shows that the processor turned it
// off itself. Both packets have sequence 0, so each opens an event, and both are still counted.
TEST_F(Processor, NothingIsSentWithoutATapeServer) {
  local.vars.tsServer[0] = '\0';
  feed(packet(10, 0, 0));
  feed(packet(10, 0, 0));
  processor.finishRun();
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(*local.vars.txEnable, 0);
  EXPECT_EQ(*local.vars.events, 2);
}

// The counterpart of the test above: a server is named, but the switch is off and stays off.
TEST_F(Processor, NothingIsSentWhileSendingIsOff) {
  *local.vars.txEnable = 0;
  feed(packet(10, 0, 0));
  processor.finishRun();
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(*local.vars.txEnable, 0);
}

TEST_F(Processor, NewRunDiscardsWhatTheLastLeftAndWaitsForAnEventStart) {
  // The second sequence 0 closes the first event and opens another, so the new run has both a
  // finished and an open event to discard.
  feed(packet(10, 0, 0));
  feed(packet(10, 0, 0));
  *local.vars.dspInterrupts = 40;
  *local.vars.txTotal = 50;
  processor.startRun();
  for (std::int32_t* counter : {local.vars.nbuffers, local.vars.events, local.vars.overRun, local.vars.txBuffers})
    EXPECT_EQ(*counter, 0);
  EXPECT_EQ(*local.vars.dspInterrupts, 40) << "interrupts are counted across runs";
  EXPECT_EQ(*local.vars.txTotal, 50) << "so are the bytes sent";
  // Sequence 1 would have continued the open event of the last run. After startRun() there is
  // none, so the packet is counted as outside an event and dropped.
  feed(packet(10, 0, 1));
  EXPECT_EQ(*local.vars.err[kOutsideEvent], 1);
  processor.finishRun();
  EXPECT_TRUE(link.calls.empty()) << "the previous run's events are gone";
}

}  // namespace
