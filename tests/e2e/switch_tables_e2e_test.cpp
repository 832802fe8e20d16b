// kSwitch and kTableLoad in ParamServer on the simulated crate: every
// selection of every list written by name and read back through the client,
// one live selection per module output, and the suppression tables that a
// library linked against kTableLoad computed, loaded into a module and
// checked by reading them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ers.h"
#include "ers_client.h"
#include "param_server_on_crate.h"
#include "torva/testing.h"
#include "torva/visa_simulator.h"

namespace {

using torva::testing::writeFile;

// Two germanium cards, and a card with table memory in slot 5.
const char* kCrate = R"(resource vxi0
card 3 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x300000
card 4 manufacturer=0xF5A model=0x110 space=A24 size=64K base=0x400000
card 5 manufacturer=0xF20 model=0x160 space=A24 size=64K base=0x500000
)";

using torva::testing::kA24;
// Card 5 has its base at 0x500000 in kCrate, so the table memory begins 0x4000 into that card. If
// the card's base changes there, this must change with it, or lastTableWritten finds no block.
constexpr uint64_t kTableAddress = 0x504000;
// In a table file these are 16-bit words, so a whole file is 16384 bytes.
constexpr int kTableWords = 8192;

// One register of each selection list (slot and channel filled in), with
// the names of its list.
struct Output {
  // A printf format that must hold exactly two %d, the slot first and the channel second, since
  // configuration() passes them in that order.
  const char* attributes;
  int channel;
  // The full names as a read returns them. The round-trip test writes them in this order,
  // alternating between the two slots.
  std::vector<const char*> names;
};

// An entry's index becomes part of its register names, so inserting one renames the registers
// after it. That is harmless as long as both the configuration and the tests get their names from
// registerName().
const std::vector<Output> kOutputs = {
    {"-s%d -c%d -o0x30 -b0 -l16 -dGe -ma1", 1,
     {"PoleZero", "UP4", "UP20", "TAC", "BDC", "TFAOutput", "TFAInput", "PDS"}},
    {"-s%d -c%d -o0x30 -b3 -l8 -dGe -ma2", 2,
     {"PoleZero", "UP4", "UP20", "TAC", "BDC", "TFAOutput", "TFAInput", "PDS"}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dGe -md1", 1,
     {"CFDDelay", "Pileup", "PDSGate", "CFDDirect", "FTSample", "ValSample", "TrigReset",
      "EncodeCommand", "FTPulse", "ValPulse", "EOC", "ROAck", "ROReady", "ADCClock", "LastPass",
      "ORTM"}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dGe -mv", 1,
     {"CFD.Thresh", "CFD.Delay", "PoleZero", "PDSGate", "TestGen", "CFD.Width", "FTSample",
      "ValSample", "Watchdog", "Vref", "V-24", "V-18", "V-12", "V-6", "V-5.2", "V-2", "V0",
      "V+5VA", "V+5", "V+6", "V+12", "V+18", "V+20", "V+24"}},
    {"-s%d -c%d -o0x30 -b0 -l8 -dBGO -ma1", 1,
     {"a.LineRec", "b.LineRec", "c.LineRec", "d.LineRec", "e.LineRec", "f.LineRec",
      "g.LineRec", "h.LineRec", "i.LineRec", "j.LineRec", "TAC", "ShFilter", "PeakDet",
      "TestGen", "j.Input", "i.Input", "h.Input", "g.Input", "f.Input", "e.Input", "d.Input",
      "c.Input", "b.Input", "a.Input"}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dBGO -md1", 1,
     {"a.Disc", "b.Disc", "c.Disc", "d.Disc", "e.Disc", "f.Disc", "g.Disc", "h.Disc", "i.Disc",
      "j.Disc", "TACStart", "PDSGate", "FTSample", "ValSample", "LT3", "DTDisc", "ORDisc",
      "DiscVeto", "ValAck", "EncCom", "Veto", "Inhibit", "LTReset", "RenIn", "RenOut", "FT",
      "Val2", "DataAck", "SumIMult"}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dBGO -mv", 1,
     {"FTSample", "SumWidth", "DTWidth", "VetoWidth", "TestGen", "DiscThresh", "V-24", "V-12",
      "V-6", "V-5.2", "V-2", "V+3", "V+5DAC", "V+5", "V+6", "V+12", "V+24", "PDSGate",
      "Watchdog", "ValSample"}},
    {"-s%d -c%d -o0x30 -b0 -l14 -dClover -ma1", 1,
     {"Pole-Zero", "4MeV-Unipolar", "20MeV-Unipolar", "FT-TAC-Output", "4MeV-Bipolar",
      "TFA-Output", "TFA-Input", "4MeV-PDS"}},
    {"-s%d -c%d -o0x32 -b0 -l8 -dClover -md1", 1,
     {"CFD-Delay", "Pileup", "PDS-Gate", "CFD-Direct", "FT-Sample", "Val-Sample", "LT-Reset",
      "Encode-Command", "FT-Pulse", "Val-Pulse", "EOC", "RO-Ack", "OR-RO-Ready", "ADC-Clock",
      "Last-Pass", "OR-Deadtime"}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dClover -mv", 5,
     {"CFD-Thresh", "CFD-Delay", "Pole-Zero", "PDS-Gate", "Test-Gen", "CFD-Width", "FT-Sample",
      "Val-Sample", "LT-Timeout", "DAC-Reference", "Vee-24", "Vee-18", "Vee-12", "Vee-6",
      "Vee-5.2", "Vee-2", "Ground", "Vcc+5-Analogue", "Vcc+5-Digital", "Vcc+6", "Vcc+12",
      "Vcc+18", "Vcc+20", "Vcc+24"}},
    {"-s%d -c%d -o0x30 -b3 -l13 -dClover -ma2", 6,
     {"TAC-Output", "Shaping-Amp-Output", "PDS-Output", "Test-Gen-Output", "Ren-In", "Ren-Out",
      "FIFO-dtack", "Lecture", "Input-a", "Input-b", "Input-c", "Input-d", "Input-e", "Input-f",
      "Input-g", "Input-h", "Line-Rec-Output-h", "Line-Rec-Output-g", "Line-Rec-Output-f",
      "Line-Rec-Output-e", "Line-Rec-Output-d", "Line-Rec-Output-c", "Line-Rec-Output-b",
      "Line-Rec-Output-a"}},
    {"-s%d -c%d -o0x32 -b8 -l8 -dClover -md2", 6,
     {"Disable", "Val-Ack", "Encode", "Val-Pulse", "Inhibit", "LT-Reset", "TAC-Start",
      "FT-Pulse", "PDS-Gate", "FT-Sample", "Val-Sample", "LT-RO-Gate", "Disc-Deadtime",
      "LT-Start", "Disc-a", "Disc-b", "Disc-c", "Disc-d", "Disc-e", "Disc-f", "Disc-g",
      "Disc-h"}},
    {"-s%d -c%d -o0x34 -b0 -l8 -dClover -mv", 6,
     {"Disc-Thresh", "Test-Gen", "DAC-Reference", "FT-Sample", "Val-Sample", "Watchdog",
      "PDS-Gate", "Vee-24", "Vee-18", "Vee-12", "Vee-6", "Vee-5.2", "Vee-2", "Ground",
      "Vcc+5-Analogue", "Vcc+5-Digital", "Vcc+6", "Vcc+12", "Vcc+18", "Vcc+20", "Vcc+24"}},
    {"-s%d -c%d -o0x80 -b0 -l4 -dTrig -ma1", 0,
     {"RwGeSumbus", "ClGeSumbus", "BGOSumbus", "UserSumbus", "LogicThresh", "TACout"}},
    {"-s%d -c%d -o0x82 -b0 -l8 -dTrig -md1", 0,
     {"RwGe1.Thresh", "ClGe1.Thresh", "BGO1.Thresh", "User1.Thresh", "RwGe1.Thresh+GD",
      "ClGe1.Thresh+GD", "BGO1.Thresh+GD", "User1.Thresh+GD", "FT", "FT+GD", "Val", "Val+GD",
      "Inhibit", "StartVal", "FPStop", "StartConv", "FRAM*", "AdrStrobe*", "Readout*",
      "NoneLeft", "MaxClock", "Pass*", "WrFIFO*", "TrigReadout"}},
};

// Output 0 in slot 3 is "sw0.s3". The configuration and the client calls share this spelling, so a
// register is found by the name it was built with.
std::string registerName(std::size_t output, int slot) {
  return "sw" + std::to_string(output) + ".s" + std::to_string(slot);
}

// Builds the database text: the table register for slot 5 with "Simple" as its initial selection,
// then two kSwitch registers per output, the same attributes in slots 3 and 4, so that a selection
// in one card can be seen to clear the other.
std::string configuration() {
  std::string text = "tables.load kTableLoad -s5 -iSimple\n";
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    for (int slot : {3, 4}) {
      // snprintf cuts a longer text off without an error, so a new entry in kOutputs must still
      // fit in 127 characters once slot and channel are filled in.
      char attributes[128];
      std::snprintf(attributes, sizeof attributes, kOutputs[i].attributes, slot,
                    kOutputs[i].channel);
      // For output 0 and slot 3 the line reads "sw0.s3 kSwitch -s3 -c1 -o0x30 -b0 -l16 -dGe -ma1".
      text += registerName(i, slot) + " kSwitch " + attributes + "\n";
    }
  }
  return text;
}

class SwitchAndTablesInParamServer : public torva::testing::ParamServerOnCrate {
 protected:
  // A server is started afresh for each test, so no selection or table carries over from another
  // one. If it does not come up, the fatal failure in startServer keeps the test body from
  // running.
  void SetUp() override { startServer(kCrate, configuration(), "ersTestTablesConfig"); }

  // The words of the last table block written to slot 5.
  std::vector<uint32_t> lastTableWritten() {
    // The whole journal is read again on each call and a later match replaces an earlier one. With
    // no matching block the result stays empty, so callers check the size before they index it.
    std::vector<uint32_t> words;
    for (const auto& a : torva::visa::readJournalFile(dir_.file("journal")))
      if (a.direction == torva::visa::Direction::write && a.block && a.space == kA24 &&
          a.address == kTableAddress && a.count == kTableWords)
        words = a.data;
    return words;
  }
};

// Writes go to slots 3 and 4 in turn, so each selection after an output's first should take the
// output away from the slot that held the previous one.
TEST_F(SwitchAndTablesInParamServer, EverySelectionRoundTripsAndOneOutputHoldsOne) {
  ers::Client client(port_, "crate1");
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    int written = 0;
    for (const char* name : kOutputs[i].names) {
      // The first name sees written as 0 and goes to slot 3, the second sees 1 and goes to slot 4,
      // the third returns to slot 3. The increment happens here, so written is already 1 further
      // down for the first name.
      int slot = written++ % 2 ? 4 : 3, other = slot == 3 ? 4 : 3;
      std::string where = std::string(kOutputs[i].attributes) + " <- " + name;
      ASSERT_EQ(client.write(registerName(i, slot), name), 0) << where;
      ers::Reply back = client.read(registerName(i, slot));
      EXPECT_EQ(back.status, 0) << where;
      // The exact comparison matters where one name begins another: "V+5" must not come back as
      // "V+5VA", nor "FT" as "FT+GD".
      EXPECT_EQ(back.value, name) << where;
      // At an output's first name the other slot has not been selected by this loop yet, so there
      // is nothing to have been cleared.
      if (written > 1) {
        EXPECT_EQ(client.read(registerName(i, other)).value, "Disconnected")
            << where << ": the same output of slot " << other << " was not cleared";
      }
    }
  }
}

// The configuration class (here its test stand-in) and the kTableLoad class
// ParamServer loads by name share one libkTableLoad.so, so the tables the
// configuration computed at its load are what the start-up Init loaded.
TEST_F(SwitchAndTablesInParamServer, TablesAreSharedLoadedAndVerified) {
  // No client has written yet, so this block can only come from the server's start-up.
  std::vector<uint32_t> simple = lastTableWritten();
  ASSERT_EQ(simple.size(), static_cast<std::size_t>(kTableWords));
  EXPECT_EQ(simple[0x0000], 0u);
  EXPECT_EQ(simple[0x0100], 6u);
  EXPECT_EQ(simple[0x0001], 9u);
  EXPECT_EQ(simple[0x0101], 11u);
  ers::Client client(port_, "crate1");
  EXPECT_EQ(client.read("tables.load").value, "Simple");

  // An abbreviation is enough to select a table; the read below gives its full name.
  ASSERT_EQ(client.write("tables.load", "Ig"), 0);
  EXPECT_EQ(client.read("tables.load").value, "Ignore-Opposite-Corner");
  std::vector<uint32_t> corner = lastTableWritten();
  ASSERT_EQ(corner.size(), static_cast<std::size_t>(kTableWords));
  EXPECT_EQ(corner[0x0110], 14u);
  EXPECT_EQ(corner[0x0310], 11u);

  // A table file: loaded whole; with a word the module cannot hold, refused.
  std::vector<uint16_t> words(kTableWords);
  // The values run from 0 to 14, which all fit in the module's 4 bits; word 4000 is 10 before it
  // is changed below.
  for (int i = 0; i < kTableWords; ++i) words[i] = static_cast<uint16_t>(i % 15);
  // Captures words by reference, so each call saves the contents of that moment: the valid table
  // first, the altered one later. The returned path is itself the value written to the register.
  auto save = [&](const std::string& name) {
    writeFile(dir_.file(name), std::string(reinterpret_cast<const char*>(words.data()),
                                           words.size() * sizeof words[0]));
    return dir_.file(name);
  };
  std::string good = save("good.tab");
  ASSERT_EQ(client.write("tables.load", good), 0);
  EXPECT_EQ(client.read("tables.load").value, good);
  // 16 needs a fifth bit, so the module gives back 0. The message prints the values in
  // hexadecimal, hence "expected 10", but the word's index in decimal.
  words[4000] = 16;
  EXPECT_EQ(client.write("tables.load", save("high.tab")), ERS_E_CLASSCALL & 0xFFFF);
  EXPECT_TRUE(server_.waitForOutput(
      "Error in class kTableLoad comparing data at word 4000 - expected 10  received 0"))
      << server_.out();
  // The refused file does not become the register's value: it still names the last table that
  // loaded.
  EXPECT_EQ(client.read("tables.load").value, good);
}

// Every refusal reaches the operators' log as the program loaders' do
// (source 5, level 5), naming the file or table and the reason.
TEST_F(SwitchAndTablesInParamServer, RefusedTablesAreLogged) {
  ers::Client client(port_, "crate1");
  // 100 bytes make only 50 words, so this file is refused for its length.
  writeFile(dir_.file("short.tab"), std::string(100, '\1'));
  std::vector<uint16_t> words(kTableWords, 1);
  words[7] = 16;  // the module keeps 4 bits: read back as 0
  // This file has its full length, so it gets past the length check and fails only when the table
  // is read back.
  writeFile(dir_.file("high.tab"),
            std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof words[0]));
  const std::string table = "Error in class kTableLoad reading table file ";
  struct Case {
    std::string file;
    // The text alone; the loop puts the source and level fields before it.
    std::string line;
  } cases[] = {
      {dir_.file("none.tab"), table + dir_.file("none.tab") + ": No such file or directory"},
      {dir_.file("short.tab"), table + dir_.file("short.tab") + ": it holds fewer than 8192 words"},
      {dir_.file("high.tab"), "Error in class kTableLoad comparing data at word 7 - expected 10  received 0 (loading " +
                                  dir_.file("high.tab") + " into slot 5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.write("tables.load", c.file), ERS_E_CLASSCALL & 0xFFFF) << c.file;
    // The log is read once, without waiting, so the line must be in it by the time the client has
    // its reply. It must also match as a whole line, not as part of a longer one.
    EXPECT_TRUE(logged("5\t5\t" + c.line)) << c.line << "\n" << torva::testing::readFile(dir_.file("messages.log"));
  }
}

}  // namespace
