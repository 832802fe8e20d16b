/*
 * Turns a status into one English sentence for the caller's buffer. Known statuses have fixed
 * texts; any other is shown as its hexadecimal code, so each status gives some text.
 */
#include "status_text.h"

#include <cstdio>

namespace torva::visa {

namespace {

const char* text(VisaStatus status) {
  switch (status) {
    case kVisaSuccess: return "The operation completed successfully.";
    case kVisaWarning: return "The operation completed with a warning.";
    case kVisaErrorBus: return "Bus error: no card answered at this address.";
    case kVisaErrorTimeout: return "The transfer timed out.";
    case kVisaErrorNoResource: return "The resource is not in the crate.";
    case kVisaErrorSession: return "The session is not open.";
    case kVisaErrorSpace: return "The address space is not A16, A24 or A32.";
    case kVisaErrorIo: return "An I/O error occurred.";
    case kVisaErrorCrateFile: return "The crate file could not be read.";
    case kVisaErrorLibrary: return "The VISA library could not be loaded.";
    // Null sends describeStatus to its hexadecimal fallback.
    default: return nullptr;
  }
}

}  // namespace

// The buffer must hold kVisaDescriptionSize bytes; snprintf cuts longer text and still ends it
// with a NUL. The unsigned cast prints a negative status as its 32-bit pattern.
void describeStatus(VisaStatus status, char* description) {
  if (const char* t = text(status))
    std::snprintf(description, kVisaDescriptionSize, "%s", t);
  else
    std::snprintf(description, kVisaDescriptionSize, "Unknown status 0x%08X.",
                  static_cast<unsigned>(status));
}

}  // namespace torva::visa
