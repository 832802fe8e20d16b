// Helpers for the Init take-over that every class with a shadow performs:
// when the previous database's record of the same register addresses the
// same place with the same initial value, the module already holds what
// Init would write, so the shadow moves over and the bus is left alone.
#pragma once

namespace torva::classes {

// True when every listed field of a equals that of b.
template <class R, class... Fields>
bool sameFields(const R& a, const R& b, Fields R::*... fields) {
  return ((a.*fields == b.*fields) && ...);
}

}  // namespace torva::classes
