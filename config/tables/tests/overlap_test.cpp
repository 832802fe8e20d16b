// No completed row may reach register bits that another row of its card
// reaches, beyond the sharing the given tables show: a register and its
// fields, a status word read where a command word is written, the raw data
// words, and two registers whose names the given rows show sharing bits
// (a gain bit that is also a threshold's range bit).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "register_reach.h"
#include "table_uses.h"
#include "torva/attr_template.h"

namespace torva::tables {
namespace {

constexpr int kSlot = 3;

using ArgSets = std::vector<std::vector<int>>;

ArgSets crystals(int first, int last, int base) {
  ArgSets sets;
  for (int i = first; i <= last; ++i) sets.push_back({kSlot, i, base});
  return sets;
}

ArgSets indices(int first, int last) {
  ArgSets sets;
  for (int i = first; i <= last; ++i) sets.push_back({kSlot, i});
  return sets;
}

ArgSets append(ArgSets a, const ArgSets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The values the builders pass to the sub-part tables, by table.
ArgSets partArgs(const std::string& table) {
  if (table == "Clover crystal") return indices(1, 5);
  if (table == "ClusterGe crystal") return append(crystals(0, 3, 256), crystals(0, 3, 384));
  if (table == "ClusterGe discriminator") return indices(0, 7);
  if (table == "ClusterBgo pattern") return {{kSlot, 0, 256}};
  if (table == "ClusterBgo crystal")
    return append(append(append(append(crystals(4, 4, 640), crystals(1, 5, 256)), crystals(0, 4, 384)),
                         crystals(0, 4, 512)),
                  crystals(0, 3, 640));
  if (table == "ClusterBgo discriminator") return indices(0, 19);
  return {{kSlot}};
}

int channelCount(int typeCode) { return typeCode == 19 || typeCode == 20 ? 64 : 32; }

// Detectors over the channels their tables' blocks hold, with the values
// their builders pass.
ArgSets detectorArgs(const std::string& table) {
  ArgSets sets;
  auto each = [&](int channels, auto values) {
    for (int ch = 1; ch <= channels; ++ch)
      for (const std::vector<int>& v : values(ch)) sets.push_back(v);
  };
  if (table == "Saphir CFD") each(16, [](int ch) { return ArgSets{{kSlot, ch - 1}}; });
  if (table == "Saphir address")
    each(16, [](int ch) { return ArgSets{ch <= 8 ? std::vector{kSlot, ch - 1, 256} : std::vector{kSlot, ch - 9, 512}}; });
  if (table == "Saphir energy-ready")
    each(16, [](int ch) { return ArgSets{ch <= 8 ? std::vector{kSlot, 256, 2 * ch - 2} : std::vector{kSlot, 512, 2 * ch - 18}}; });
  if (table == "Saphir timing-ready")
    each(16, [](int ch) { return ArgSets{ch <= 8 ? std::vector{kSlot, 256, 2 * ch - 1} : std::vector{kSlot, 512, 2 * ch - 17}}; });
  if (table == "CsI pole-zero") each(8, [](int ch) { return ArgSets{{kSlot, ch - 1}}; });
  if (table == "CsI address")
    each(8, [](int ch) { return ArgSets{ch <= 4 ? std::vector{kSlot, ch - 1, 256} : std::vector{kSlot, ch - 5, 384}}; });
  if (table == "ECC sub-detector" || table == "HRGe8x sub-detector")
    each(2, [](int ch) { return ArgSets{{kSlot, 4 * (ch - 1)}, {kSlot, 4 * (ch - 1) + 1}, {kSlot, 4 * (ch - 1) + 2}, {kSlot, 4 * (ch - 1) + 3}}; });
  if (table == "ESS detector") each(8, [](int ch) { return ArgSets{{kSlot, ch - 1}}; });
  if (table == "BGO detector" || table == "BgoBall detector" || table == "Germanium detector")
    each(4, [](int ch) { return ArgSets{{kSlot, ch}}; });
  if (table == "Icare detector" || table == "Demon detector") each(4, [](int ch) { return ArgSets{{kSlot, ch - 1}}; });
  return sets;
}

struct Instance {
  std::string table;
  const RegisterRow* row;
  std::string text;
  std::vector<Reach> reaches;
};

void add(std::vector<Instance>& card, const TableUse& use, const RegisterRow& row, const std::vector<int>& args) {
  std::optional<std::string> text = formatTemplate(row.attrTemplate, args);
  ASSERT_TRUE(text) << use.name << " " << row.suffix;
  card.push_back({use.name, &row, *text, reaches(row.className, *text)});
}

std::vector<Instance> cardRows(const TypeTables& type) {
  std::vector<Instance> card;
  for (const TableUse& use : type.tables)
    for (const RegisterRow* r = use.rows; r->suffix; ++r) {
      if (use.walk == TableWalk::Channel)
        for (int n = 0; n < channelCount(type.code); ++n) add(card, use, *r, channelRowArgs(*r, kSlot, n));
      else if (use.walk == TableWalk::Part)
        for (const std::vector<int>& args : partArgs(use.name)) add(card, use, *r, args);
      else
        add(card, use, *r, sampleArgs(use, *r));
    }
  if (const TypeTables* detector = detectorTables(type.code))
    for (const TableUse& use : detector->tables)
      for (const RegisterRow* r = use.rows; r->suffix; ++r)
        for (const std::vector<int>& args : detectorArgs(use.name)) add(card, use, *r, args);
  return card;
}

bool rawDataRow(const RegisterRow& row) {
  return !std::strcmp(row.suffix, "datal") || !std::strcmp(row.suffix, "dataw") || !std::strcmp(row.suffix, "datas");
}

// Sharing every card may show: the raw data words over whatever lies at
// their offset, a register and its fields, a status word and a command word.
bool sharingAllowed(const Instance& a, const Reach& ra, const Instance& b, const Reach& rb) {
  if (rawDataRow(*a.row) || rawDataRow(*b.row)) return true;
  if (!sameRegister(ra, rb)) return false;
  if (wholeRegister(ra) != wholeRegister(rb)) return true;
  return (ra.access == Access::ReadOnly && rb.access == Access::WriteOnly) ||
         (ra.access == Access::WriteOnly && rb.access == Access::ReadOnly);
}

using NamePair = std::pair<std::string, std::string>;

NamePair names(const Instance& a, const Instance& b) {
  std::string x = a.row->suffix, y = b.row->suffix;
  return x < y ? NamePair{x, y} : NamePair{y, x};
}

// Calls visit(a, b) for every two rows of the card that share bits beyond
// the sharing every card may show.
template <typename Visit>
void forEachClash(const std::vector<Instance>& card, Visit visit) {
  for (std::size_t i = 0; i < card.size(); ++i)
    for (std::size_t j = i + 1; j < card.size(); ++j) {
      const Instance &a = card[i], &b = card[j];
      bool clash = false;
      for (const Reach& ra : a.reaches)
        for (const Reach& rb : b.reaches) clash = clash || (overlap(ra, rb) && !sharingAllowed(a, ra, b, rb));
      if (clash) visit(a, b);
    }
}

// Pairs of names that the given rows of some card show sharing bits.
const std::set<NamePair>& shownPairs() {
  static const std::set<NamePair> pairs = [] {
    std::set<NamePair> found;
    for (const TypeTables& type : moduleTypeTables())
      forEachClash(cardRows(type), [&](const Instance& a, const Instance& b) {
        if (!a.row->completed && !b.row->completed) found.insert(names(a, b));
      });
    return found;
  }();
  return pairs;
}

class CompletedRows : public ::testing::TestWithParam<TypeTables> {};

TEST_P(CompletedRows, ReachNoBitsOfAnotherRow) {
  std::ostringstream clashes;
  forEachClash(cardRows(GetParam()), [&](const Instance& a, const Instance& b) {
    if ((a.row->completed || b.row->completed) && !shownPairs().count(names(a, b)))
      clashes << a.table << " " << a.row->suffix << " [" << a.text << "] and " << b.table << " " << b.row->suffix
              << " [" << b.text << "]\n";
  });
  EXPECT_EQ(clashes.str(), "");
}

std::string testName(const TypeTables& type) {
  std::string name = "type" + std::to_string(type.code) + "_";
  for (const char* c = type.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryModuleType, CompletedRows, ::testing::ValuesIn(moduleTypeTables()),
                         [](const auto& info) { return testName(info.param); });

// The check itself: a completed field over a given field of the same bits is
// caught, the register-and-field sharing is not.
TEST(OverlapCheck, TellsClashingFieldsFromARegisterAndItsFields) {
  auto field = [](const char* text) { return reaches("kBitField", text).front(); };
  Reach whole = field("-s3 -o0x10 -w16 -prw -fx -b0 -l0");
  Reach bit2 = field("-s3 -o0x10 -w16 -prw -fd -b2 -l1");
  Reach bits0to3 = field("-s3 -o0x10 -w16 -prw -fd -b0 -l4");
  Reach wideAbove = field("-s3 -o0x0e -w32 -prw -fx");
  EXPECT_TRUE(overlap(bit2, bits0to3));
  EXPECT_TRUE(overlap(whole, bit2));
  EXPECT_FALSE(overlap(field("-s3 -o0x10 -w16 -prw -fd -b4 -l1"), bit2));
  EXPECT_TRUE(overlap(wideAbove, bit2));
  EXPECT_FALSE(overlap(field("-s3 -o0x12 -w16 -prw -fx"), whole));
  // A16 and A24 registers of one offset are different registers.
  EXPECT_FALSE(overlap(reaches("kWord16", "-s3 -o0x10 -w16 -prw").front(), whole));
  // Two timing bytes share a word but no bits.
  EXPECT_FALSE(overlap(reaches("kTiming", "-s3 -o0x40").front(), reaches("kTiming", "-s3 -o0x41").front()));
  EXPECT_TRUE(overlap(reaches("kTiming", "-s3 -o0x41").front(), field("-s3 -o0x40 -w16 -prw -fd -b8 -l1")));
}

}  // namespace

void PrintTo(const TypeTables& type, std::ostream* out) { *out << type.name; }

}  // namespace torva::tables
