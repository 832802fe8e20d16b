/*
 * Drives the register database through direct ersDb and ersReg calls, checking the return value
 * and often the code left in errno. The ClassTest cases cover binding a register to its class
 * library and what a failed binding or call reports. The AliasTest cases cover registers whose
 * data is the name of another register: an operation on the alias ends at the register found under
 * that name when the call is made.
 */
#include <string>

#include "database_fixture.h"

ERS_DECLARE_CLASS(alias);

namespace {

using ClassTest = DatabaseTest;

// Each call on a register whose library exports only AttrSize, started with
// a stale "no register" code in errno that must not label the failure.
TEST_F(ClassTest, MissingEntriesFailAsClassCalls) {
  ASSERT_EQ(ersDbDefine("bare", "ersTestSizeOnly"), 0);
  int index = ersDbFind("bare");
  char buf[ERS_VALUE_BUFFER];
  struct Case {
    const char* entry;
    // Captureless lambdas convert to plain function pointers, so calls with different parameters
    // fit one table.
    int (*call)(int, char*);
  } cases[] = {
      {"Read", [](int i, char* b) { return ersRegRead(i, b); }},
      {"RdAttr", [](int i, char* b) { return ersRegRdAttr(i, b); }},
      {"Write", [](int i, char*) { return ersRegWrite(i, "1", 1); }},
      {"WtAttr", [](int i, char*) { return ersRegWtAttr(i, "-s1", 3); }},
      {"Init", [](int i, char*) { return ersRegInit(i); }},
  };
  for (const auto& c : cases) {
    errno = ERS_E_NOREGISTER;
    EXPECT_EQ(c.call(index, buf), -1) << c.entry;
    EXPECT_EQ(errno, ERS_E_CLASSCALL) << c.entry;
    // Cleared so that the "no register" code checked next must come from the call itself, not from
    // the stale value set above.
    errno = 0;
    // "bare" is the one register defined here, so the index after it names none.
    EXPECT_EQ(c.call(index + 1, buf), -1) << c.entry;
    EXPECT_EQ(errno, ERS_E_NOREGISTER) << c.entry;
  }
}

TEST_F(ClassTest, AnUnloadableClassIsReportedOnStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ersDbDefine("x", "ersNoSuchClassLibrary"), -1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errno, ERS_E_CLASS);
  // rfind from position 0 can match at the start alone, so this tests the prefix and leaves the
  // loader's reason open.
  EXPECT_EQ(err.rfind("Error loading register class ersNoSuchClassLibrary: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
}

TEST_F(ClassTest, RegistersOfOneClassShareItsRow) {
  ASSERT_EQ(ersDbDefine("a", "ersTestStore"), 0);
  ASSERT_EQ(ersDbDefine("b", "ersTestStore"), 0);
  // Compares addresses: both registers must point at one row, not at equal copies.
  EXPECT_EQ(ersDbRegister(0)->cls, ersDbRegister(1)->cls);
  EXPECT_EQ(ersDbRegister(0)->cls->attrSize, static_cast<int>(sizeof(ersTestStoreRecord)));
}

using AliasTest = DatabaseTest;

TEST_F(AliasTest, ForwardsEveryOperationToTheTarget) {
  ASSERT_EQ(ersDbDefine("target", "ersTestStore"), 0);
  ASSERT_EQ(ersDbDefine("first", "alias:target"), 0);
  ASSERT_EQ(ersDbDefine("second", "alias:first"), 0);
  // The value travels second, first, target; reading "target" directly shows where it landed.
  EXPECT_EQ(write("second", "through two"), 0);
  EXPECT_EQ(read("target"), "through two");
  EXPECT_EQ(read("first"), "through two");
  EXPECT_EQ(ersRegWtAttr(ersDbFind("first"), "id=4", 4), 0);
  EXPECT_EQ(store("target").id, 4);
  EXPECT_EQ(ersRegInit(ersDbFind("second")), 0);
  EXPECT_EQ(store("target").initCount, 1);
  // Forwarded writes leave the alias's own data, the text after "alias:", unchanged.
  EXPECT_STREQ(ersDbRegister(ersDbFind("first"))->data.get(), "target");
}

TEST_F(AliasTest, FollowsATargetDefinedLaterAndFailsWithoutOne) {
  ASSERT_EQ(ersDbDefine("early", "alias:late"), 0);
  ASSERT_EQ(ersDbDefine("empty", "alias:"), 0);
  EXPECT_STREQ(ersDbRegister(ersDbFind("empty"))->data.get(), "");
  char buf[ERS_VALUE_BUFFER];

  EXPECT_EQ(ersRegRead(ersDbFind("early"), buf), -1);
  // The same missing target gives two codes: a read reports no register, a write a failed class
  // call.
  EXPECT_EQ(errno, ERS_E_NOREGISTER);
  EXPECT_EQ(write("early", "x"), -1);
  EXPECT_EQ(errno, ERS_E_CLASSCALL);

  ASSERT_EQ(ersDbDefine("late", "ersTestStore"), 0);
  EXPECT_EQ(write("early", "now"), 0);
  EXPECT_EQ(read("late"), "now");
}

TEST_F(AliasTest, ACycleFailsInsteadOfExhaustingTheStack) {
  ASSERT_EQ(ersDbDefine("ping", "alias:pong"), 0);
  ASSERT_EQ(ersDbDefine("pong", "alias:ping"), 0);
  // A cycle of one step, beside the two-step cycle of ping and pong.
  ASSERT_EQ(ersDbDefine("self", "alias:self"), 0);
  char buf[ERS_VALUE_BUFFER];
  for (const char* name : {"ping", "self"}) {
    EXPECT_EQ(ersRegRead(ersDbFind(name), buf), -1);
    EXPECT_EQ(errno, ERS_E_CLASSCALL);
    EXPECT_EQ(write(name, "x"), -1);
    EXPECT_EQ(ersRegInit(ersDbFind(name)), -1);
  }
}

TEST_F(AliasTest, IsNotInitialisedFromAnOldRecord) {
  ASSERT_EQ(ersDbDefine("target", "ersTestStore"), 0);
  ASSERT_EQ(ersDbDefine("link", "alias:target"), 0);
  char old[] = "target";
  // Called directly to pass an old record, which is refused before the target's Init runs.
  EXPECT_EQ(aliasInit(ersDbRegister(ersDbFind("link"))->data.get(), old), -1);
  EXPECT_EQ(store("target").initCount, 0);
}

}  // namespace
