/*
 * Carries out requests on named spectra: creating, deleting, reading, writing, clearing and
 * re-typing their arrays. A request first makes its name the current context, then runs the checks
 * it needs on permission, array number, type and window, and only then touches header or counts.
 * The checks report through sasFail and leave the error set, so callers just pass on a status or
 * null. Changes to counts or array options end in changed(), whose counter sasCreateSpectrum
 * consults before it takes a name.
 */
#include "sas_operations.h"

#include <algorithm>
#include <string>

#include "sas_convert.h"
#include "sas_directory.h"
#include "sas_error.h"
#include "torva/trace_address.h"

namespace {

std::string number(int64_t v) { return std::to_string(v); }

// A word from the wire in a message's "%d": signed, as it travelled.
std::string signedNumber(uint32_t v) { return number(static_cast<int32_t>(v)); }

std::string numbered(const char* text, int axis) { return text + std::string(" ") + number(axis); }

// Must pass before h.array[array - 1] is formed: array is unsigned, so 0 would wrap to index
// 4294967295.
int checkArrayNumber(std::string_view name, uint32_t array) {
  if (array == 1 || array == 2) return SAS_OK;
  return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, signedNumber(array), "Array Number out of range");
}

int typeOutOfRange(std::string_view name, const std::string& detail) {
  return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, detail, "Type out of range");
}

// A type that may also be left unset.
int checkType(std::string_view name, int64_t type) {
  if (type == SAS_UNSET || sasValidType(type)) return SAS_OK;
  return typeOutOfRange(name, number(type));
}

int checkLayout(std::string_view name, int64_t layout) {
  if (layout >= -1 && layout <= 1) return SAS_OK;
  return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, number(layout), "Layout out of range");
}

int arrayEmpty(std::string_view name) {
  return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "Array is empty");
}

// Marks the spectrum as modified. Once changes is nonzero, sasCreateSpectrum refuses the name as
// already existing.
void changed(sasSpectrumNode& node) {
  sasTouchHeader(*node.header);
  ++node.changes;
}

// array counts from 1. The count length is in bytes, so 4000 bytes of a four-byte type give 1000
// elements. The type chooses the divisor, which is why callers rule out an unset type first.
sasArrayView arrayView(const sasSpectrumNode& node, int array) {
  const sasSpectrumHeader& h = *node.header;
  int type = sasGet(h, h.array[array - 1].type);
  int64_t length = sasGetCountLength(h, array);
  return {sasArrayCounts(node, array), type, static_cast<std::size_t>(length) / sasElementSize(type)};
}

// The node the current context finds under name, once the context is known
// to hold write permission.
sasSpectrumNode* findForWrite(std::string_view name) {
  // Permission is tested before the lookup, so without write access a missing spectrum also
  // reports "No write Access".
  sasContext& context = sasSetContext(name);
  if (!context.writePermission) {
    sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "No write Access");
    return nullptr;
  }
  return sasOpenSpectrum(context);
}

// Axis checks of a create; the product of the ranges must stay describable.
int checkAxes(sasSpectrumHeader& h, std::string_view name, uint32_t dimension, const sasAxisValues& base,
              const sasAxisValues& range) {
  int rc = SAS_OK;
  int64_t cells = 1;
  // The loop goes on after a bad axis, so each one is reported and the last one's error is what
  // remains set. Good axes are stored even when another fails; the caller then discards the whole
  // spectrum.
  for (uint32_t i = 0; i < dimension; ++i) {
    if (base[i] == SAS_UNSET) {
      rc = sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, "-1", numbered("Invalid base value for dimension", i));
    } else if (range[i] < 1 || (cells *= range[i]) > SAS_MAX_COUNT_BYTES) {
      rc = sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, number(range[i]),
                   numbered("Invalid range value for dimension", i));
      // Restarts the product so that the axes after a refused one are judged by themselves and do
      // not fail merely because of it. rc keeps the failure.
      cells = 1;
    } else {
      sasPut(h, h.base[i], base[i]);
      sasPut(h, h.range[i], range[i]);
    }
  }
  return rc;
}

// Takes back a spectrum whose creation failed; the failure's error is what
// the caller sees, not the release's.
int discardSpectrum(sasContext& context) {
  uint32_t code = sasErrorCode();
  std::string text = sasErrorText();
  sasFreeSpectrum(context);
  sasSetError(code, text);
  return SAS_ERROR;
}

// The array a read may use, or null with the error set.
const sasSpectrumNode* findForRead(std::string_view name, uint32_t array, uint32_t wanted, uint32_t count) {
  const sasSpectrumNode* node = sasOpenSpectrum(sasSetContext(name));
  if (node == nullptr) return nullptr;
  const sasSpectrumHeader& h = *node->header;
  int rc = SAS_OK;
  // The order of these tests matters: the array number is checked before it is used as an index,
  // and the stored type is known to be valid before arrayView divides by its element size. The
  // length check comes last and guarantees that the reply fits the read buffer.
  if (sasGet(h, h.countSpace.base) == SAS_UNSET)
    rc = arrayEmpty(name);
  else if (checkArrayNumber(name, array) != SAS_OK)
    rc = SAS_ERROR;
  else if (sasArrayCounts(*node, array) == nullptr)
    rc = arrayEmpty(name);
  else if (!sasValidType(sasGet(h, h.array[array - 1].type)))
    rc = sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "Array type not defined");
  else
    rc = sasCheckReadLength(name, wanted, count);
  return rc == SAS_OK ? node : nullptr;
}

}  // namespace

int sasCreateSpectrum(std::string_view name, uint32_t dimension, const sasAxisValues& base,
                      const sasAxisValues& range, int32_t layout1, int32_t type1, int32_t layout2,
                      int32_t type2) {
  sasContext& context = sasSetContext(name);
  int rc = SAS_OK;
  if (name.size() > SAS_DIRECTORY_NAME) {
    rc = sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, number(name.size()), "Spectrum name too long");
  } else if (name.empty()) {
    rc = sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, name, "", "Cannot find spectrum name");
  } else if (sasSpectrumNode* old = sasGetSpectrum(context); old && old->changes != 0) {
    rc = sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, name, "", "Spectrum already exists");
  } else {
    // The lookup above may have left an error, although not finding the name is the normal case
    // here.
    sasClearError();
    if (dimension > SAS_MAX_DIMENSION)
      rc = sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, signedNumber(dimension), "Dimension too large");
    else if (checkLayout(name, layout1) || checkType(name, type1) || checkLayout(name, layout2) ||
             checkType(name, type2))
      rc = SAS_ERROR;
  }
  // Reached only with accepted arguments, so a request refused above adds no spectrum. From here
  // on a failure has to take the new spectrum back.
  if (rc == SAS_OK && sasAddSpectrum(context, static_cast<int32_t>(dimension)) != SAS_OK) rc = SAS_ERROR;
  if (rc == SAS_OK) {
    sasSpectrumHeader& h = *context.spectrum->header;
    // Layouts and types go into the header first, because sasAllocateCountSpace is given only the
    // context and an array number.
    sasPut(h, h.array[0].layout, layout1);
    sasPut(h, h.array[0].type, type1);
    sasPut(h, h.array[1].layout, layout2);
    sasPut(h, h.array[1].type, type2);
    if (checkAxes(h, name, dimension, base, range) != SAS_OK) {
      rc = discardSpectrum(context);
    } else if (layout1 != SAS_UNSET && sasAllocateCountSpace(context, 1) != SAS_OK) {
      if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("sasCreateSpectrum: failed to allocate memory for counts\n");
      rc = discardSpectrum(context);
    }
  }
  if (sasDebug(SAS_DEBUG_SPECTRA))
    sasPrintf("sasCreateSpectrum: returning %s (%d)\n", rc == SAS_OK ? "SAS_OK" : "SAS_ERROR", rc);
  return rc;
}

int sasDeleteSpectrum(std::string_view name) {
  sasContext& context = sasSetContext(name);
  // On a failed lookup the error is already set, so the status alone is returned.
  if (sasOpenSpectrum(context) == nullptr) return SAS_ERROR;
  return sasFreeSpectrum(context);
}

const sasSpectrumNode* sasLookupSpectrum(std::string_view name) {
  return sasOpenSpectrum(sasSetContext(name));
}

int sasCheckWindow(const sasSpectrumHeader& h, std::string_view name, const sasWindowValues& windowBase,
                   const sasWindowValues& windowSize, sasWindowShape& shape, uint32_t& count) {
  // The header's dimension is clamped because it bounds the indexes into the fixed-size axis
  // arrays below.
  shape.dimension = std::clamp<int32_t>(sasGet(h, h.dimension), 0, SAS_MAX_DIMENSION);
  for (int i = 0; i < shape.dimension; ++i) {
    int64_t B = sasGet(h, h.base[i]), R = sasGet(h, h.range[i]);
    // The base is reread as signed, so 0xFFFFFFFE means -2, while the size stays unsigned and a
    // huge one cannot pass as negative. Both are widened to 64 bits, so the sums below cannot
    // overflow.
    int64_t b = static_cast<int32_t>(windowBase[i]), s = windowSize[i];
    // A base equal to B + R passes here but no size can follow it: with B = 0 and R = 100, base
    // 100 and size 1 reach 101 and are refused as an invalid range.
    if (b < B || b > B + R) {
      if (sasDebug(SAS_DEBUG_SPECTRA))
        sasPrintf("check base: dim %d, (%lld<%lld) || (%lld>(%lld+%lld)(%lld))\n", i, static_cast<long long>(b),
                  static_cast<long long>(B), static_cast<long long>(b), static_cast<long long>(B),
                  static_cast<long long>(R), static_cast<long long>(B + R));
      return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, number(b), "Invalid base value");
    }
    if (s == 0 || b + s > B + R)
      return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, signedNumber(windowSize[i]), "Invalid range value");
    shape.base[i] = B;
    shape.range[i] = R;
    shape.windowBase[i] = b;
    shape.windowSize[i] = s;
  }
  // Checked after the axes, so a bad window is reported in preference to a zero count.
  if (count == 0) return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, "0", "Invalid count value");
  // A 10 by 5 window asked for 80 elements lowers count to 50. The offset plays no part in this
  // limit.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, shape.cells()));
  return SAS_OK;
}

int sasWriteSpectrum(std::string_view name, uint32_t array, uint32_t offset, uint32_t count,
                     const sasWindowValues& windowBase, const sasWindowValues& windowSize,
                     uint32_t dataType, std::span<uint8_t> data, uint32_t& value) {
  // findForWrite comes first because the header and array references below need an open node.
  sasSpectrumNode* node = findForWrite(name);
  if (node == nullptr || checkArrayNumber(name, array) != SAS_OK) return SAS_ERROR;
  const sasSpectrumHeader& h = *node->header;
  const sasArrayHeader& a = h.array[array - 1];
  if (sasGet(h, a.layout) == SAS_UNSET)
    return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "Array layout not defined");
  if (sasGet(h, a.type) == SAS_UNSET)
    return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "Array type not defined");
  if (sasArrayCounts(*node, array) == nullptr) return arrayEmpty(name);
  // The low byte names the element type. The whole word still goes to sasPutWindow, which needs
  // the byte order flag too.
  int type = static_cast<int>(dataType & 0xFF);
  if (!sasValidType(type)) return typeOutOfRange(name, number(type));
  sasWindowShape shape;
  if (sasCheckWindow(h, name, windowBase, windowSize, shape, count) != SAS_OK) return SAS_ERROR;
  // Never more elements than the bytes received hold.
  count = static_cast<uint32_t>(std::min<std::size_t>(count, data.size() / sasElementSize(type)));
  // Set only once the checks have passed, so the error returns above leave the caller's value as
  // it was.
  value = 0;
  // Data shorter than one element, such as 3 bytes of a four-byte type, succeeds without storing
  // anything or counting as a change.
  if (count == 0) return SAS_OK;
  // A failed store is logged with the text already set and is not counted as a change.
  if (sasPutWindow(arrayView(*node, array), data.data(), shape, dataType, offset, count, value) != SAS_OK) {
    sasLogMessage(SAS_LEVEL_WARNING, name, "", sasErrorText());
    return SAS_ERROR;
  }
  changed(*node);
  return SAS_OK;
}

int sasCheckReadLength(std::string_view name, uint32_t wanted, uint32_t count) {
  // The type has to be valid before its element size is asked for.
  if (!sasValidType(wanted)) return typeOutOfRange(name, signedNumber(wanted));
  // In 32 bits, 1073741824 elements of four bytes would wrap to 0 bytes and pass; here they come
  // to 4294967296.
  uint64_t bytes = uint64_t{count} * sasElementSize(static_cast<int>(wanted));
  if (bytes <= SAS_READ_BUFFER) return SAS_OK;
  return sasFail(SAS_E_ARGUMENT, SAS_LEVEL_WARNING, name, number(static_cast<int64_t>(bytes)) + " bytes",
                 "Requested length too long");
}

const void* sasReadSpectrum(std::string_view name, uint32_t array, uint32_t offset, uint32_t count,
                            const sasWindowValues& windowBase, const sasWindowValues& windowSize,
                            const sasWindowValues& compression, uint32_t wanted, uint32_t& value) {
  // One buffer serves all reads, so a caller must finish with a result before reading again, and
  // two reads must not run at once.
  static uint8_t buffer[SAS_READ_BUFFER];
  const sasSpectrumNode* node = findForRead(name, array, wanted, count);
  if (node == nullptr) return nullptr;
  value = 0;
  sasWindowShape shape;
  // The window check may lower the count to the window's cells; the reply
  // still holds the count asked for, zero past the window's end.
  uint32_t cells = count;
  if (sasCheckWindow(*node->header, name, windowBase, windowSize, shape, cells) != SAS_OK) return nullptr;
  const void* counts = sasGetWindow(arrayView(*node, array), buffer, shape, static_cast<int>(wanted),
                                    compression.data(), offset, count, value);
  if (sasDebug(SAS_DEBUG_SPECTRA)) sasPrintf("Reading from offset %d(" TORVA_HEX_ADDRESS ")\n", static_cast<int32_t>(offset), torva::hexAddress(counts));
  // Whatever code was set further down, a read that yields no counts is reported as SAS_E_SERVER.
  if (counts == nullptr) sasSetErrorCode(SAS_E_SERVER);
  return counts;
}

int sasArrayOptions(std::string_view name, uint32_t array, int32_t layout, int32_t type) {
  sasContext& context = sasSetContext(name);
  sasSpectrumNode* node = sasOpenSpectrum(context);
  if (node == nullptr) return SAS_ERROR;
  if (checkType(name, type) || checkArrayNumber(name, array) || checkLayout(name, layout)) return SAS_ERROR;
  sasSpectrumHeader& h = *node->header;
  sasArrayHeader& a = h.array[array - 1];
  // An unset layout with the type unchanged is a request to clear: the counts are zeroed in place
  // and the array keeps its layout. Other combinations replace the array's options.
  if (layout == SAS_UNSET && type == sasGet(h, a.type)) {
    int rc = sasClearCountSpace(context, static_cast<int>(array));
    changed(*node);
    return rc;
  }
  // The old counts are released while the header still holds the layout and type they were made
  // with. If that fails, the header is left alone.
  if (sasDeallocateCountSpace(context, static_cast<int>(array)) != SAS_OK) return SAS_ERROR;
  sasPut(h, a.layout, layout);
  sasPut(h, a.type, type);
  changed(*node);
  // With either one unset there is nothing to allocate, and the call succeeds with the options
  // recorded.
  if (layout == SAS_UNSET || type == SAS_UNSET) return SAS_OK;
  // The new options are already stored and counted as a change, and a failed allocation does not
  // undo them here.
  return sasAllocateCountSpace(context, static_cast<int>(array));
}

int sasZeroSpectrum(std::string_view name, uint32_t array) {
  sasContext& context = sasSetContext(name);
  sasSpectrumNode* node = sasOpenSpectrum(context);
  if (node == nullptr) return SAS_ERROR;
  // Unlike a write, the lookup comes first here, so a missing spectrum reports the lookup's error
  // even without write access.
  if (!context.writePermission) return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, name, "", "No write Access");
  if (checkArrayNumber(name, array) != SAS_OK) return SAS_ERROR;
  // An array without counts has nothing to clear: the zero succeeds.
  int rc = sasClearCountSpace(context, static_cast<int>(array));
  if (rc == SAS_OK) changed(*node);
  return rc;
}
