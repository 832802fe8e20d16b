// Init and Write of the two cached loaders, kDspBoot and kCardBoot. A write
// of a file name either caches the file or programs the module from the
// cache, as the register's mode -m says:
//   0  cache the file unless it is cached already (the register tables' mode,
//      so that Init only fills the cache);
//   1  drop the cached copy and read the file again;
//   2  program the module from the cache.
//
// A Loader gives:
//   using Record;   // FileNames files first, and int32_t mode
//   using Program;  // what the cache keeps of a file; count() for messages
//   static constexpr const char* kName;  // "kDspBoot"
//   static bool sameAddress(const Record&, const Record&);
//   // The file read and checked; nullopt after reporting why not.
//   static std::optional<Program> readProgram(const Record&, const std::string& name);
//   // 0, or -1 after reporting the failed write.
//   static int program(const Record&, const std::string& name, const Program&);
#pragma once

#include <string>

#include "torva/classes/direct_loader.h"
#include "torva/classes/file_names.h"
#include "torva/classes/heap_text.h"
#include "torva/classes/loader_messages.h"
#include "torva/classes/options.h"
#include "torva/classes/program_cache.h"
#include "torva/classes/reply.h"

namespace torva::classes {

enum CacheMode : int32_t { kCacheOnce = 0, kRecache = 1, kProgramModule = 2 };

template <class Loader>
class CachedLoader {
  using Record = typename Loader::Record;
  using Program = typename Loader::Program;

 public:
  static ProgramCache<Program>& cache() {
    static ProgramCache<Program> programs;
    return programs;
  }

  // Fills the cache only; the module is programmed by a mode-2 Write.
  static int init(Record& r, Record* prev) {
    if (tookOverLoadedName<Loader>(r, prev) || !hasName(r.files.initial)) return 0;
    if (!storeHeapText(r.files.current, r.files.initial)) return -1;
    if (cache().find(r.files.current)) return 0;
    return cacheFile(r, r.files.current);
  }

  static int write(Record& r, const AttrText& text) {
    if (text.size() != 0 && !storeHeapText(r.files.current, textOf(text))) return -1;
    if (!hasName(r.files.current)) return -1;
    const std::string name = r.files.current;
    if (r.mode == kProgramModule) return programModule(r, name);
    if (!cache().find(name)) return cacheFile(r, name);
    if (r.mode == kCacheOnce) return 0;
    printText(textf("%s: file %s freed from cache\n", Loader::kName, name.c_str()));
    cache().remove(name);
    return cacheFile(r, name);
  }

 private:
  static int cacheFile(const Record& r, const std::string& name) {
    if (cache().full()) {
      logMessage(kLevelError, std::string(Loader::kName) + ": cache full");
      return -1;
    }
    std::optional<Program> program = Loader::readProgram(r, name);
    if (!program) return -1;
    int count = program->count();
    cache().add(name, std::move(*program));
    printText(textf("%s: file %s installed in cache, length %d\n", Loader::kName, name.c_str(),
                    count));
    return 0;
  }

  static int programModule(Record& r, const std::string& name) {
    const Program* program = cache().find(name);
    if (!program) {
      logMessage(kLevelError, std::string(Loader::kName) + ": file not in cache");
      storeHeapText(r.files.current, "");
      return -1;
    }
    return Loader::program(r, name, *program);
  }
};

}  // namespace torva::classes
