// The register class "config": one register whose value is the path of the
// crate's configuration file. Its Init reads the file ParamServer's command
// line names; writing a path reads that file. Either builds the whole
// register database anew.
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "config_file.h"
#include "ers.h"

ERS_DECLARE_CLASS(config);

namespace {

// The path of the file last read successfully; none before the first.
std::optional<std::string> currentPath;

// Out of memory while building: the class says so and reports failure
// rather than let an exception cross into ParamServer.
template <typename Body>
int guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fputs("ERS: out of memory while reading the configuration\n", stdout);
    return -1;
  }
}

}  // namespace

int configAttrSize(void) { return 0; }

int configWtAttr(AttrRecord*, const char*, int) { return 0; }

int configRdAttr(AttrRecord*, char*) { return 0; }

int configInit(AttrRecord*, AttrRecord*) {
  return guarded([] {
    if (torva::config::configReadFile(nullptr) != 0) return -1;
    currentPath = ersConfig ? ersConfig : "";
    return 0;
  });
}

int configRead(AttrRecord*, char* buf) {
  std::string_view path = currentPath ? std::string_view(*currentPath) : std::string_view();
  // A path longer than a reply can carry is refused rather than cut.
  if (!buf || path.size() > ERS_MAX_TEXT) return -1;
  // Before any file is read the view has no data at all, which memcpy may not be given.
  return static_cast<int>(path.copy(buf, path.size()));
}

// An empty value reads ParamServer's own file again.
int configWrite(AttrRecord*, const char* text, int len) {
  if (len < 0 || (!text && len > 0)) return -1;
  return guarded([&] {
    std::string path(text ? text : "", text ? strnlen(text, len) : 0);
    // An empty value names ParamServer's own file, which the operator gave.
    auto namedBy = path.empty() ? torva::config::NamedBy::operatorGiven
                                : torva::config::NamedBy::client;
    if (torva::config::configReadFile(path.c_str(), namedBy) != 0) return -1;
    currentPath = std::move(path);
    return 0;
  });
}
