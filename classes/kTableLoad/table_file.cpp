/*
 * Loads a table from raw words: the size is checked against 16384 bytes before the copy, so a
 * refused file leaves the table untouched.
 */
#include "table_file.h"

#include <cstring>

#include "torva/classes/reply.h"
#include "torva/named_file.h"

namespace torva::classes {

std::optional<std::string> readTableFile(const char* path, SuppressionTable& table) {
  NamedFile file = readNamedFile(path);
  if (!file) return file.reason;
  if (file.text.size() < sizeof table) return textf("it holds fewer than %d words", kTableWords);
  std::memcpy(table.data(), file.text.data(), sizeof table);
  return std::nullopt;
}

}  // namespace torva::classes
