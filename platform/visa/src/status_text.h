#pragma once

#include "torva/visa.h"

namespace torva::visa {

// The simulated crate's description of a status, at most kVisaDescriptionSize
// bytes with the NUL.
void describeStatus(VisaStatus status, char* description);

}  // namespace torva::visa
