// Init and Write of the loaders that load a module straight from the file
// (kFpgaLoad, kCodeLoad, kGateImage). A Loader gives:
//   using Record;  // FileNames files first
//   static bool sameAddress(const Record&, const Record&);
//   static int write(Record&, std::string_view name);  // loads the file
// and, for loadNamed, static int load(const Record&, const std::string& name).
// The cached loaders take over a previous register's name the same way.
#pragma once

#include <string>
#include <string_view>

#include "torva/classes/file_names.h"
#include "torva/classes/heap_text.h"

namespace torva::classes {

// At a rebuild of the database the previous register of the same name
// hands over the name it loaded when the new one names the same -i file (or
// none, as most register tables do) at the same address: the module still
// holds that file. True when it did. ParamServer frees the previous
// record's block alone, so whatever names it still holds are freed here.
template <class Loader, class Record>
bool tookOverLoadedName(Record& r, Record* prev) {
  if (!prev) return false;
  const bool same = sameName(r.files.initial, prev->files.initial) && Loader::sameAddress(r, *prev);
  if (same) takeOverHeapText(r.files.current, prev->files.current);
  freeNames(prev->files);
  return same;
}

// Init: the take-over above, or else the -i file, if there is one, loaded.
template <class Loader, class Record>
int initFromFile(Record& r, Record* prev) {
  if (tookOverLoadedName<Loader>(r, prev) || !hasName(r.files.initial)) return 0;
  return Loader::write(r, r.files.initial);
}

// The name becomes the current one and the file is loaded; a load that
// fails leaves the current name empty, so Read never names a file the
// module does not hold.
template <class Loader, class Record>
int loadNamed(Record& r, std::string_view name) {
  if (!storeHeapText(r.files.current, name)) return -1;
  if (Loader::load(r, r.files.current) == 0) return 0;
  storeHeapText(r.files.current, "");
  return -1;
}

}  // namespace torva::classes
