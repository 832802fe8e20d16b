// Named objects as the programs meet them: each program keeps to the
// namespace TORVA_NS names, and touches nothing of another; a NetVar's value
// lives while any object broker runs, however the one before it ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "torva/testing.h"

namespace {

using torva::testing::binPath;
using torva::testing::ChildProcess;
using torva::testing::ScopedNamespace;

// Every program that uses named objects, given a TORVA_NS that is no
// namespace name, says so and ends before it does anything else: it reaches
// neither the default namespace (an empty value) nor another one (a '.').
TEST(SharedObjects, EveryProgramRefusesATorvaNsThatIsNoNamespaceName) {
  ScopedNamespace ns;
  const std::string port = std::to_string(torva::testing::freeUdpPort());
  const struct {
    const char* program;
    std::vector<std::string> args;
  } programs[] = {
      {"objbroker", {}},       {"netvar", {"set-int", "v", "0", "1"}}, {"ParamServer", {port, "crate1"}},
      {"specserver", {"-p" + port}}, {"tapeserver", {port}},                 {"DeckTask", {"0", port}},
      {"PipeTask", {port, port, "0"}}, {"dspreadout", {}},
  };
  ASSERT_LT(ns.name().size(), 33u);
  const std::string values[] = {"", ns.name() + ".m", ns.name() + "/m", ns.name() + " m",
                                ns.name() + std::string(33 - ns.name().size(), 'm')};
  for (const auto& p : programs) {
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string(p.program) + " with TORVA_NS \"" + value + '"');
      ChildProcess child;
      child.start(binPath(p.program), p.args, {{"TORVA_NS", value}});
      EXPECT_EQ(child.wait(), 1) << child.out() << child.err();
      EXPECT_EQ(child.err(), std::string(p.program) + ": TORVA_NS \"" + value +
                                 "\" is no namespace name: it must be 1 to 32 letters, digits, '-' or '_'\n");
      EXPECT_EQ(child.out(), "");
    }
  }
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

// Files whose names begin as a namespace's do, but that are none of its
// objects: a kind letter it has none of, a name spelt as it never spells one,
// a lock file's name with more after it. Made by this account, held by
// nobody, as a leftover of the namespace's own would be; where the test runs
// as root, one more is made by the account nobody.
class ForeignNames {
 public:
  explicit ForeignNames(const std::string& ns) {
    for (const char* rest : {".q.kept", ".m.a%41", ".mm.kept", ".lock.kept"}) make("/dev/shm/" + ns + rest, false);
    if (::geteuid() == 0) make("/dev/shm/" + ns + ".q.nobody", true);
  }
  ~ForeignNames() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  ForeignNames(const ForeignNames&) = delete;
  ForeignNames& operator=(const ForeignNames&) = delete;

  std::vector<std::string> left() const {
    std::vector<std::string> left;
    for (const std::string& path : paths_)
      if (::access(path.c_str(), F_OK) == 0) left.push_back(path.substr(std::string("/dev/shm/").size()));
    return left;
  }

 private:
  void make(const std::string& path, bool byNobody) {
    paths_.push_back(path);
    const pid_t maker = ::fork();
    if (maker == 0) {
      if (byNobody && !torva::testing::becomeNobody()) ::_exit(1);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ::_exit(fd >= 0 ? 0 : 1);
    }
    torva::testing::waitForChild(maker);
  }

  std::vector<std::string> paths_;
};

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What netvar answers in namespace ns.
std::string netvar(const std::string& ns, const std::vector<std::string>& args) {
  ChildProcess tool;
  tool.start(binPath("netvar"), args, {{"TORVA_NS", ns}});
  EXPECT_EQ(tool.wait(), 0) << "-1: held up\n" << tool.err();
  return tool.out();
}

// Two namespaces, the name of one the beginning of the other's, each with a
// broker and a NetVar, run side by side, whichever starts first; names that
// only begin as one of theirs stay. A clean stop of one takes all of its
// own (its lock file too) and nothing of the other's.
TEST(SharedObjects, NamespacesThatBeginAlikeRunSideBySideAndEachStopsClean) {
  ScopedNamespace shorter;
  ScopedNamespace longer(shorter.name() + "_1");
  std::map<std::string, const ScopedNamespace*> namespaces{{shorter.name(), &shorter}, {longer.name(), &longer}};
  ForeignNames shorterForeign(shorter.name()), longerForeign(longer.name());
  const std::vector<std::string> planted[] = {shorterForeign.left(), longerForeign.left()};
  const std::size_t made = geteuid() == 0 ? 5 : 4;
  ASSERT_EQ(planted[0].size(), made);
  ASSERT_EQ(planted[1].size(), made);

  for (const auto& [first, second] : {std::pair{shorter.name(), longer.name()}, std::pair{longer.name(), shorter.name()}}) {
    SCOPED_TRACE(first + " first, then " + second);
    ChildProcess firstBroker;
    firstBroker.start(binPath("objbroker"), {}, {{"TORVA_NS", first}});
    ASSERT_TRUE(firstBroker.waitForOutput("serving")) << firstBroker.err();
    netvar(first, {"set-int", "shared", "0", "1"});
    {
      ChildProcess secondBroker;
      secondBroker.start(binPath("objbroker"), {}, {{"TORVA_NS", second}});
      ASSERT_TRUE(secondBroker.waitForOutput("serving")) << secondBroker.err();
      EXPECT_NE(secondBroker.out().find("(0 stale objects removed"), std::string::npos) << secondBroker.out();
      netvar(second, {"set-int", "shared", "0", "2"});
      EXPECT_EQ(netvar(second, {"get-int", "shared", "0"}), "2\n");
      EXPECT_EQ(secondBroker.stop(), 0) << secondBroker.err();
    }
    EXPECT_EQ(sorted(namespaces[second]->objects()), sorted(second == shorter.name() ? planted[0] : planted[1]))
        << "a clean stop leaves nothing of its own, and what is not its own as it was";
    EXPECT_TRUE(firstBroker.running()) << firstBroker.err();
    EXPECT_EQ(netvar(first, {"get-int", "shared", "0"}), "1\n");
    EXPECT_EQ(firstBroker.stop(), 0) << firstBroker.err();
    EXPECT_EQ(sorted(namespaces[first]->objects()), sorted(first == shorter.name() ? planted[0] : planted[1]));
  }
  EXPECT_EQ(shorterForeign.left(), planted[0]);
  EXPECT_EQ(longerForeign.left(), planted[1]);
}

// A program holds a NetVar for its whole run, as dspreadout holds its
// settings; the object broker ends, stopped or killed, and another one
// starts; the value is set anew and the program ends. The NetVar lives on
// with the new broker, which took it up as it started; the program's own
// objects (its instance guard, its event) do not.
TEST(SharedObjects, ANetVarsValueLivesWhileAnyBrokerRunsHoweverTheOneBeforeEnded) {
  const std::pair<int, const char*> ends[] = {{SIGTERM, "stopped"}, {SIGKILL, "killed"}};
  for (const auto& [signal, how] : ends) {
    SCOPED_TRACE(std::string("the broker before ") + how);
    ScopedNamespace ns;
    const std::string setting = "CM62_Histenable";
    {
      ChildProcess before;
      before.start(binPath("objbroker"), {});
      ASSERT_TRUE(before.waitForOutput("serving")) << before.err();
      netvar(ns.name(), {"set-int", setting, "0", "7"});
      ChildProcess holder;
      holder.start(binPath("dspreadout"), {});
      ASSERT_TRUE(holder.waitForOutput("now all ready to start")) << holder.out() << holder.err();

      before.signal(signal);
      EXPECT_EQ(before.wait(), signal == SIGKILL ? 128 + SIGKILL : 0) << before.err();
      ChildProcess after;
      after.start(binPath("objbroker"), {});
      ASSERT_TRUE(after.waitForOutput("serving")) << after.err();
      EXPECT_EQ(netvar(ns.name(), {"get-int", setting, "0"}), "7\n");
      netvar(ns.name(), {"set-int", setting, "0", "8"});
      holder.signal(SIGTERM);
      EXPECT_EQ(holder.wait(), 0) << holder.out() << holder.err();

      EXPECT_EQ(netvar(ns.name(), {"get-int", setting, "0"}), "8\n") << "the NetVar ended with its last program";
      // What the program made itself ended with it: the broker keeps only
      // what brokers made.
      for (const std::string& object : ns.objects())
        EXPECT_TRUE(object.find(".g.dspreadout") == std::string::npos &&
                    object.find(".e.cM62SigUsr1") == std::string::npos)
            << object << " outlived its program";
      EXPECT_EQ(after.stop(), 0) << after.err();
    }
    EXPECT_EQ(ns.objects(), std::vector<std::string>{}) << "the broker's stop leaves nothing";
  }
}

}  // namespace
