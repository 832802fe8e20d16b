/*
 * Tests the server from the outside: each test starts one with the same configuration and talks to
 * it through ers::Client, or through its rawCall where the request has to be malformed. The calls
 * travel through the RPC layer into the database and on to the test classes, and their results
 * come back as status codes, values or pages. Registers are changed by the calls themselves, so
 * later expectations in a test build on earlier ones. The paging tests follow the next index of a
 * page's last entry until a page is marked complete.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ers_protocol.h"
#include "ers_xdr.h"
#include "server_fixture.h"

namespace {

// Tests below count on these names: seven match "reg.*", and with "config" the database has ten
// registers, so index 10 is the first one past the end. A line added here changes those numbers.
// reg.big returns more than a reply can carry, reg.fail has a class without any entry but
// AttrSize, and reg.dangling points to a register that does not exist.
const char* kConfiguration =
    "reg.store ersTestStore id=1\n"
    "reg.clear ersTestStore rc\n"
    "reg.big ersTestStore big\n"
    "reg.fail ersTestSizeOnly\n"
    "reg.alias alias:reg.store\n"
    "reg.dangling alias:reg.none\n"
    "reg.victim ersTestStore\n"
    "victim.a ersTestStore\n"
    "victim.b ersTestStore\n";

class ProtocolTest : public ServerTest {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so no test goes on without a
  // server.
  void SetUp() override { ASSERT_TRUE(start(kConfiguration)); }
};

// Calls that return a page or a value are reduced to their status, so that all procedures fit one
// table.
struct ProcedureCase {
  const char* what;
  std::function<int(ers::Client&)> call;
  int status;
};

// Every procedure with the right and a wrong resource, on a register that
// exists, one that does not, and one whose class fails. A call with the
// wrong resource must change nothing, so the same call with the right one
// gives the status of a first call.
TEST_F(ProtocolTest, EveryProcedureAnswersWithItsStatus) {
  using C = ers::Client;
  // The rows share one server and run in order. "define positive" must come before the rows that
  // use positive.fail, and its fails=1 stays in force, since the class then refuses new attributes
  // too. The calls on many registers answer 0 even when a matching register fails, as reg.fail
  // does under "reg.*", and also when nothing matches.
  const ProcedureCase cases[] = {
      {"open", [](C& c) { return c.open(); }, 0},
      {"close", [](C& c) { return c.close(); }, 0},
      {"define new", [](C& c) { return c.define("new.reg", "ersTestStore"); }, 0},
      {"define existing", [](C& c) { return c.define("reg.store", "ersTestStore"); }, ERS_ST_DUPLICATE},
      {"define bad name", [](C& c) { return c.define("bad name", "ersTestStore"); }, ERS_ST_NAME},
      {"define unknown class", [](C& c) { return c.define("new.other", "ersNoSuchClassLibrary"); }, ERS_ST_CLASS},
      {"delete present", [](C& c) { return c.remove("reg.victim"); }, 0},
      {"delete missing", [](C& c) { return c.remove("reg.none"); }, ERS_ST_NOREGISTER},
      {"read present", [](C& c) { return c.read("reg.store").status; }, 0},
      {"read missing", [](C& c) { return c.read("reg.none").status; }, ERS_ST_NOREGISTER},
      {"read class fails", [](C& c) { return c.read("reg.fail").status; }, ERS_ST_CLASSCALL},
      {"read alias without target", [](C& c) { return c.read("reg.dangling").status; }, ERS_ST_NOREGISTER},
      {"read value too long", [](C& c) { return c.read("reg.big").status; }, ERS_ST_CLASSCALL},
      {"write present", [](C& c) { return c.write("reg.store", "5"); }, 0},
      {"write missing", [](C& c) { return c.write("reg.none", "5"); }, ERS_ST_NOREGISTER},
      {"write class fails", [](C& c) { return c.write("reg.fail", "5"); }, ERS_ST_CLASSCALL},
      {"write alias without target", [](C& c) { return c.write("reg.dangling", "5"); }, ERS_ST_CLASSCALL},
      {"init present", [](C& c) { return c.init("reg.store"); }, 0},
      {"init missing", [](C& c) { return c.init("reg.none"); }, ERS_ST_NOREGISTER},
      {"init class fails", [](C& c) { return c.init("reg.fail"); }, ERS_ST_CLASSCALL},
      {"rd attr present", [](C& c) { return c.readAttr("reg.store").status; }, 0},
      {"rd attr missing", [](C& c) { return c.readAttr("reg.none").status; }, ERS_ST_NOREGISTER},
      {"rd attr class fails", [](C& c) { return c.readAttr("reg.fail").status; }, ERS_ST_CLASSCALL},
      {"wt attr present", [](C& c) { return c.writeAttr("reg.store", "id=1"); }, 0},
      {"wt attr missing", [](C& c) { return c.writeAttr("reg.none", "id=1"); }, ERS_ST_NOREGISTER},
      {"wt attr class fails", [](C& c) { return c.writeAttr("reg.fail", "id=1"); }, ERS_ST_CLASSCALL},
      // A failure reported with a positive value is a failure all the same.
      {"define positive", [](C& c) { return c.define("positive.fail", "ersTestStore"); }, 0},
      {"wt attr positive", [](C& c) { return c.writeAttr("positive.fail", "fails=1"); }, 0},
      {"write class fails positive", [](C& c) { return c.write("positive.fail", "5"); }, ERS_ST_CLASSCALL},
      {"init class fails positive", [](C& c) { return c.init("positive.fail"); }, ERS_ST_CLASSCALL},
      {"wt attr class fails positive", [](C& c) { return c.writeAttr("positive.fail", "id=1"); }, ERS_ST_CLASSCALL},
      {"list matching", [](C& c) { return c.list("reg.*").status; }, 0},
      {"list none", [](C& c) { return c.list("none.*").status; }, 0},
      {"list start past end", [](C& c) { return c.list("*", 1000).status; }, ERS_ST_INDEX},
      {"read many matching", [](C& c) { return c.readMany("reg.*").status; }, 0},
      {"read many none", [](C& c) { return c.readMany("none.*").status; }, 0},
      {"read many start past end", [](C& c) { return c.readMany("*", 1000).status; }, ERS_ST_INDEX},
      {"rd attr many matching", [](C& c) { return c.readAttrMany("reg.*").status; }, 0},
      {"rd attr many start past end", [](C& c) { return c.readAttrMany("*", -1).status; }, ERS_ST_INDEX},
      {"write many matching", [](C& c) { return c.writeMany("reg.*", "7"); }, 0},
      {"write many none", [](C& c) { return c.writeMany("none.*", "7"); }, 0},
      {"init many matching", [](C& c) { return c.initMany("reg.*"); }, 0},
      {"init many none", [](C& c) { return c.initMany("none.*"); }, 0},
      {"wt attr many matching", [](C& c) { return c.writeAttrMany("reg.st*", "id=2"); }, 0},
      {"wt attr many none", [](C& c) { return c.writeAttrMany("none.*", "id=2"); }, 0},
      {"delete many matching", [](C& c) { return c.removeMany("victim.*"); }, 0},
      {"delete many none", [](C& c) { return c.removeMany("none.*"); }, 0},
  };
  ers::Client right = client();
  ers::Client wrong = client("crate2");
  for (const auto& c : cases) {
    // The wrong resource goes first: had "define new" taken effect through crate2, the right
    // client would get ERS_ST_DUPLICATE instead of 0.
    EXPECT_EQ(c.call(wrong), ERS_ST_RESOURCE) << c.what;
    EXPECT_EQ(c.call(right), c.status) << c.what;
  }
  EXPECT_EQ(right.read("new.reg").status, 0);
  EXPECT_EQ(right.read("reg.victim").status, ERS_ST_NOREGISTER);
  EXPECT_EQ(right.listAll("victim.*").entries.size(), 0u);
  // "write many" replaced the earlier "5" with "7". The "init many" after it leaves the value
  // alone, because reg.store has no init= word and a client's Init has no previous record to copy.
  EXPECT_EQ(right.read("reg.store").value, "7");
  EXPECT_TRUE(right.ping());
}

TEST_F(ProtocolTest, TheHostNameServesAsResource) {
  // Filled with zeros and passed one byte short, so the name is terminated even if gethostname
  // cuts it.
  char host[257] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  ers::Client byHost = client(host);
  EXPECT_EQ(byHost.open(), 0);
  EXPECT_EQ(byHost.read("reg.store").status, 0);
}

TEST_F(ProtocolTest, ValuesAndAttributesGoThroughTheClasses) {
  ers::Client c = client();
  std::string longest(ERS_MAX_STRING, 'v');
  // Writing through the alias stores the value in its target, which is then read under its own
  // name. The value has the greatest length the protocol carries.
  EXPECT_EQ(c.write("reg.alias", longest), 0);
  EXPECT_EQ(c.read("reg.store").value, longest);
  EXPECT_EQ(c.readAttr("reg.clear").value, "rc");

  EXPECT_EQ(c.write("reg.clear", "once"), 0);
  EXPECT_EQ(c.read("reg.clear").value, "once");
  EXPECT_EQ(c.read("reg.clear").value, "");

  // New attribute text replaces the old one as a whole, so "rc" is gone and the two reads below
  // return the same value.
  EXPECT_EQ(c.writeAttr("reg.clear", "id=3"), 0);
  EXPECT_EQ(c.write("reg.clear", "kept"), 0);
  EXPECT_EQ(c.read("reg.clear").value, "kept");
  EXPECT_EQ(c.read("reg.clear").value, "kept");
}

TEST_F(ProtocolTest, PagesOfFiveHundredWalkEveryMatchOnce) {
  ers::Client c = client();
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    char name[8];
    // Three digits with leading zeros make the sorted order of the names equal to the order of
    // definition, which the final comparison relies on.
    std::snprintf(name, sizeof name, "p%03d", i);
    ASSERT_EQ(c.define(name, "ersTestStore"), 0);
    expected.push_back(name);
  }
  // "config" sorts before them, so p000 is at index 1 and p499 at 500.
  ers::Page first = c.list("p*", 0, INT_MAX);
  ASSERT_EQ(first.status, 0);
  // The budget is as large as it can be, so it is the limit of 500 entries that ends this page.
  EXPECT_EQ(first.entries.size(), 500u);
  EXPECT_FALSE(first.complete);
  // The next index is the one after the entry itself: p499 is at 500, so the walk goes on at 501
  // with p500.
  EXPECT_EQ(first.entries.back().next, 501);

  std::vector<std::string> seen;
  for (const auto& e : first.entries) seen.push_back(e.name);
  ers::Page rest = c.list("p*", first.entries.back().next, INT_MAX);
  ASSERT_EQ(rest.status, 0);
  EXPECT_TRUE(rest.complete);
  for (const auto& e : rest.entries) seen.push_back(e.name);
  // Comparing whole sequences shows a name skipped or listed twice where the pages meet, which the
  // number of entries alone might not.
  EXPECT_EQ(seen, expected);
}

// A read-clear register hands out each value once: the paging must never
// read an entry it then has to drop for lack of room.
TEST_F(ProtocolTest, PagedReadsLoseNoReadClearValue) {
  ers::Client c = client();
  std::vector<std::string> names;
  for (int i = 100; i < 160; ++i) {
    names.push_back("q" + std::to_string(i));
    ASSERT_EQ(c.define(names.back(), "ersTestStore"), 0);
    ASSERT_EQ(c.writeAttr(names.back(), "rc"), 0);
  }
  // Values of many lengths and budgets of many sizes, so that pages end
  // where a name still fits but its value does not.
  std::vector<int> budgets{2000, ers::kDefaultBudget};
  // Steps of 7 from 250 to 397 shift the page ends by a few bytes at a time against the entries.
  for (int budget = 250; budget < 400; budget += 7) budgets.push_back(budget);
  for (int budget : budgets) {
    // Multisets, so that a value handed out twice shows up as well as a lost one.
    std::multiset<std::string> written, read;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      // The budget and the name make each value unique, and the padding varies its length from 0
      // to 12 extra characters. With budget 250, q114 is at position 14 and gets "250-q114+".
      std::string value = std::to_string(budget) + "-" + name + std::string(i % 13, '+');
      ASSERT_EQ(c.write(name, value), 0);
      written.insert(value);
    }
    std::size_t listed = 0;
    for (int start = 0;;) {
      ers::Page page = c.readMany("q*", start, budget);
      ASSERT_EQ(page.status, 0) << "budget " << budget;
      // An empty page has no last entry to take the next start from, so the walk must stop here.
      ASSERT_FALSE(page.entries.empty());
      for (const auto& e : page.entries) {
        ++listed;
        // A value that was cleared but not delivered comes back empty later. It is left out here
        // and so is missing when the sets are compared.
        if (!e.value.empty()) read.insert(e.value);
      }
      if (page.complete) break;
      start = page.entries.back().next;
    }
    EXPECT_EQ(listed, names.size()) << "budget " << budget;
    EXPECT_EQ(read, written) << "budget " << budget;
  }
}

TEST_F(ProtocolTest, BudgetAndStartEdges) {
  ers::Client c = client();
  // A budget too small for the first match gives ERS_ST_BUDGET, but with nothing to list even 12
  // bytes are enough for a complete, empty page. The row "one name fits" allows 36 bytes; XDR pads
  // strings to a multiple of four, so the nine characters of reg.store take twelve of them. A
  // start at the count is refused whether or not the pattern matches anything, since the last
  // valid index is 9.
  struct Case {
    const char* what;
    std::string pattern;
    int start;
    int budget;
    int status;
    std::size_t entries;
    bool complete;
  } cases[] = {
      {"nothing fits", "reg.*", 0, 12, ERS_ST_BUDGET, 0, false},
      {"no budget at all", "reg.*", 0, 0, ERS_ST_BUDGET, 0, false},
      {"negative budget", "reg.*", 0, -100, ERS_ST_BUDGET, 0, false},
      {"nothing fits, nothing matches", "none.*", 0, 12, 0, 0, true},
      {"one name fits", "reg.store", 0, 12 + 12 + 12, 0, 1, true},
      {"start at the count", "*", 10, ers::kDefaultBudget, ERS_ST_INDEX, 0, false},
      {"start at the count, no match", "none", 10, ers::kDefaultBudget, ERS_ST_INDEX, 0, false},
      {"negative start", "*", -1, ers::kDefaultBudget, ERS_ST_INDEX, 0, false},
  };
  for (const auto& k : cases) {
    ers::Page page = c.list(k.pattern, k.start, k.budget);
    EXPECT_EQ(page.status, k.status) << k.what;
    EXPECT_EQ(page.entries.size(), k.entries) << k.what;
    // The complete column counts for successful pages alone; in the other rows it is a filler.
    if (page.status == 0) {
      EXPECT_EQ(page.complete, k.complete) << k.what;
    }
  }
}

// Whatever a client asks for, the reply fits the transport; an entry whose
// value cannot be carried, or whose class fails, is listed empty, and the
// client reads each empty value again alone to tell a failure from it.
TEST_F(ProtocolTest, ListRepliesStayWithinTheTransport) {
  ers::Client c = client();
  for (int i = 10; i < 30; ++i) {
    std::string name = "w." + std::to_string(i);
    ASSERT_EQ(c.define(name, "ersTestStore"), 0);
    ASSERT_EQ(c.write(name, std::string(1000, 'w')), 0);
  }
  // Twenty values of 1000 bytes are asked for with no real budget, so the server itself has to end
  // the page early and mark it incomplete.
  ers::Page page = c.readMany("w.*", 0, INT_MAX);
  ASSERT_EQ(page.status, 0) << c.lastError();
  EXPECT_FALSE(page.complete);
  EXPECT_GT(page.entries.size(), 1u);

  ers::Page listed = c.readMany("reg.*");
  ASSERT_EQ(listed.status, 0) << c.lastError();
  std::map<std::string, std::string> values;
  for (const auto& e : listed.entries) values[e.name] = e.value;
  EXPECT_EQ(values.at("reg.big"), "");
  EXPECT_EQ(values.at("reg.fail"), "");
  EXPECT_EQ(values.at("reg.clear"), "");
  // Registers that fail are still listed: the seven include reg.dangling, whose target does not
  // exist.
  EXPECT_EQ(values.size(), 7u);

  ers::Page all = c.readAll("reg.*");
  ASSERT_EQ(all.status, 0) << c.lastError();
  std::map<std::string, std::pair<int, std::string>> read;
  for (const auto& e : all.entries) read[e.name] = {e.status, e.value};
  // The braces turn the status code into a plain int, so that the pair has the same type as those
  // in the map.
  EXPECT_EQ(read.at("reg.big"), std::make_pair(int{ERS_ST_CLASSCALL}, std::string()));
  EXPECT_EQ(read.at("reg.fail"), std::make_pair(int{ERS_ST_CLASSCALL}, std::string()));
  EXPECT_EQ(read.at("reg.clear"), std::make_pair(0, std::string()));
  EXPECT_EQ(read.size(), 7u);
}

// Requests the decoder must refuse, each followed by a normal request.
TEST_F(ProtocolTest, UnknownProceduresAndBadArgumentsAreRefused) {
  ers::Client c = client();
  int number = 42;
  std::string huge(5000, 'n');
  char* hugeText = huge.data();
  // Encodes strings up to 100000 bytes, so the oversized resource really leaves the client and it
  // is the server's decoder that has to refuse it.
  auto longString = [](XDR* xdrs, char** text) { return xdr_string(xdrs, text, 100000); };
  using LongString = bool_t (*)(XDR*, char**);
  struct Case {
    const char* what;
    unsigned procedure;
    xdrproc_t encode;
    void* args;
    clnt_stat expected;
  } cases[] = {
      {"procedure 17", 17, ersXdr(xdr_void), nullptr, RPC_PROCUNAVAIL},
      {"procedure 1000", 1000, ersXdr(xdr_void), nullptr, RPC_PROCUNAVAIL},
      {"read with an int", ERS_READ, ersXdr(xdr_int), &number, RPC_CANTDECODEARGS},
      {"list with nothing", ERS_LIST, ersXdr(xdr_void), nullptr, RPC_CANTDECODEARGS},
      {"open with a 5000-byte resource", ERS_OPEN, ersXdr(static_cast<LongString>(longString)), &hugeText,
       RPC_CANTDECODEARGS},
  };
  for (const auto& k : cases) {
    // No result is expected, so the reply is decoded as void and only the RPC status is compared.
    EXPECT_EQ(c.rawCall(k.procedure, k.encode, k.args, ersXdr(xdr_void), nullptr), k.expected) << k.what;
    EXPECT_EQ(c.read("reg.store").status, 0) << "after " << k.what;
  }
}

// The config class rebuilds the whole database from inside a request.
TEST_F(ProtocolTest, WritingTheConfigRegisterRebuildsTheDatabase) {
  ers::Client c = client();
  ASSERT_EQ(c.write("reg.store", "survives"), 0);
  ASSERT_EQ(c.write("reg.victim", "goes"), 0);
  std::string other = dir_.file("other.cfg");
  torva::testing::writeFile(other,
                            "reg.store ersTestStore id=5\n"
                            "reg.fresh ersTestStore\n");

  EXPECT_EQ(c.write("config", other), 0);
  EXPECT_EQ(c.read("config").value, other);
  // The new file names the register with the same class, so Init copies the value from the old
  // record. reg.victim is not in that file and disappears.
  EXPECT_EQ(c.read("reg.store").value, "survives");
  EXPECT_EQ(c.read("reg.victim").status, ERS_ST_NOREGISTER);
  EXPECT_EQ(c.read("reg.fresh").status, 0);

  // The class's own code reaches the client: its file cannot be read.
  EXPECT_EQ(c.write("config", dir_.file("missing.cfg")), 15);  // ERS_E_CONFIGFILE
  // The class reads the file before it adds any register, so a failed read leaves the live
  // database as it was.
  EXPECT_EQ(c.read("reg.fresh").status, 0);

  // "config" sorts first: the scan goes on over the rebuilt database.
  EXPECT_EQ(c.writeMany("*", configFile()), 0);
  // The first write of the scan goes to "config" and loads the original file again, which brings
  // reg.victim back and drops reg.fresh.
  EXPECT_EQ(c.read("reg.victim").status, 0);
  EXPECT_EQ(c.read("reg.fresh").status, ERS_ST_NOREGISTER);
}

// The test configuration class reads a client's path as the real one does:
// a file outside the base (named so, or through a link) and a pipe in it
// (whose open would wait for a writer) are refused at once, and the
// database stays as it was.
TEST_F(ProtocolTest, TheConfigRegisterReadsOnlyRegularFilesInsideTheBase) {
  // A second temporary directory, so its file lies outside the server's base directory.
  torva::testing::TempDir outside;
  torva::testing::writeFile(outside.file("other.cfg"), "reg.outside ersTestStore\n");
  ASSERT_EQ(::symlink(outside.file("other.cfg").c_str(), dir_.file("link.cfg").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.file("fifo.cfg").c_str(), 0600), 0);
  ers::Client c = client();
  // The pipe is tried by relative and by absolute path, and the link by its name inside the base,
  // though its target is outside.
  for (const std::string& path : {outside.file("other.cfg"), std::string("link.cfg"), std::string("fifo.cfg"),
                                  dir_.file("fifo.cfg"), std::string("/etc/passwd")}) {
    EXPECT_EQ(c.write("config", path), 15) << path;  // ERS_E_CONFIGFILE
    // This register is defined in the outside file alone, so finding it would mean that the file
    // had been read.
    EXPECT_EQ(c.read("reg.outside").status, ERS_ST_NOREGISTER) << path;
  }
  // The class records a path at the end of a successful build, so the original path shows that
  // none of the five writes completed one.
  EXPECT_EQ(c.read("config").value, configFile());
  EXPECT_EQ(c.read("reg.store").status, 0);
}

}  // namespace
