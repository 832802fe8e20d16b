// What ScopedNamespace needs to find, end and report what a namespace's test
// left behind.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace torva::testing::leftovers {

// The test running now ("Suite.Name"), or the test suite being set up or torn
// down, or, outside both, the program.
std::string runningTest();

// "namespace <ns> (made by <test>)", for the reports.
std::string namespaceOf(const std::string& ns, const std::string& madeBy);

// The entries of the shared-memory folder this program has open or mapped.
std::set<std::string> heldHere();

struct Process {
  pid_t pid;
  std::string command;
};
// The processes, other than this one, started in namespace ns (TORVA_NS in
// their environment) that still run.
std::vector<Process> processesIn(const std::string& ns);
// " <pid> <command>" for each.
std::string listed(const std::vector<Process>& processes);
// Kills them and waits, for a minute at most, until none runs.
void kill(const std::vector<Process>& processes, const std::string& ns);

// Fails the running test, or the test suite being set up or torn down.
// Outside both the program ends with a failure, once the text is printed.
void report(const std::string& text);

}  // namespace torva::testing::leftovers
