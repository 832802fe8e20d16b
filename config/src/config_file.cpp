#include "config_file.h"

#include <cerrno>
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

// Every token of the file with the line it stands on, or none after saying
// why the file cannot be read: the file is read whole before anything is
// built, so a failed read changes nothing.
std::optional<std::vector<Token>> readTokens(const std::string& path, NamedBy namedBy) {
  torva::NamedFile file = torva::readNamedFile(path, namedBy);
  if (!file) {
    print(textf("ERS: Unable to access config file %s\n",
                path.empty() ? "(none given)" : torva::fileFailure(path, file).c_str()));
    return std::nullopt;
  }
  return splitTokens(file.text);
}

}  // namespace

int configReadFile(const char* path, NamedBy namedBy) {
  if (reading) {
    print("ERS: a configuration read is already running - no other read starts from inside it\n");
    return -1;
  }
  vxiEndSlot = 0;
  vxiEndReg = 0;
  const std::string file = path && *path ? path : ersConfig ? ersConfig : "";
  std::optional<std::vector<Token>> tokens = readTokens(file, namedBy);
  if (!tokens) {
    errno = ERS_E_CONFIGFILE;
    return -1;
  }
  ReadingNow now;
  resetRefusals();
  Reader reader;
  for (const Token& token : *tokens) reader.feed(token);
  // The card in the highest slot is the last card of the crate.
  if (vxiEndSlot != 0) giveAttributes(vxiEndReg, "-i1", "LastCard");
  if (std::string refused = refusalSummary(); !refused.empty()) announce(kWarning, refused);
  print("ERS: registers added - now updating and initialising\n");
  ersDbUpdate();
  print("ERS: database updated and registers initialised\n");
  // Two entries that give one register name (two modules or detectors of
  // one name) leave one register of that name, chosen by the sort.
  if (ersDbSort() != 0)
    announce(kWarning, "ERS: register names given twice in " + file + " - one register of each name kept");
  // Without the "config" register no client could ever read another file.
  if (ersDbDefine("config", "config") != 0) {
    announce(kError, "ERS: the config register could not be defined again - the configuration cannot be changed");
    return -1;
  }
  logOnly(kSummarySource, kInformation, "Registers configured using " + file);
  return 0;
}

}  // namespace torva::config
