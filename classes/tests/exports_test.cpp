// Every register class library exports its six entry points, the functions it
// declares for other libraries to link against, and nothing else.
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
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  auto* base = static_cast<const unsigned char*>(map);
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    // Only the dynamic symbol table counts, as it is the one the dynamic linker binds from; its
    // sh_link is the index of the section holding its names.
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    // Entry 0 of an ELF symbol table is reserved and names nothing.
    for (size_t s = 1; s < count; ++s) {
      const Elf64_Sym& symbol = symbols[s];
      int binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are what the library imports, and local ones cannot be bound from
      // outside.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
        continue;
      // The set keeps its own copy of the name, which has to be made before the munmap below.
      names.insert(reinterpret_cast<const char*>(base + strings.sh_offset + symbol.st_name));
    }
  }
  munmap(map, static_cast<size_t>(st.st_size));
  return names;
}

// An empty text gives no items, while two commas in a row give an empty one.
std::vector<std::string> splitAtCommas(const char* text) {
  std::vector<std::string> items;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) items.push_back(item);
  return items;
}

std::vector<std::string> classNames() { return splitAtCommas(TORVA_CLASS_NAMES); }

// The functions a class library exports for other libraries to link against
// ("kTableLoad:supTableInit").
std::set<std::string> extraExports(const std::string& className) {
  std::set<std::string> symbols;
  // The colon is part of the match, so a class whose name merely begins another's does not pick up
  // that one's exports.
  for (const std::string& item : splitAtCommas(TORVA_CLASS_EXTRA_EXPORTS))
    if (item.starts_with(className + ":")) symbols.insert(item.substr(className.size() + 1));
  return symbols;
}

TEST(ClassLibraries, ExportExactlyTheSixEntryPoints) {
  auto names = classNames();
  // With an empty list the loop would check nothing and the test would pass.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::set<std::string> expected = extraExports(name);
    for (const char* entry : {"AttrSize", "WtAttr", "RdAttr", "Init", "Read", "Write"})
      expected.insert(name + entry);
    // Comparing whole sets catches a missing entry point as well as a stray export.
    EXPECT_EQ(exportedSymbols(torva::testing::classPath(name)), expected) << name;
  }
}

}  // namespace
