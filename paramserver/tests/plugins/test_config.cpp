// ersTestConfig: a stand-in for the configuration class, given to
// ParamServer as its config table. It exports the entries of class "config"
// and builds the database from a file of lines
//     <register name> <class spec> [<attribute text>]
// (blank lines and lines starting with "#" are skipped), the way the real
// configuration class does: ersNbAdd and ersRegNewAttr for each register,
// then ersDbUpdate, ersDbSort and "config" defined again. Its attribute text
// is the hardware resource name ParamServer publishes, for tests to see.
// Its file is read as the real configuration class reads its own: a path a
// client writes must name a regular file inside the base directory.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "ers.h"
#include "torva/named_file.h"

ERS_DECLARE_CLASS(config);

namespace {

std::string currentPath;

int build(const std::string& path, torva::NamedBy namedBy) {
  const torva::NamedFile file = torva::readNamedFile(path, namedBy);
  if (!file) {
    std::printf("ERS: Unable to access config file %s\n", torva::fileFailure(path, file).c_str());
    errno = ERS_E_CONFIGFILE;
    return -1;
  }
  std::istringstream lines(file.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, classSpec, attributes;
    if (!(fields >> name >> classSpec) || name.starts_with("#")) continue;
    std::getline(fields >> std::ws, attributes);
    int index = ersNbAdd(name.c_str(), classSpec.c_str());
    if (index >= 0 && !attributes.empty())
      ersRegNewAttr(index, attributes.data(), static_cast<int>(attributes.size()));
  }
  ersDbUpdate();
  ersDbSort();
  ersDbDefine("config", "config");
  currentPath = path;
  return 0;
}

}  // namespace

int configAttrSize(void) { return 0; }

int configInit(AttrRecord*, AttrRecord*) { return build(ersConfig ? ersConfig : "", torva::NamedBy::operatorGiven); }

// An empty value reads the command line's file again.
int configWrite(AttrRecord*, const char* text, int len) {
  const std::string path(text, len);
  if (path.empty()) return build(ersConfig ? ersConfig : "", torva::NamedBy::operatorGiven);
  return build(path, torva::NamedBy::client);
}

int configRead(AttrRecord*, char* buf) {
  int length = static_cast<int>(std::min<std::size_t>(currentPath.size(), ERS_MAX_TEXT));
  std::memcpy(buf, currentPath.data(), length);
  return length;
}

int configRdAttr(AttrRecord*, char* buf) {
  std::string resource = HdwreResource ? HdwreResource : "";
  int length = static_cast<int>(std::min<std::size_t>(resource.size(), ERS_MAX_TEXT));
  std::memcpy(buf, resource.data(), length);
  return length;
}
int configWtAttr(AttrRecord*, const char*, int) { return 0; }
