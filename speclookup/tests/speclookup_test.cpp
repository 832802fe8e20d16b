/*
 * Checks sasSpecLookup against tables of names, each with the index it must give and the exact
 * message it must cause. One parametrised test runs every row with a log file in its own temporary
 * directory and standard output captured, then compares the index, the printed text and the log.
 * The helpers build the expected messages, and a null name has a test of its own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "speclookup.h"
#include "torva/testing.h"

namespace {

// Only the pointer to the name is kept, so the rows use string literals, which outlive the tests.
struct Lookup {
  const char* name;
  int index;
  // The message printed and logged (source 8, level 5), or "" for none.
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Lookup.
// A failing row is then shown by its name instead of its raw bytes.
void PrintTo(const Lookup& l, std::ostream* os) { *os << l.name; }

// The wording is spelled out again here, so a change to the library's messages makes these tests
// fail.
std::string notUnderstood(const std::string& name) {
  return "speclookup: sasSpecLookup - name " + name + " not understood";
}
// An empty at still leaves the " at " in place, so the message for Ge12 ends in a space.
std::string notUnderstoodAt(const std::string& name, const std::string& at) {
  return notUnderstood(name) + " at " + at;
}
std::string formatError(const std::string& name, const std::string& at) {
  return "speclookup: sasSpecLookup - name " + name + " format error at " + at;
}

class SpecLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(SpecLookup, GivesTheIndexAndMessage) {
  const Lookup& l = GetParam();
  torva::testing::TempDir dir;
  std::string log = dir.file("msg.log");
  // Set before the lookup so that its message lands in this row's file; the 1 replaces any value
  // inherited from the environment.
  setenv("TORVA_MSGLOG", log.c_str(), 1);
  testing::internal::CaptureStdout();
  int index = sasSpecLookup(l.name);
  // Ends the capture before the first check, so that failure output reaches the real standard
  // output.
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("TORVA_MSGLOG");
  // Adds the index in hexadecimal to a failure, to be compared with the table; -1 shows as
  // ffffffff.
  EXPECT_EQ(index, l.index) << std::hex << index;
  // A row without a message also demands silence, in the output and in the log, even when the
  // index is -1.
  if (l.message.empty()) {
    EXPECT_EQ(out, "");
    EXPECT_EQ(torva::testing::readFile(log), "");
  } else {
    EXPECT_EQ(out, l.message + "\n");
    // The log line holds source, level and text separated by tabs, while the printed line is the
    // text alone.
    EXPECT_EQ(torva::testing::readFile(log), "8\t5\t" + l.message + "\n");
  }
}

// Limits are tested from both sides: groups 255 and 256, items 63 and 64, NIM items 31 and 32,
// ROCO 47 and 48. NIM3.Item31.q1 gives 64 + 31 = 0x5F above group 3. Trig.EvNumber passes because
// only the beginning is compared.
INSTANTIATE_TEST_SUITE_P(
    FixedForms, SpecLookup,
    ::testing::Values(Lookup{"Group5.Item10.q2", 0x8A05, ""}, Lookup{"Group5", 0x0005, ""},
                      Lookup{"Group255.Item63.q3", 0xFFFF, ""}, Lookup{"Group256.Item0.q0", -1, ""},
                      Lookup{"Group5.Item64", -1, ""}, Lookup{"Group5.Item1.q4", -1, ""},
                      Lookup{"NIM3.Item31.q1", 0x5F03, ""}, Lookup{"NIM3.Item32.q0", -1, ""},
                      Lookup{"Hist.1a2b", 0x1A2B, ""}, Lookup{"Hist.0xFFFF", 0xFFFF, ""},
                      Lookup{"Hist.10000", -1, ""}, Lookup{"Trig.Start", 0xFFFF, ""},
                      Lookup{"Trig.EvNum", 0xFFFF, ""}, Lookup{"Trig.EvNumber", 0xFFFF, ""},
                      Lookup{"ROCO5.EndSub.q1", 0x45FF, ""}, Lookup{"ROCO47", 0x2FFF, ""},
                      Lookup{"ROCO48.EndSub.q0", -1, ""}));

// Negative numbers and numbers too long for an int are refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    BadNumbers, SpecLookup,
    ::testing::Values(Lookup{"Group-1.Item0.q0", -1, ""}, Lookup{"Group1.Item-1", -1, ""},
                      Lookup{"Group1.Item1.q-1", -1, ""}, Lookup{"Group4294967301.Item0.q0", -1, ""},
                      Lookup{"NIM-3.Item1.q0", -1, ""}, Lookup{"Hist.-1", -1, ""},
                      Lookup{"Hist.100000000000000000000001", -1, ""}, Lookup{"ROCO-1.EndSub.q0", -1, ""},
                      Lookup{"ROCO1.EndSub.q99999999999", -1, ""}, Lookup{"Ge-1.FT", -1, ""},
                      Lookup{"Ge99999999999999999999.FT", -1, ""}, Lookup{"VRE-16.StartSub", -1, ""},
                      Lookup{"Ge12.CO.q-2", -1, ""}, Lookup{"Ge12.CO.q4294967298", -1, ""}));

// The expected error text starts after the character that failed: in Ge12.FTxyz the x stands where
// a dot should, so "yz" is reported. ESS4 has group 4 + 128 = 0x84, and ESS128 would need 256 and
// is refused. Ge12.CO.q5 gives the q bits of 1, hence 0x430C. ESS4.TDC.QC and ESS4.TDC check that
// the longer entry is found first.
INSTANTIATE_TEST_SUITE_P(
    DetectorTypes, SpecLookup,
    ::testing::Values(
        Lookup{"Ge12.20MeV", 0x000C, ""}, Lookup{"Ge12.CO.q2", 0x830C, ""}, Lookup{"Ge12.CO.q5", 0x430C, ""},
        Lookup{"Ge12.CO.q", 0x030C, ""}, Lookup{"Ge12.FT.x", -1, formatError("Ge12.FT.x", "")},
        Lookup{"Ge12.FTxyz", -1, formatError("Ge12.FTxyz", "yz")},
        Lookup{"Ge12.FT.", -1, formatError("Ge12.FT.", "")},
        Lookup{"Ge012.FT", -1, notUnderstoodAt("Ge012.FT", ".FT")},
        Lookup{"Ge12", -1, notUnderstoodAt("Ge12", "")}, Lookup{"Ge", -1, notUnderstoodAt("Ge", "")},
        Lookup{"Ge12.Energy", -1, notUnderstoodAt("Ge12.Energy", "Energy")},
        Lookup{"Ge300.FT", -1, ""}, Lookup{"Ge255.FT", 0x02FF, ""},
        Lookup{"BGO7.TAC", 0xC507, ""}, Lookup{"BGO7.TAC.q1", 0xC507, ""}, Lookup{"BGO7.TACkle", 0xC507, ""},
        Lookup{"BgoBall3.TAC", 0xC203, ""}, Lookup{"Diamant9.ID.q1", 0x4109, ""},
        Lookup{"Nwall10.qvc", 0x020A, ""}, Lookup{"Euclides2.c.TAC", 0x0B02, ""},
        Lookup{"Clover1.BGO.TAC", 0xC501, ""}, Lookup{"Clover1.Not used.q1", 0x4701, ""},
        Lookup{"Clover1.GeE.CO", 0x1B01, ""}, Lookup{"Clover1.RdOut.EvNum", 0x3E01, ""},
        Lookup{"ClusterGe3.GeG.FT.q1", 0x5403, ""}, Lookup{"ClusterGe3.GIR.EvNum", 0x3E03, ""},
        Lookup{"ClusterBGO3.GIR.EvNum", 0xFD03, ""}, Lookup{"ClusterBGO3.BGOR.TAC", 0xFC03, ""},
        Lookup{"ClusterBGO3.BGOPattern.Low", 0xD803, ""}, Lookup{"Saphir1.GIR.EvNum", 0x3E01, ""},
        Lookup{"QDC3214V2.Adc5", 0x0502, ""}, Lookup{"QDC3214V2.Adc17", 0x1102, ""},
        Lookup{"TDR32V2.Adc31.q1", 0x5F02, ""}, Lookup{"TDC3214V7.Adc0", 0x0007, ""},
        Lookup{"ADC3214V4.Adc32", -1, formatError("ADC3214V4.Adc32", "")},
        Lookup{"ADC6414V1.Adc63", 0x3F01, ""}, Lookup{"QDC6414V1.Adc9", 0x0901, ""},
        Lookup{"VRE20.EvNum.MSW", 0x24F9, ""}, Lookup{"VRE0.StartSub", 0x00F8, ""},
        Lookup{"TriggerMK2.GIR.EvNum", 0x3EF6, ""}, Lookup{"TriggerMK2.RTC_W2.q2", 0x8AF6, ""},
        Lookup{"Trig.FTVal", 0xF0FF, ""}, Lookup{"Trig.TAC", 0xF5FF, ""}, Lookup{"FVI.GIR.EvNum", 0x3EF5, ""},
        Lookup{"CsI5.PI", 0x0105, ""}, Lookup{"CsI5.GIR.EvNum", 0x3E05, ""},
        Lookup{"HRGe8x1.D.TAC", 0x0B01, ""}, Lookup{"ECC2.EVRI.EvNum", 0x3E02, ""},
        Lookup{"ESS4.TDC", 0x0684, ""}, Lookup{"ESS4.TDC.QC", 0x0484, ""}, Lookup{"ESS127.Energy", 0x00FF, ""},
        Lookup{"ESS128.Energy", -1, ""}, Lookup{"GOCCE1.XtalD.Seg3.Time", 0x1F01, ""},
        Lookup{"GOCCE1.GIR.EvNum", 0x3E01, ""}, Lookup{"TGIR9.Item6", 0x0609, ""},
        Lookup{"Icare2.Adc0", 0x0102, ""}, Lookup{"Icare2.Adc3.q3", 0xC402, ""},
        Lookup{"Xyz1.Energy", -1, notUnderstood("Xyz1.Energy")}, Lookup{"ge1.FT", -1, notUnderstood("ge1.FT")},
        Lookup{"", -1, notUnderstood("")}));

// Kept out of the tables because PrintTo would stream the null pointer. It checks the printed
// message but not the log.
TEST(SpecLookupNull, ANullNameIsNotUnderstood) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(sasSpecLookup(nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), notUnderstood("(null)") + "\n");
}

}  // namespace
