#include "config_file.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ers.h"
#include "messages.h"
#include "reader.h"
#include "registers.h"
#include "torva/config.h"

namespace torva::config {
namespace {

bool reading = false;

// Marks a read as running for its whole extent, however it ends.
class ReadingNow {
 public:
  ReadingNow() { reading = true; }
  ~ReadingNow() { reading = false; }
  ReadingNow(const ReadingNow&) = delete;
  ReadingNow& operator=(const ReadingNow&) = delete;
};

// Every whitespace-separated token of the file, or none when it cannot be
// opened or read to its end (a directory, an I/O error): the file is read
// whole before anything is built, so a failed read changes nothing.
std::optional<std::vector<std::string>> readTokens(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::vector<std::string> tokens;
  for (std::string token; file >> token;) tokens.push_back(std::move(token));
  if (!file.eof()) return std::nullopt;
  return tokens;
}

}  // namespace

int configReadFile(const char* path) {
  if (reading) {
    print("ERS: a configuration read is already running - no other read starts from inside it\n");
    return -1;
  }
  vxiEndSlot = 0;
  vxiEndReg = 0;
  const std::string file = path && *path ? path : ersConfig ? ersConfig : "";
  std::optional<std::vector<std::string>> tokens = readTokens(file);
  if (!tokens) {
    print(textf("ERS: Unable to access config file %s\n", file.empty() ? "(none given)" : file.c_str()));
    errno = ERS_E_CONFIGFILE;
    return -1;
  }
  ReadingNow now;
  resetRefusals();
  Reader reader;
  for (const std::string& token : *tokens) reader.feed(token);
  // The card in the highest slot is the last card of the crate.
  if (vxiEndSlot != 0) giveAttributes(vxiEndReg, "-i1", "LastCard");
  if (std::string refused = refusalSummary(); !refused.empty()) {
    logOnly(kCardSource, kWarning, refused);
    print(refused + "\n");
  }
  print("ERS: registers added - now updating and initialising\n");
  ersDbUpdate();
  print("ERS: database updated and registers initialised\n");
  ersDbSort();
  ersDbDefine("config", "config");
  logOnly(kSummarySource, kInformation, "Registers configured using " + file);
  return 0;
}

}  // namespace torva::config
