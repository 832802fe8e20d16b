/*
 * Exercises the register database inside the test process, calling its functions directly and
 * checking return values together with errno. NameCheck needs no database; DefineTest and
 * UpdateTest are two names for one fixture, which empties the database before and after a test.
 * The DefineTest cases edit the live database one register at a time. The UpdateTest cases mostly
 * fill the next database with add, make it live with ersDbUpdate and sort it with ersDbSort before
 * looking names up. Records of ersTestStore serve as probes, since they note whose id they
 * inherited and how often Init ran.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "database_fixture.h"

namespace {

TEST(NameCheck, AcceptsPrintableAsciiUpToTheWireLimit) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"Ge1.c7.Gain", true}, {"", true},   {"~!#$%&()*+,-./:;<=>?@[]^_`{|}", true}, {"a b", false},
      {"tab\t", false},      {"\x80x", false}, {"caf\xc3\xa9", false},              {std::string(1024, 'n'), true},
      {std::string(1025, 'n'), false},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a code left by an earlier refusal cannot satisfy the errno check.
    errno = 0;
    int result = ersCheckName(c.name.c_str());
    EXPECT_EQ(result, c.valid ? 0 : -1) << c.name.substr(0, 20);
    if (!c.valid) {
      EXPECT_EQ(errno, ERS_E_NAME);
    }
  }
}

using DefineTest = DatabaseTest;

TEST_F(DefineTest, KeepsTheLiveDatabaseSortedAndRefusesDuplicates) {
  for (const char* name : {"m", "b", "z", "a", "k"}) ASSERT_EQ(ersDbDefine(name, "ersTestStore"), 0);
  ASSERT_EQ(write("k", "value"), 0);

  errno = 0;
  // The class differs from that of the first "k", so the refusal goes by name alone.
  EXPECT_EQ(ersDbDefine("k", "ersTestSizeOnly"), -1);
  EXPECT_EQ(errno, ERS_E_DUPLICATE);

  std::vector<std::string> names;
  for (int i = 0; i < ersDbCount(); ++i) names.push_back(ersDbName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "k", "m", "z"}));
  EXPECT_EQ(read("k"), "value");  // the first "k" is untouched
  // The position is where a name would be inserted: "c" belongs between "b" at 1 and "k" at 2, and
  // "zz" after all five.
  EXPECT_EQ(ersDbPosition("c"), 2);
  EXPECT_EQ(ersDbPosition("zz"), 5);
  EXPECT_EQ(ersDbFind("c"), -1);
  EXPECT_EQ(errno, ERS_E_NOREGISTER);
}

TEST_F(DefineTest, RefusesBadNamesAndUnknownClassesWithoutAddingAnything) {
  struct Case {
    const char* name;
    const char* classSpec;
    int code;
  } cases[] = {
      {"a b", "ersTestStore", ERS_E_NAME},
      {"x", "ersNoSuchClassLibrary", ERS_E_CLASS},
      {"x", "", ERS_E_CLASS},  // binds the program itself, which has no "AttrSize"
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(ersDbDefine(c.name, c.classSpec), -1) << c.name << " " << c.classSpec;
    EXPECT_EQ(errno, c.code) << c.name << " " << c.classSpec;
    EXPECT_EQ(ersNbAdd(c.name, c.classSpec), -1);
  }
  EXPECT_EQ(ersDbCount(), 0);
  // The update returns how many registers it took over, so 0 shows that the refused ersNbAdd calls
  // left nothing in the next database either.
  EXPECT_EQ(ersDbUpdate(), 0);
}

TEST_F(DefineTest, DeleteRemovesOnlyTheNamedRegister) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(ersDbDefine(name, "ersTestStore"), 0);
  EXPECT_EQ(ersDbDelete("b"), 0);
  EXPECT_EQ(ersDbDelete("b"), -1);
  EXPECT_EQ(errno, ERS_E_NOREGISTER);
  EXPECT_EQ(ersDbCount(), 2);
  EXPECT_STREQ(ersDbName(1), "c");
  EXPECT_EQ(ersDbName(2), nullptr);
  EXPECT_EQ(ersDbName(-1), nullptr);
  EXPECT_EQ(ersCheckIndex(2), -1);
  EXPECT_EQ(errno, ERS_E_INDEX);
}

TEST_F(DefineTest, MatchScansOnlyTheGivenRangeOfIndices) {
  for (const char* name : {"a1", "a2", "b1", "b2"}) ASSERT_EQ(ersDbDefine(name, "ersTestStore"), 0);
  // Indices follow the sorted order: a1 is 0, a2 is 1, b1 is 2 and b2 is 3. An end beyond the last
  // register is accepted.
  EXPECT_EQ(ersDbMatch("b*", 0, 3), 2);
  EXPECT_EQ(ersDbMatch("b*", 3, 100), 3);
  EXPECT_EQ(ersDbMatch("a*", 2, 3), -1);
  EXPECT_EQ(errno, ERS_E_NOREGISTER);
  EXPECT_EQ(ersDbMatch("b*", 0, 1), -1);
}

using UpdateTest = DatabaseTest;

TEST_F(UpdateTest, RegNewAttrChecksTheIndexAndTheClassResult) {
  int index = add("r", "ersTestStore");
  ASSERT_EQ(index, 0);
  errno = 0;
  EXPECT_EQ(ersRegNewAttr(1, "rc", 2), -1);
  EXPECT_EQ(errno, ERS_E_NOREGISTER);
  // WtAttr of ersTestStore returns -1 for a word it does not know, which the database reports as
  // ERS_E_CLASSCALL.
  EXPECT_EQ(ersRegNewAttr(0, "nonsense", 8), -1);
  EXPECT_EQ(errno, ERS_E_CLASSCALL);
  EXPECT_EQ(ersRegNewAttr(0, "rc", 2), 0);
}

TEST_F(UpdateTest, AnEmptyNextDatabaseEmptiesTheLiveOne) {
  ASSERT_EQ(ersDbDefine("old", "ersTestStore"), 0);
  EXPECT_EQ(ersDbUpdate(), 0);
  EXPECT_EQ(ersDbSort(), 0);
  EXPECT_EQ(ersDbCount(), 0);
}

// A record of another class has another layout: Init gets the old record
// only from a register of the same name and the same class.
TEST_F(UpdateTest, InitInheritsTheOldRecordOnlyFromTheSameClass) {
  add("a.first", "ersTestStore", "id=7");
  add("b.changes", "ersTestSizeOnly");
  add("c.kept", "ersTestStore", "id=9");
  ersDbUpdate();
  ersDbSort();
  ASSERT_EQ(write("a.first", "kept value"), 0);

  // Added without an id= word, so the 7 found below can only have come from the old record.
  add("a.first", "ersTestStore");
  add("b.changes", "ersTestStore");
  add("c.kept", "ersTestSizeOnly");
  add("d.new", "ersTestStore");
  EXPECT_EQ(ersDbUpdate(), 4);
  EXPECT_EQ(ersDbSort(), 0);

  EXPECT_EQ(store("a.first").inheritedId, 7);
  EXPECT_EQ(read("a.first"), "kept value");
  EXPECT_EQ(store("b.changes").inheritedId, -1);
  EXPECT_EQ(store("d.new").inheritedId, -1);
  EXPECT_EQ(store("d.new").initCount, 1);
}

// A rebuild initialises every register once, itself: an alias, new or kept,
// touches nothing, so its target keeps what a client wrote.
TEST_F(UpdateTest, AnAliasInitialisesNothingDuringARebuild) {
  add("target", "ersTestStore", "init=template");
  add("kept.link", "alias:target");
  ersDbUpdate();
  ersDbSort();
  ASSERT_EQ(read("target"), "template");
  ASSERT_EQ(write("target", "client"), 0);

  add("kept.link", "alias:target");
  add("new.link", "alias:target");
  add("target", "ersTestStore", "init=template");
  EXPECT_EQ(ersDbUpdate(), 3);
  ersDbSort();
  // Init with a previous record copies its value and ignores the init= word, so "client" shows
  // that the target was initialised from its old record.
  EXPECT_EQ(read("target"), "client");
  EXPECT_EQ(store("target").initCount, 1);

  // A client's Init of an alias still initialises the target.
  EXPECT_EQ(ersRegInit(ersDbFind("new.link")), 0);
  // The template is back because this Init had no previous record to copy from, so the init= word
  // applied again.
  EXPECT_EQ(read("target"), "template");
}

TEST_F(UpdateTest, RandomRebuildsMatchAReference) {
  std::mt19937 random(20240611);
  struct Old {
    std::string cls;
    int id;
  };
  std::map<std::string, Old> previous;
  int nextId = 1;
  for (int round = 0; round < 40; ++round) {
    int count = std::uniform_int_distribution<>(0, 60)(random);
    std::map<std::string, int> occurrences;
    for (int i = 0; i < count; ++i) {
      std::string name = "r" + std::to_string(std::uniform_int_distribution<>(0, 39)(random));
      bool isStore = std::uniform_int_distribution<>(0, 3)(random) != 0;
      // Ids never repeat across rounds, so an inherited id points to exactly one earlier record.
      int index = add(name, isStore ? "ersTestStore" : "ersTestSizeOnly",
                      isStore ? "id=" + std::to_string(nextId++) : "");
      ASSERT_EQ(index, i);
      ++occurrences[name];
    }
    bool duplicates = std::any_of(occurrences.begin(), occurrences.end(), [](auto& o) { return o.second > 1; });

    ASSERT_EQ(ersDbUpdate(), count);
    errno = 0;
    int sorted = ersDbSort();
    // Duplicates make the sort report a failure, yet one register per name stays in the database.
    EXPECT_EQ(sorted, duplicates ? -1 : 0) << "round " << round;
    if (duplicates) {
      EXPECT_EQ(errno, ERS_E_DUPLICATE);
    }

    ASSERT_EQ(ersDbCount(), static_cast<int>(occurrences.size()));
    std::map<std::string, Old> now;
    for (int i = 0; i < ersDbCount(); ++i) {
      ersRegister* reg = ersDbRegister(i);
      if (i > 0) {
        // Strict order rules out repeated names. With the equal counts above and the membership
        // check below, the live names are exactly those added.
        EXPECT_LT(std::strcmp(ersDbName(i - 1), reg->name.c_str()), 0);
      }
      EXPECT_EQ(occurrences.count(reg->name), 1u);
      EXPECT_EQ(ersDbFind(reg->name.c_str()), i);
      if (reg->cls->name == "ersTestStore") {
        auto& record = *reinterpret_cast<ersTestStoreRecord*>(reg->data.get());
        auto old = previous.find(reg->name);
        // If r5 ended the last round as ersTestStore with id 12, an ersTestStore r5 must now have
        // inherited 12. After a round without r5, or with it as ersTestSizeOnly, -1 is expected.
        int expected = old != previous.end() && old->second.cls == "ersTestStore" ? old->second.id : -1;
        EXPECT_EQ(record.inheritedId, expected) << reg->name << " round " << round;
        // The id is taken from the surviving record, so the test does not depend on which of
        // several duplicates the sort keeps.
        now[reg->name] = {reg->cls->name, record.id};
      } else {
        now[reg->name] = {reg->cls->name, 0};
      }
    }
    previous = std::move(now);
  }
}

TEST_F(UpdateTest, TheTablesHoldFiftyThousandRegisters) {
  for (int i = 0; i < ERS_MAX_REGISTERS; ++i) ASSERT_EQ(add("r" + std::to_string(i), "ersTestSizeOnly"), i);
  errno = 0;
  EXPECT_EQ(add("one.more", "ersTestSizeOnly"), -1);
  EXPECT_EQ(errno, ERS_E_NOMEM);

  EXPECT_EQ(ersDbUpdate(), ERS_MAX_REGISTERS);
  EXPECT_EQ(ersDbSort(), 0);
  // The live table has the same limit as the next one, and deleting one register makes room for
  // another.
  EXPECT_EQ(ersDbDefine("one.more", "ersTestSizeOnly"), -1);
  EXPECT_EQ(errno, ERS_E_NOMEM);
  EXPECT_EQ(ersDbDelete("r123"), 0);
  EXPECT_EQ(ersDbDefine("one.more", "ersTestSizeOnly"), 0);
}

}  // namespace
