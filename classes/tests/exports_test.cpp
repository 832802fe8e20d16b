// Every register class library exports its six entry points and nothing else.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "torva/testing.h"

namespace {

// The names of the symbols a shared library defines for others to bind.
std::set<std::string> exportedSymbols(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st{};
  fstat(fd, &st);
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  auto* base = static_cast<const unsigned char*>(map);
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 1; s < count; ++s) {
      const Elf64_Sym& symbol = symbols[s];
      int binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
        continue;
      names.insert(reinterpret_cast<const char*>(base + strings.sh_offset + symbol.st_name));
    }
  }
  munmap(map, static_cast<size_t>(st.st_size));
  return names;
}

std::vector<std::string> classNames() {
  std::vector<std::string> names;
  std::stringstream list(TORVA_CLASS_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

TEST(ClassLibraries, ExportExactlyTheSixEntryPoints) {
  auto names = classNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::set<std::string> expected;
    for (const char* entry : {"AttrSize", "WtAttr", "RdAttr", "Init", "Read", "Write"})
      expected.insert(name + entry);
    EXPECT_EQ(exportedSymbols(torva::testing::libPath(name)), expected) << name;
  }
}

}  // namespace
