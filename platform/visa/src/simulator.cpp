// The simulated crate behind our VISA entry points: sessions, faults, the
// journal, and the crate read from TORVA_CRATE at the first viOpenDefaultRM.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <type_traits>

#include "backend.h"
#include "crate.h"
#include "status_text.h"

namespace torva::visa {

namespace {

// All state of the simulated crate, one per process. Every function that touches it holds mutex
// for its whole duration; load, record and injected expect their caller to hold it.
struct Simulation {
  std::mutex mutex;
  bool loaded = false;
  VisaStatus loadStatus = kVisaSuccess;
  std::unique_ptr<Crate> crate;
  std::set<VisaSession> managers;
  std::set<VisaSession> sessions;
  // Managers and sessions draw from the same counter, so their numbers never coincide. reset()
  // leaves it running, so a handle from before a restart is refused and not mistaken for a new
  // one.
  VisaSession next = 1;
  std::vector<Fault> faults;
  bool recording = false;
  std::vector<BusAccess> journal;
  int journalFile = -1;

  // Expects mutex to be held. With loaded false again, the next openDefaultRM rereads the
  // environment and the crate file.
  void reset() {
    if (journalFile >= 0) ::close(journalFile);
    loaded = false;
    loadStatus = kVisaSuccess;
    crate.reset();
    managers.clear();
    sessions.clear();
    faults.clear();
    recording = false;
    journal.clear();
    journalFile = -1;
  }
};

Simulation& simulation() {
  static Simulation s;
  return s;
}

VisaStatus readCrateFile(CrateSpec& spec) {
  const char* path = std::getenv("TORVA_CRATE");
  std::string error;
  // Without a crate file the simulator still starts, with no cards and the default resource name.
  if (!path || !*path) return parseCrate("", spec, error) ? kVisaSuccess : kVisaErrorCrateFile;
  std::ifstream in(path);
  std::stringstream text;
  // An empty file is no error: it only marks the text stream as failed, which is not tested, and
  // parses like empty text.
  if (in.is_open()) text << in.rdbuf();
  if (!in.is_open() || in.bad())
    error = "cannot be read";
  else if (parseCrate(text.str(), spec, error))
    return kVisaSuccess;
  // The status cannot carry the reason, so the line number and cause go to stderr.
  std::fprintf(stderr, "TORVA_CRATE %s: %s\n", path, error.c_str());
  return kVisaErrorCrateFile;
}

void openJournalFile(Simulation& s) {
  const char* path = std::getenv("TORVA_VISA_JOURNAL");
  if (!path || !*path) return;
  // Append mode keeps earlier runs' lines. A file that cannot be opened costs only the journal,
  // not the session.
  s.journalFile = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (s.journalFile < 0)
    std::fprintf(stderr, "TORVA_VISA_JOURNAL %s: cannot be opened: %s\n", path, std::strerror(errno));
}

void load(Simulation& s) {
  if (s.loaded) return;
  // Set before reading, so a bad crate file is reported once on stderr and not read again; later
  // opens return the kept loadStatus until a restart.
  s.loaded = true;
  CrateSpec spec;
  s.loadStatus = readCrateFile(spec);
  if (s.loadStatus < 0) return;
  s.crate = std::make_unique<Crate>(spec);
  // Faults injected before the first open stay ahead of the file's, and the first match wins.
  s.faults.insert(s.faults.end(), spec.faults.begin(), spec.faults.end());
  openJournalFile(s);
}

void record(Simulation& s, const BusAccess& a) {
  if (s.recording) s.journal.push_back(a);
  if (s.journalFile >= 0) {
    // One write per line with O_APPEND keeps lines whole when processes share the file.
    std::string line = formatJournalLine(a) + "\n";
    ssize_t written = ::write(s.journalFile, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) {
      // A line cut short is lost to the reader as well: stop there.
      std::fprintf(stderr, "TORVA_VISA_JOURNAL: write failed (%s), journal closed\n",
                   written < 0 ? std::strerror(errno) : "line cut short");
      ::close(s.journalFile);
      s.journalFile = -1;
    }
  }
}

// The status an injected fault gives this access, or success.
VisaStatus injected(Simulation& s, const BusAccess& a) {
  // The last byte touched: one 16-bit access at 0x200080 ends at 0x200081. With count 0 this would
  // lie before the address, so the test below leaves such accesses out.
  std::uint64_t last = a.address + a.count * (a.width / 8) - 1;
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    bool direction = it->target == FaultTarget::any ||
                     (it->target == FaultTarget::read) == (a.direction == Direction::read);
    // Overlap of a single byte is enough for a fault to match.
    if (!direction || it->space != a.space || a.count == 0 || a.address > it->last || last < it->first)
      continue;
    VisaStatus status = it->status;
    // The status is copied first because erase invalidates it. A block move uses up one time
    // however many items it has, and times 0 never runs out.
    if (it->times > 0 && --it->times == 0) s.faults.erase(it);
    return status;
  }
  return kVisaSuccess;
}

// All accesses meet here. T is const for block writes. The lock is held throughout, so no other
// thread's access falls inside a block move.
template <typename T>
VisaStatus transfer(Direction direction, bool block, VisaSession session, VisaSpace space,
                    VisaBusAddress address, VisaBusSize count, T* items) {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  constexpr int bytes = sizeof(T);
  BusAccess a{direction, block, bytes * 8, space, address, count, {}, kVisaSuccess};
  // Only a journal needs the data copied out: most accesses are not journaled.
  const bool journaled = s.recording || s.journalFile >= 0;
  // The order matters: an access refused for its session, space or buffer never reaches injected()
  // and uses up no fault. A known session also proves that the crate was loaded, which the loop
  // below depends on.
  if (!s.sessions.count(session))
    a.status = kVisaErrorSession;
  else if (space != kVisaA16 && space != kVisaA24 && space != kVisaA32)
    a.status = kVisaErrorSpace;
  else if (!items && count)
    a.status = kVisaErrorIo;
  else
    a.status = injected(s, a);
  // Writes are recorded even when refused, to show what the caller tried; reads only when every
  // item arrived.
  if (journaled && direction == Direction::write && items) a.data.assign(items, items + count);
  // A warning is not negative, so the transfer goes ahead and the warning stays in a.status as the
  // result.
  if (a.status >= 0) {
    for (VisaBusSize i = 0; i < count; ++i) {
      std::uint64_t at = address + i * bytes;
      std::uint32_t value = direction == Direction::write ? static_cast<std::uint32_t>(items[i]) : 0;
      VisaStatus st = direction == Direction::write ? s.crate->write(space, at, bytes, value)
                                                    : s.crate->read(space, at, bytes, value);
      // Items before the failing one have already taken effect and are not undone.
      if (st < 0) {
        a.status = st;
        break;
      }
      // Block writes pass const items, for which the assignment would not compile. Single writes
      // pass a non-const T, so the direction is still tested at run time.
      if constexpr (!std::is_const_v<T>) {
        if (direction == Direction::read) items[i] = static_cast<T>(value);
      }
    }
    if (journaled && direction == Direction::read && a.status >= 0) a.data.assign(items, items + count);
  }
  if (journaled) record(s, a);
  return a.status;
}

// The only place that loads the crate. No manager is handed out if that fails, so open() never
// meets a missing crate.
VisaStatus openDefaultRM(VisaSession* session) {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  load(s);
  if (s.loadStatus < 0) return s.loadStatus;
  *session = s.next++;
  s.managers.insert(*session);
  return kVisaSuccess;
}

// Access mode and timeout are ignored. On failure *session is left as it was.
VisaStatus open(VisaSession rm, const char* resource, VisaAccessMode, std::uint32_t, VisaSession* session) {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  if (!s.managers.count(rm)) return kVisaErrorSession;
  if (!resource || !s.crate->answers(resource)) return kVisaErrorNoResource;
  *session = s.next++;
  s.sessions.insert(*session);
  return kVisaSuccess;
}

// Takes no lock and ignores the session, as the text depends on the status alone; it works before
// anything is open.
VisaStatus statusDesc(VisaSession, VisaStatus status, char* description) {
  describeStatus(status, description);
  return kVisaSuccess;
}

// A single access is a transfer of one item; the block flag only changes the name in the journal.
template <typename T>
VisaStatus in(VisaSession s, VisaSpace space, VisaBusAddress address, T* value) {
  return transfer(Direction::read, false, s, space, address, 1, value);
}
template <typename T>
VisaStatus out(VisaSession s, VisaSpace space, VisaBusAddress address, T value) {
  return transfer(Direction::write, false, s, space, address, 1, &value);
}
template <typename T>
VisaStatus moveIn(VisaSession s, VisaSpace space, VisaBusAddress address, VisaBusSize n, T* buffer) {
  return transfer(Direction::read, true, s, space, address, n, buffer);
}
template <typename T>
VisaStatus moveOut(VisaSession s, VisaSpace space, VisaBusAddress address, VisaBusSize n, const T* buffer) {
  return transfer(Direction::write, true, s, space, address, n, buffer);
}

}  // namespace

const Backend& simulatedBackend() {
  // Must follow the order of Backend's members, as the entries are matched by position.
  static const Backend backend{openDefaultRM,         open,
                               statusDesc,            in<std::uint8_t>,
                               in<std::uint16_t>,     in<std::uint32_t>,
                               out<std::uint8_t>,     out<std::uint16_t>,
                               out<std::uint32_t>,    moveIn<std::uint8_t>,
                               moveIn<std::uint16_t>, moveIn<std::uint32_t>,
                               moveOut<std::uint8_t>, moveOut<std::uint16_t>,
                               moveOut<std::uint32_t>};
  return backend;
}

void restartSimulation() {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  s.reset();
}

// Switches the journal in memory only; the one written to a file does not depend on it. Switching
// off keeps what was recorded.
void recordJournal(bool on) {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  s.recording = on;
}

// Returns a copy, so the caller can go through it while other threads keep recording.
std::vector<BusAccess> journal() {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.journal;
}

void clearJournal() {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  s.journal.clear();
}

// Works before the first open too, since load() adds to the list and does not replace it. A
// restart drops it.
void injectFault(const Fault& fault) {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(fault);
}

// Also drops the faults that came from the crate file; they return only when the file is loaded
// again.
void clearFaults() {
  Simulation& s = simulation();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
}

}  // namespace torva::visa
