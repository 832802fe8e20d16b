// The options every program-loading class takes: -s, the module's slot, and
// -i, the file Init loads (or caches).
#pragma once

#include <optional>

#include "torva/classes/file_names.h"
#include "torva/classes/options.h"

namespace torva::classes {

// nullopt for any letter but s and i.
template <class R>
std::optional<Step> readLoaderOption(char letter, OptionValue& value, R& r) {
  switch (letter) {
    case 's': return store(r.slot, value.slot());
    case 'i': return readInitialName(value, r.files);
    default: return std::nullopt;
  }
}

}  // namespace torva::classes
