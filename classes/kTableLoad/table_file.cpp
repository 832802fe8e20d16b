#include "table_file.h"

#include <cstdio>

#include "torva/classes/file_path.h"

namespace torva::classes {

bool readTableFile(const char* path, SuppressionTable& table) {
  FilePointer file(std::fopen(resolveFilePath(path).c_str(), "rb"));
  if (!file) return false;
  SuppressionTable words;
  if (std::fread(words.data(), sizeof words[0], words.size(), file.get()) != words.size())
    return false;
  table = words;
  return true;
}

}  // namespace torva::classes
