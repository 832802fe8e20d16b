/*
 * Turns a kind and a caller's name into the shared-memory path of an object, and a file name back
 * into both. objectPath joins the namespace, a kind letter and the escaped name with dots;
 * parseObjectFile takes that apart and accepts a spelling only if escaping the decoded name gives
 * it again. Failures come back through the error code, or as false from the parser.
 */
#include "torva/names.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace torva {

namespace {
constexpr char kHex[] = "0123456789ABCDEF";
// Longest file name the shared-memory file system takes, without the leading "/".
constexpr std::size_t kMaxObjectName = NAME_MAX;

bool isPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A '.' is left out because it ends the namespace in "<ns>.<kind>.<escaped name>".
bool isNamespaceCharacter(unsigned char c) { return isPlain(c) && c != '.'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

bool isNamespaceName(std::string_view name) {
  if (name.empty() || name.size() > kLongestNamespace) return false;
  for (unsigned char c : name)
    if (!isNamespaceCharacter(c)) return false;
  return true;
}

// Unset gives the default, while a value that is set but not valid gives an empty string, which
// objectPath turns into invalid_argument.
std::string objectNamespace() {
  const char* ns = std::getenv("TORVA_NS");
  if (!ns) return "torva";
  return isNamespaceName(ns) ? std::string(ns) : std::string();
}

// '%' and '/' are not plain, so "a/b%" becomes "a%2Fb%25" and the result never holds a slash.
// Bytes are read as unsigned, which keeps c >> 4 within 0 to 15.
std::string escapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (isPlain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string unescapeName(std::string_view escaped, std::error_code& ec) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      out += escaped[i];
      continue;
    }
    // Both digits must exist: in "%41" i + 2 is 2, below the size 3, but "%4" fails and is
    // refused.
    int hi = i + 2 < escaped.size() ? hexValue(escaped[i + 1]) : -1;
    int lo = i + 2 < escaped.size() ? hexValue(escaped[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return {};
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  ec.clear();
  return out;
}

std::string objectPath(ObjectKind kind, std::string_view name, std::error_code& ec) {
  const std::string ns = objectNamespace();
  if (ns.empty()) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  std::string path = "/" + ns + "." + static_cast<char>(kind) + "." + escapeName(name);
  // The leading "/" does not count. Each escaped byte takes three characters, so a short name can
  // still be too long.
  if (path.size() - 1 > kMaxObjectName) {
    ec = std::make_error_code(std::errc::filename_too_long);
    return {};
  }
  ec.clear();
  return path;
}

bool parseObjectFile(std::string_view file, std::string_view ns, ObjectKind& kind, std::string& name) {
  // "<ns>.<kind>.<escaped name>"
  if (!isNamespaceName(ns) || file.size() < ns.size() + 3 || file.substr(0, ns.size()) != ns || file[ns.size()] != '.' ||
      file[ns.size() + 2] != '.')
    return false;
  // With ns "torva" the letter is at index 6 and the name starts at index 8.
  const char letter = file[ns.size() + 1];
  if (letter != static_cast<char>(ObjectKind::memory) && letter != static_cast<char>(ObjectKind::event) &&
      letter != static_cast<char>(ObjectKind::semaphore) && letter != static_cast<char>(ObjectKind::guard))
    return false;
  const std::string_view escaped = file.substr(ns.size() + 3);
  std::error_code ec;
  std::string unescaped = unescapeName(escaped, ec);
  // Only the one spelling objectPath gives the name ("%41" is never "A").
  if (ec || escapeName(unescaped) != escaped) return false;
  // The outputs are written only once every check has passed.
  kind = static_cast<ObjectKind>(letter);
  name = std::move(unescaped);
  return true;
}

}  // namespace torva
