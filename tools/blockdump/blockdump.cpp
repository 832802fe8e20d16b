// blockdump: splits a recorded data file into one text file per record, one
// number per line, in a new directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kExitError = 16;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kRecordsPerBlock = 8;
constexpr std::size_t kRecordBytes = 2044;
constexpr std::size_t kRecordHeaderBytes = 4;
constexpr std::size_t kWordsPerRecord = (kRecordBytes - kRecordHeaderBytes) / 2;
constexpr std::size_t kTrailerBytes = 8;
static_assert(kHeaderBytes + kRecordsPerBlock * kRecordBytes + kTrailerBytes == 16384);

using Record = std::array<unsigned char, kRecordBytes>;

std::int16_t littleEndian16(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// "<value at bytes 2-3>_<low four bits of byte 0>.txt"
std::string recordFileName(const Record& record) {
  return std::to_string(littleEndian16(&record[2])) + "_" + std::to_string(record[0] & 0x0F) + ".txt";
}

// 0, or the errno of the create, write or close that failed.
int writeRecord(const Record& record) {
  std::FILE* out = std::fopen(recordFileName(record).c_str(), "w");
  if (!out) return errno;
  // A buffer of our own: 1020 short lines per record add up over a whole run.
  char text[kWordsPerRecord * 8];
  std::size_t used = 0;
  for (std::size_t w = 0; w < kWordsPerRecord; ++w) {
    auto [end, ec] = std::to_chars(text + used, text + sizeof text - 1,
                                   littleEndian16(&record[kRecordHeaderBytes + 2 * w]));
    used = static_cast<std::size_t>(end - text);
    text[used++] = '\n';
  }
  errno = 0;
  int error = std::fwrite(text, 1, used, out) == used ? 0 : (errno ? errno : EIO);
  // Buffered bytes that cannot be written show only here.
  if (std::fclose(out) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  if (argc != 3) {
    std::printf("usage: %s source_file  destination_directory\n", program);
    return kExitError;
  }
  const char* source = argv[1];
  const char* directory = argv[2];

  // Judged before the directory is made, so a rerun is not stopped by the
  // directory a refused run left; opened without waiting, so a FIFO cannot
  // hold the tool up.
  int fd = ::open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("%s: cannot open %s\n", program, source);
    return kExitError;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::printf("%s: cannot open %s: not a regular file\n", program, source);
    ::close(fd);
    return kExitError;
  }
  std::FILE* in = ::fdopen(fd, "rb");
  if (!in) {
    std::printf("%s: cannot open %s\n", program, source);
    ::close(fd);
    return kExitError;
  }
  if (::mkdir(directory, 0777) != 0 || ::chdir(directory) != 0) {
    std::printf("%s: cannot create %s\n", program, directory);
    return kExitError;
  }

  int count = 0;
  bool partial = false;
  unsigned char header[kHeaderBytes];
  std::size_t got;
  while (!partial && (got = std::fread(header, 1, sizeof header, in)) > 0) {
    partial = got < sizeof header;
    for (std::size_t r = 0; r < kRecordsPerBlock && !partial; ++r) {
      Record record;
      // A file still being recorded may end inside a record: only whole
      // records are written.
      if (std::fread(record.data(), 1, record.size(), in) != record.size()) {
        partial = true;
        break;
      }
      ++count;
      if (int error = writeRecord(record); error != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", program, recordFileName(record).c_str(), std::strerror(error));
        std::printf("%s: cannot create %s\n", program, directory);
        return kExitError;
      }
    }
    unsigned char trailer[kTrailerBytes];
    if (!partial && std::fread(trailer, 1, sizeof trailer, in) != sizeof trailer) partial = true;
  }
  if (std::ferror(in)) {
    std::printf("%s: cannot read %s: %s\n", program, source, std::strerror(errno));
    return kExitError;
  }
  std::fclose(in);
  if (partial)
    std::fprintf(stderr, "%s: %s ends inside a block after %d records\n", program, source, count);
  std::printf("Stopping after %d data blocks\n", count);
  return 0;
}
