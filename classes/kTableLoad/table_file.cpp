#include "table_file.h"

#include <cstdio>
#include <memory>

namespace torva::classes {

bool readTableFile(const char* path, SuppressionTable& table) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return false;
  SuppressionTable words;
  if (std::fread(words.data(), sizeof words[0], words.size(), file.get()) != words.size())
    return false;
  table = words;
  return true;
}

}  // namespace torva::classes
