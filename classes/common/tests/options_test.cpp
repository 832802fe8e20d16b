#include "torva/classes/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "torva/classes/access.h"
#include "torva/classes/value_text.h"

namespace torva::classes {
namespace {

// A record of the kinds of fields classes fill, and a class-like handler:
// numbers (-s, -g and -G with their own meanings, -o that can stop the
// scan), a width, an access mode, prefix and unit, and a word value (-f).
struct Fields {
  int slot = -1;
  int width = 0;
  int access = -1;
  int lowerG = 0;
  int upperG = 0;
  int offset = 0;
  char prefix = 0;
  std::string unit;
  std::string file;

  bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "slot " << f.slot << " width " << f.width << " access " << f.access << " g "
             << f.lowerG << " G " << f.upperG << " o " << f.offset << " prefix '"
             << (f.prefix ? f.prefix : '0') << "' unit '" << f.unit << "' file '" << f.file
             << "'";
}

struct Scanned {
  int result;
  Fields fields;
};

Scanned scan(const std::string& text) {
  Fields f;
  char unit[kUnitSize] = {};
  AttrText copy(text.data(), static_cast<int>(text.size()));
  ScanResult result = scanOptions(
      copy, "sgGowpquf",
      [&](char letter, OptionValue& v) {
        switch (letter) {
          case 's': return store(f.slot, v.slot());
          case 'g': return store(f.lowerG, v.number());
          case 'G': return store(f.upperG, v.number());
          case 'o': {
            auto address = v.numberUpTo(4096);
            if (!address) return Step::bad;
            if (*address > 255) return Step::stop;
            f.offset = static_cast<int>(*address);
            return Step::taken;
          }
          case 'w': return store(f.width, v.width());
          case 'p': return store(f.access, v.access(kPlainAccessNames));
          case 'q': return readPrefix(v, f.prefix);
          case 'u': return readUnit(v, unit);
          case 'f': f.file = std::string(v.word()); return Step::taken;
          default: return Step::taken;
        }
      });
  f.unit = unit;
  return {result == ScanResult::ok ? 0 : result == ScanResult::bad ? -1 : -2, f};
}

using Change = std::function<void(Fields&)>;
Fields with(std::initializer_list<Change> changes) {
  Fields f;
  for (auto& change : changes) change(f);
  return f;
}
Change slotIs(int s) { return [s](Fields& f) { f.slot = s; }; }
Change widthIs(int w) { return [w](Fields& f) { f.width = w; }; }
Change accessIs(int a) { return [a](Fields& f) { f.access = a; }; }
Change prefixIs(char p) { return [p](Fields& f) { f.prefix = p; }; }
Change unitIs(std::string u) { return [u](Fields& f) { f.unit = u; }; }
Change fileIs(std::string n) { return [n](Fields& f) { f.file = n; }; }
Change gIs(int g, int G) {
  return [g, G](Fields& f) {
    f.lowerG = g;
    f.upperG = G;
  };
}
Change offsetIs(int o) { return [o](Fields& f) { f.offset = o; }; }

struct ScanCase {
  const char* text;
  int result;  // 0, -1 a bad value, -2 the scan stopped
  Fields fields;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ScannerTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTable, GivesResultAndFields) {
  const ScanCase& c = GetParam();
  Scanned s = scan(c.text);
  EXPECT_EQ(s.result, c.result);
  EXPECT_EQ(s.fields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScannerTable,
    ::testing::Values(
        // The ways of writing a value, and no text at all.
        ScanCase{"-s3", 0, with({slotIs(3)})}, ScanCase{"-s 3", 0, with({slotIs(3)})},
        ScanCase{"-s=3", 0, with({slotIs(3)})}, ScanCase{"-s = 3", 0, with({slotIs(3)})},
        ScanCase{"", 0, with({})},
        // A bad value keeps the field and the scan goes on.
        ScanCase{"-s13 -w16", -1, with({widthIs(16)})}, ScanCase{"-s-1", -1, with({})},
        ScanCase{"-s", -1, with({})}, ScanCase{"-s0x0c", 0, with({slotIs(12)})},
        ScanCase{"-s010", 0, with({slotIs(8)})},
        ScanCase{"-w8 -w24", -1, with({widthIs(8)})}, ScanCase{"-w32", 0, with({widthIs(32)})},
        // Either case, unless the class gives the two cases their own meaning.
        ScanCase{"-S4 -W1", 0, with({slotIs(4), widthIs(16)})},
        ScanCase{"-g5 -G6", 0, with({gIs(5, 6)})}, ScanCase{"-G6 -g5", 0, with({gIs(5, 6)})},
        // Unknown letters and stray dashes are passed over.
        ScanCase{"-x9 -s2 - -", 0, with({slotIs(2)})}, ScanCase{"-s2 -", 0, with({slotIs(2)})},
        // A dash inside a number value starts nothing.
        ScanCase{"-g-5 -s1", 0, with({slotIs(1), gIs(-5, 0)})},
        // Access names by their first two characters.
        ScanCase{"-prw", 0, with({accessIs(2)})}, ScanCase{"-prwx", 0, with({accessIs(2)})},
        ScanCase{"-pwo", 0, with({accessIs(1)})}, ScanCase{"-pxx", -1, with({})},
        ScanCase{"-prc", -1, with({})}, ScanCase{"-p", -1, with({})},
        ScanCase{"-p -s3", -1, with({slotIs(3)})},
        // The prefix: a letter of the SI table, else a blank (also at the end).
        ScanCase{"-qm", 0, with({prefixIs('m')})}, ScanCase{"-qK", 0, with({prefixIs(' ')})},
        ScanCase{"-q -us", 0, with({prefixIs(' '), unitIs("s")})},
        ScanCase{"-q", 0, with({prefixIs(' ')})},
        ScanCase{"-q-us", 0, with({prefixIs(' '), unitIs("s")})},
        // Units: the first word, at most four characters; an option is no unit.
        ScanCase{"-ueV -s1", 0, with({unitIs("eV"), slotIs(1)})},
        ScanCase{"-uVolts", 0, with({unitIs("Volt")})},
        ScanCase{"-u -s2", 0, with({slotIs(2)})},
        // A word value may hold a dash and a letter the class knows.
        ScanCase{"-f/data/run-s9-w8.dat -s2", 0,
                 with({fileIs("/data/run-s9-w8.dat"), slotIs(2)})},
        ScanCase{"-fname -p-s4", -1, with({fileIs("name"), slotIs(4)})},
        ScanCase{"-um-s -w8", 0, with({unitIs("m-s"), widthIs(8)})},
        // A value that ends the scan at once: later options are not applied.
        ScanCase{"-s1 -o0x100 -s2", -2, with({slotIs(1)})},
        ScanCase{"-o5000 -s2", -1, with({slotIs(2)})},
        ScanCase{"-o0x20 -s2", 0, with({offsetIs(0x20), slotIs(2)})}));

TEST(Scanner, ReadsOnlyTheCountedBytes) {
  const char text[] = "-s3 -w16 -s4";
  Fields f;
  auto handler = [&](char letter, OptionValue& v) {
    return letter == 's' ? store(f.slot, v.slot()) : store(f.width, v.width());
  };
  AttrText counted(text, 8);
  EXPECT_EQ(scanOptions(counted, "sw", handler), ScanResult::ok);
  EXPECT_EQ(f.slot, 3);
  EXPECT_EQ(f.width, 16);
  // A NUL inside the text ends the value before it.
  const char embedded[] = {'-', 's', '\0', '5', ' ', '-', 'w', '8'};
  AttrText withNul(embedded, sizeof embedded);
  EXPECT_EQ(scanOptions(withNul, "sw", handler), ScanResult::bad);
  EXPECT_EQ(f.width, 8);
  AttrText none(nullptr, 0), negative(text, -4);
  EXPECT_EQ(scanOptions(none, "sw", handler), ScanResult::ok);
  EXPECT_EQ(scanOptions(negative, "sw", handler), ScanResult::ok);
}

TEST(Scanner, FormatAndSwitchValues) {
  struct Case {
    const char* value;
    char format;
    bool bad;
    bool on;
  };
  for (const Case& c : {Case{"d", 'd', false, true}, Case{"D", 'd', false, true},
                        Case{"X", 'x', false, true}, Case{"q", 'x', true, true},
                        Case{"", 'x', true, true}, Case{"0", 'x', true, false},
                        Case{"off", 'x', true, false}, Case{"On", 'x', true, false}}) {
    OptionValue v(c.value);
    char format = 'd';
    EXPECT_EQ(readFormat(v, format), c.bad ? Step::bad : Step::taken) << c.value;
    EXPECT_EQ(format, c.format) << c.value;
    EXPECT_EQ(v.onOff(), c.on) << c.value;
  }
}

}  // namespace
}  // namespace torva::classes
