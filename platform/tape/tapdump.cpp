// tapdump [-r N] image.tap: prints a virtual tape as its records and tape
// marks: each record's number, length and, for an 80-byte label, its text,
// else a checksum (FNV-1a, 32 bits) of its bytes. With -r N, writes the
// bytes of record N (counting from 1, tape marks not counted) to standard
// output instead. A damaged image is listed up to the damage, which is then
// named with its byte offset, and the run fails.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "torva/number_argument.h"
#include "torva/tape_unit.h"

namespace {

std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

bool is_label(const std::uint8_t* p, std::size_t n) {
  if (n != 80) return false;
  for (const char* kind : {"VOL1", "HDR1", "HDR2", "EOF1", "EOF2"})
    if (std::memcmp(p, kind, 4) == 0) return true;
  return false;
}

// The longest record an image can frame.
constexpr std::size_t MAX_RECORD = 0x7FFFFFFF;

bool grow(std::vector<std::uint8_t>& record) {
  try {
    record.resize(std::min(record.size() * 4, MAX_RECORD));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The exit code once everything printed has been handed on: a listing or a
// record that could not be written out must not end as a success.
int finish(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tapdump: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}

int usage() {
  std::fprintf(stderr, "usage: tapdump [-r record] image.tap\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long wanted = 0;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "-r") == 0) {
    const auto record = torva::numberArgument(argv[arg + 1], 1, LONG_MAX);
    if (!record) return usage();
    wanted = static_cast<long>(*record);
    arg += 2;
  }
  if (arg + 1 != argc) return usage();
  std::string path = argv[arg];
  if (path[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  // To a drive a missing image is a drive without a cartridge ("No medium
  // found"); here it is a name given wrongly, and said as such.
  struct stat image {};
  if (::stat(path.c_str(), &image) != 0) {
    std::fprintf(stderr, "tapdump: %s: %s\n", argv[arg], std::strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto unit = torva::TapeUnit::open(path, ec);
  if (!unit || (ec = unit->status())) {
    std::fprintf(stderr, "tapdump: %s: %s\n", argv[arg], ec.message().c_str());
    return 1;
  }
  // Grows to hold the longest record met.
  std::vector<std::uint8_t> record(1 << 16);
  long number = 0;
  for (;;) {
    std::size_t got = 0;
    ec = unit->read(record.data(), record.size(), got);
    if (ec.value() == ENODATA) {
      if (!wanted) std::printf("        tape mark\n");
      continue;
    }
    if (ec.value() == EOVERFLOW && record.size() < MAX_RECORD) {
      // Passed unread: back over it and read it again with room for it.
      if ((ec = unit->spaceBlocks(-1))) break;
      if (!grow(record)) {
        std::fprintf(stderr, "tapdump: %s: no memory for record %ld\n", argv[arg], number + 1);
        return finish(1);
      }
      continue;
    }
    if (ec) break;
    ++number;
    if (wanted == number) {
      std::fwrite(record.data(), 1, got, stdout);
      return finish(0);
    }
    if (wanted) continue;
    if (is_label(record.data(), got)) {
      std::string text(reinterpret_cast<char*>(record.data()), 80);
      text.erase(text.find_last_not_of(' ') + 1);
      std::printf("%6ld  %6zu bytes  %s\n", number, got, text.c_str());
    } else {
      std::printf("%6ld  %6zu bytes  fnv1a %08x\n", number, got, fnv1a(record.data(), got));
    }
  }
  if (ec.value() == EBADMSG) {
    std::fprintf(stderr, "tapdump: %s: damaged image %s\n", argv[arg], unit->fault().c_str());
    return finish(1);
  }
  if (ec.value() != EIO) {
    std::fprintf(stderr, "tapdump: %s: %s\n", argv[arg], ec.message().c_str());
    return finish(1);
  }
  if (wanted) {
    std::fprintf(stderr, "tapdump: no record %ld\n", wanted);
    return 1;
  }
  std::printf("        end of data\n");
  return finish(0);
}
