// netvar: read and set NetVars from the shell.
//   netvar get-int <name> <index> [count]
//   netvar set-int <name> <index> <value> [count]
//   netvar get-string <name> <index>
//   netvar set-string <name> <index> <text>
//   netvar set-event <name>      (sets a named event, such as "cM62SigUsr1")
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shmlib.h"
#include "torva/number_argument.h"
#include "torva/sync.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: netvar get-int <name> <index> [count]\n"
               "       netvar set-int <name> <index> <value> [count]\n"
               "       netvar get-string <name> <index>\n"
               "       netvar set-string <name> <index> <text>\n"
               "       netvar set-event <name>\n");
  return 2;
}

// A slot index or count: a number that does not fit an int would otherwise
// be cut down to one that names another slot.
bool intNumber(const char* text, int& out) {
  const auto value = torva::numberArgument(text, INT_MIN, INT_MAX, 0);
  if (value) out = static_cast<int>(*value);
  return value.has_value();
}

// A slot value: an int, or the same 32 bits written unsigned (0xFFFFFFFF);
// anything wider would be cut down to another value.
bool slotValue(const char* text, int32_t& out) {
  const auto value = torva::numberArgument(text, INT32_MIN, UINT32_MAX, 0);
  if (value) out = static_cast<int32_t>(static_cast<uint32_t>(*value));
  return value.has_value();
}

int failed(const char* what, const char* name) {
  std::fprintf(stderr, "netvar: %s of %s failed\n", what, name);
  return 1;
}

// The event must exist: its owner creates it.
int setEvent(const char* name) {
  std::error_code ec;
  torva::Event event = torva::Event::open(name, ec);
  if (!event) {
    std::fprintf(stderr, "netvar: event %s: %s\n", name, ec.message().c_str());
    return 1;
  }
  return event.set() ? 0 : failed("set", name);
}

// Values that never reached the file or pipe must not pass for success.
int outputWritten(int rc) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return rc;
  std::fprintf(stderr, "netvar: cannot write standard output: %s\n", std::strerror(errno));
  return 1;
}

// A text slot keeps 63 characters: a longer text is refused whole rather
// than stored cut, where it would later name another file or server.
int setString(const char* name, int slot, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length >= NETVAR_TEXT_SLOT_SIZE) {
    std::fprintf(stderr, "netvar: the text has %zu characters; a text slot holds at most %d\n", length,
                 NETVAR_TEXT_SLOT_SIZE - 1);
    return 2;
  }
  return assignNetString(name, slot, 1, text) == 0 ? 0 : failed("assign", name);
}

int run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "set-event") == 0) return setEvent(argv[2]);
  if (argc < 4) return usage();
  std::string command = argv[1];
  const char* name = argv[2];
  int slot = 0;
  if (!intNumber(argv[3], slot)) return usage();

  if (command == "get-int" && argc <= 5) {
    int count = 1;
    if (argc > 4 && !intNumber(argv[4], count)) return usage();
    if (count < 1 || count > NETVAR_NUMERIC_SLOTS) return usage();
    std::vector<int32_t> values(static_cast<std::size_t>(count));
    if (readNetInt(name, slot, count, values.data()) != 0) return failed("read", name);
    for (int32_t v : values) std::printf("%d\n", v);
    return 0;
  }
  if (command == "set-int" && (argc == 5 || argc == 6)) {
    int32_t value = 0;
    int count = 1;
    if (!slotValue(argv[4], value) || (argc > 5 && !intNumber(argv[5], count))) return usage();
    if (assignNetInt(name, slot, count, value) != 0)
      return failed("assign", name);
    return 0;
  }
  if (command == "get-string" && argc == 4) {
    char text[NETVAR_TEXT_SLOT_SIZE];
    if (readNetString(name, slot, 1, text) != 0) return failed("read", name);
    std::printf("%s\n", text);
    return 0;
  }
  // An unquoted text of several words comes as several arguments: storing
  // the first would drop the rest.
  if (command == "set-string" && argc == 5) return setString(name, slot, argv[4]);
  return usage();
}

}  // namespace

int main(int argc, char** argv) { return outputWritten(run(argc, argv)); }
