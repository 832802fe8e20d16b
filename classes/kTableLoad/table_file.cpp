#include "table_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "torva/classes/file_path.h"
#include "torva/classes/reply.h"

namespace torva::classes {

std::optional<std::string> readTableFile(const char* path, SuppressionTable& table) {
  FilePointer file(std::fopen(resolveFilePath(path).c_str(), "rb"));
  if (!file) return std::strerror(errno);
  SuppressionTable words;
  if (std::fread(words.data(), sizeof words[0], words.size(), file.get()) != words.size()) {
    if (std::ferror(file.get())) return std::strerror(errno);
    return textf("it holds fewer than %d words", kTableWords);
  }
  table = words;
  return std::nullopt;
}

}  // namespace torva::classes
