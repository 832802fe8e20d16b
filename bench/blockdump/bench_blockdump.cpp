// blockdump's throughput on a recorded file beside od printing the same file
// as 16-bit numbers.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "torva/process.h"

namespace {

// Seconds a program takes, its standard output thrown away.
double timeProgram(const std::string& program, const std::vector<std::string>& args) {
  // The time covers fork, exec, the whole run and the exit, because the body returns only once
  // waitpid has reaped the child. The body ignores its iteration count; the 1 merely satisfies the
  // signature.
  return torva::bench::seconds(
      [&](std::int64_t) {
        pid_t pid = fork();
        if (pid == 0) {
          // Descriptor 1 is replaced in the child alone and stays so across exec, so the parent's
          // own report still reaches its standard output.
          int null = open("/dev/null", O_WRONLY);
          dup2(null, 1);
          std::vector<char*> argv{const_cast<char*>(program.c_str())};
          for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
          argv.push_back(nullptr);
          execvp(program.c_str(), argv.data());
          // Reached only when execvp fails. _exit keeps the child from running exit handlers and
          // flushing stdio buffers it inherited from the parent.
          _exit(127);
        }
        waitpid(pid, nullptr, 0);
      },
      1);
}

void writeRecordedFile(const std::string& path, std::size_t blocks) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned char> block(16384);
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7 + b);
    for (std::size_t r = 0; r < 8; ++r) {  // 64 distinct record names, replaced as the run goes on
      // Records start at 24 + r * 2044, so the eighth runs from 14332 to 16376, inside the block.
      // Block 9, record 3 gets name 75 % 64 = 11; with eight names a block, the set repeats every
      // eight blocks.
      block[24 + r * 2044 + 2] = static_cast<unsigned char>((b * 8 + r) % 64);
      block[24 + r * 2044 + 3] = 0;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = torva::bench::smoke(argc, argv);
  std::size_t blocks = smoke ? 64 : 16384;  // 256 MiB in a full run
  char dir[] = "/tmp/torva-bench-blockdump-XXXXXX";
  // mkdtemp writes the final name over the X's, which is why dir is a writable array and not a
  // pointer to a literal.
  if (!mkdtemp(dir)) return 1;
  std::string source = std::string(dir) + "/run.dat";
  writeRecordedFile(source, blocks);
  double megabytes = blocks * 16384.0 / (1024 * 1024);

  double dump = timeProgram(torva::programDirectory() + "/blockdump", {source, std::string(dir) + "/out"});
  // Without -v, od would fold repeated lines into an asterisk and print less than the whole file.
  double od = timeProgram("od", {"-An", "-v", "-td2", source});
  torva::bench::report("blockdump (" + std::to_string(static_cast<int>(megabytes)) + " MiB)",
                       megabytes / dump, "od -An -v -td2", megabytes / od, "MiB/s");
  std::filesystem::remove_all(dir);
  return 0;
}
