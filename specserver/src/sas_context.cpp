/*
 * Keeps one pointer to the context requests work on; while it is null, a static context shared by
 * such callers stands in. The pointer is not owned here, so a context must outlive its use or be
 * replaced first.
 */
#include "sas_error.h"
#include "sas_spectrum.h"

namespace {

sasContext& noUser() {
  static sasContext context;
  return context;
}

sasContext* current = nullptr;

}  // namespace

std::unique_ptr<sasContext> sasNewContext() { return std::make_unique<sasContext>(); }

void sasUseContext(sasContext* context) { current = context; }

sasContext& sasCurrentContext() { return current ? *current : noUser(); }

void sasUnmapContext(sasContext& context) {
  if (sasDebug(SAS_DEBUG_CONTEXT)) sasPrintf("Unmapping file\n");
  // Write permission belongs to the user, not to the spectrum in use, so it
  // survives a change of spectrum.
  context.spectrum = nullptr;
}

sasContext& sasSetContext(std::string_view requestName) {
  sasContext& context = sasCurrentContext();
  // A backslash counts only when the name has no slash: "a/b\c" gives "b\c".
  std::size_t cut = requestName.rfind('/');
  if (cut == std::string_view::npos) cut = requestName.rfind('\\');
  std::string_view own = cut == std::string_view::npos ? requestName : requestName.substr(cut + 1);
  if (context.path != requestName) {
    sasUnmapContext(context);
    context.path.assign(requestName);
  }
  context.name.assign(own);
  return context;
}
