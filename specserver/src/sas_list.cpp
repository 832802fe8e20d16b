// The list of spectra and their count space.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "sas_convert.h"
#include "sas_directory.h"
#include "sas_error.h"
#include "sas_spectrum.h"
#include "torva/trace_address.h"

namespace {

// This vector owns the nodes, while the map holds plain pointers and keys that view each node's
// name. A listed node's name must therefore not change. The nodes are on the heap, so the keys
// stay valid when the vector moves its elements.
std::vector<std::unique_ptr<sasSpectrumNode>> spectra;
std::unordered_map<std::string_view, sasSpectrumNode*> byName;

// Rounds up to whole 256-byte blocks and gives at least one: 0 and 1 give 256, 257 gives 512.
std::size_t roundToBlocks(int64_t bytes) {
  std::size_t blocks = (static_cast<std::size_t>(bytes) + SAS_BLOCK - 1) / SAS_BLOCK;
  return std::max<std::size_t>(blocks, 1) * SAS_BLOCK;
}

void removeNode(sasSpectrumNode* node) {
  // The map entry goes first, because its key views the name inside the node that the vector's
  // erase destroys.
  byName.erase(node->name);
  auto it = std::find_if(spectra.begin(), spectra.end(), [&](const auto& n) { return n.get() == node; });
  spectra.erase(it);
}

// Gives the count space at least size bytes: a new mapping, or the present
// one grown. The header's top follows the mapping's real size.
int reserveCounts(sasContext& context, int64_t size) {
  sasSpectrumNode& node = *context.spectrum;
  sasSpectrumHeader& h = *node.header;
  std::size_t bytes = roundToBlocks(size);
  uint8_t* view = nullptr;
  // Of the allocation's failures only a name another instance holds sets
  // an error code, and that refusal is what the client is told.
  sasSetErrorCode(SAS_E_NONE);
  // The top word is the offset of the last mapped byte, so top + 1 is the mapped size. With 1024
  // bytes mapped, top is 1023, and a request for 1000 rounds to 1024 and needs no growth.
  if (node.counts == nullptr)
    view = memAllocMem(node.name, bytes);
  else if (static_cast<int64_t>(bytes) > sasGet(h, h.countSpace.top) + 1)
    view = memGrowMem(node.name, node.counts, bytes);
  else
    return SAS_OK;
  // On failure the node's pointer and the header's words are left as they were.
  if (view == nullptr) {
    if (sasErrorCode() == SAS_E_NONE) sasSetError(SAS_E_SERVER, "Cannot extend spectrum");
    return SAS_ERROR;
  }
  // A grown mapping may lie at another address, so pointers taken from sasArrayCounts before this
  // must be fetched again.
  node.counts = view;
  sasPut(h, h.countSpace.base, kSpaceBaseNominal);
  sasPut(h, h.countSpace.top, static_cast<int32_t>(std::min<std::size_t>(bytes, INT32_MAX) - 1));
  return SAS_OK;
}

}  // namespace

void sasTraceGettingBlocks(std::size_t blocks, const char* kind) {
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("SpectrumServer: getting %d %s blocks\n", static_cast<int>(blocks), kind);
}

// Takes a number of blocks but prints bytes: 2 blocks show as 512.
void sasTraceFoundBlocks(std::size_t blocks, const char* kind, const void* address) {
  if (sasDebug(SAS_DEBUG_MEMORY))
    sasPrintf("SpectrumServer: found %d free %s bytes at %" PRIxPTR "\n", static_cast<int>(blocks * SAS_BLOCK), kind,
              torva::hexAddress(address));
}

void sasTraceFreeingBlocks(std::size_t blocks, const char* kind, const void* address) {
  if (sasDebug(SAS_DEBUG_MEMORY))
    sasPrintf("SpectrumServer: freeing %d %s blocks at %p\n", static_cast<int>(blocks), kind, address);
}

const std::vector<std::unique_ptr<sasSpectrumNode>>& sasSpectrumList() { return spectra; }

// Sets the context's spectrum on both outcomes, so a failed search leaves null there and not the
// node of an earlier one. The functions below take their node from the context, so this has to run
// first.
sasSpectrumNode* sasGetSpectrum(sasContext& context) {
  auto it = byName.find(context.path);
  if (it == byName.end()) {
    sasSetError(SAS_E_SPECTRUM, "sasGetSpectrum - Cannot find spectrum: " + context.path);
    context.spectrum = nullptr;
    return nullptr;
  }
  context.spectrum = it->second;
  return it->second;
}

sasSpectrumNode* sasOpenSpectrum(sasContext& context) {
  sasSpectrumNode* node = sasGetSpectrum(context);
  if (node && !sasIsSpectrum(*node->header)) {
    // The context is unmapped before the error is set, so this error is the one the caller sees.
    sasUnmapContext(context);
    sasSetError(SAS_E_NOTSPECTRUM, "File exists but is not a spectrum");
    return nullptr;
  }
  return node;
}

int sasAddSpectrum(sasContext& context, int32_t dimension) {
  // Adding under an existing path replaces that spectrum: the old node and its counts are freed
  // first.
  if (sasGetSpectrum(context) && sasFreeSpectrum(context) != SAS_OK) return SAS_ERROR;
  // For a new path the search above has failed and set a "Cannot find spectrum" error, which is
  // the normal case here and must not remain.
  sasClearError();
  auto node = std::make_unique<sasSpectrumNode>();
  node->name = context.path;
  sasTraceGettingBlocks(SAS_HEADER_BLOCKS, "header");
  node->header = std::make_unique<sasSpectrumHeader>();
  sasTraceFoundBlocks(SAS_HEADER_BLOCKS, "header", node->header.get());
  sasInitHeader(*node->header, context.name, dimension);
  // The plain pointers are taken while node still owns the spectrum; after the move below it is
  // null.
  context.spectrum = node.get();
  byName.emplace(node->name, node.get());
  spectra.push_back(std::move(node));
  return SAS_OK;
}

int sasFreeSpectrum(sasContext& context) {
  sasSpectrumNode* node = context.spectrum;
  if (node == nullptr) return sasFail(SAS_E_SERVER, SAS_LEVEL_ERROR, context.path, "", "Cannot find spectrum header");
  // The counts go first, since freeing them needs the node's name and header. The node is removed
  // whatever this returns, and its result is passed to the caller.
  int rc = sasDeallocateCountSpace(context, 1);
  if (!node->strings.empty())
    sasTraceFreeingBlocks(node->strings.size() / SAS_BLOCK, "strings", node->strings.data());
  sasTraceFreeingBlocks(SAS_HEADER_BLOCKS, "header", node->header.get());
  // Destroys the node with its header and strings, so the context's pointer is cleared right
  // after.
  removeNode(node);
  context.spectrum = nullptr;
  return rc;
}

// The bytes an array needs are the element size times each range, where array is 1 or 2. Ranges of
// 100 and 50 with 4-byte elements give 20000, and layout 1 halves that to 10000. A product that is
// negative or too large returns twice the limit, which sasAllocateCountSpace then refuses.
int64_t sasGetCountLength(const sasSpectrumHeader& h, int array) {
  const sasArrayHeader& a = h.array[array - 1];
  int64_t length = static_cast<int64_t>(sasCountElementSize(sasGet(h, a.type)));
  int32_t dimension = sasGet(h, h.dimension);
  for (int k = 0; k < dimension && k < SAS_MAX_DIMENSION; ++k) {
    length *= sasGet(h, h.range[k]);
    // Ranges are checked at creation; stop before any product can wrap.
    if (length > SAS_MAX_COUNT_BYTES * 2 || length < 0) return SAS_MAX_COUNT_BYTES * 2;
  }
  if (sasGet(h, a.layout) == 1) length /= 2;
  return length;
}

int sasAllocateCountSpace(sasContext& context, int array) {
  if (context.spectrum == nullptr)
    return sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, context.path, "", "sasAllocateCountSpace - No spectrum header");
  sasSpectrumNode& node = *context.spectrum;
  sasSpectrumHeader& h = *node.header;
  int64_t length = sasGetCountLength(h, array);
  // An unset free word, -1, counts as 0, so the first array allocated starts at the beginning of
  // the space.
  int64_t free = std::max<int32_t>(sasGet(h, h.countSpace.free), 0);
  if (free + length > SAS_MAX_COUNT_BYTES) {
    sasSetError(SAS_E_SERVER, "Cannot extend spectrum");
    return SAS_ERROR;
  }
  // Must be read before reserveCounts, which updates top. Releasing array 2 only moves free back,
  // so old counts can lie between free and the mapped end. With free 400, length 1000 and 1024
  // bytes mapped, min(1400, 1024) - 400 clears 624 bytes.
  int64_t mapped = node.counts == nullptr ? 0 : sasGet(h, h.countSpace.top) + 1;
  if (reserveCounts(context, free + length) != SAS_OK) return SAS_ERROR;
  // A new mapping, and what a mapping grows by, read zero without a page
  // being touched; only the part where earlier counts may lie is cleared.
  if (int64_t stale = std::min(free + length, mapped) - free; stale > 0)
    std::memset(node.counts + free, 0, static_cast<std::size_t>(stale));
  // The array starts at the old free offset, and free then moves past its end.
  sasPut(h, h.array[array - 1].pointer, static_cast<int32_t>(free));
  sasPut(h, h.countSpace.free, static_cast<int32_t>(free + length));
  return SAS_OK;
}

int sasDeallocateCountSpace(sasContext& context, int array) {
  if (context.spectrum == nullptr)
    return sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, context.path, "", "sasDeallocateCountSpace - Cannot find spectrum");
  sasSpectrumNode& node = *context.spectrum;
  sasSpectrumHeader& h = *node.header;
  if (array == 1) {
    // The whole count space goes, whichever arrays had counts in it.
    if (node.counts != nullptr) {
      memFreeMem(node.name, node.counts);
      node.counts = nullptr;
    }
    // SAS_UNSET has all bits set and reads the same in both byte orders, so it can be assigned
    // without sasPut.
    h.countSpace = {SAS_UNSET, SAS_UNSET, SAS_UNSET};
  } else if (sasGet(h, h.array[1].pointer) != SAS_UNSET) {
    // Array 2's space is given back by moving free to its start; the mapping keeps its size for
    // reuse. This has to come before the pointer is unset below.
    sasPut(h, h.countSpace.free, sasGet(h, h.array[1].pointer));
  }
  // Array 2's pointer is cleared in both cases, because releasing array 1 drops the whole mapping.
  sasPut(h, h.array[1].pointer, SAS_UNSET);
  sasPut(h, h.array[array - 1].pointer, SAS_UNSET);
  return SAS_OK;
}

// Null means the array has no counts. The address holds only until the count space is grown or
// released.
uint8_t* sasArrayCounts(const sasSpectrumNode& node, int array) {
  const sasSpectrumHeader& h = *node.header;
  int32_t pointer = sasGet(h, h.array[array - 1].pointer);
  if (node.counts == nullptr || pointer == SAS_UNSET) return nullptr;
  return node.counts + pointer;
}

int sasClearCountSpace(sasContext& context, int array) {
  if (context.spectrum == nullptr)
    return sasFail(SAS_E_SPECTRUM, SAS_LEVEL_WARNING, "", "", "sasClearCountSpace - Cannot find spectrum");
  uint8_t* counts = sasArrayCounts(*context.spectrum, array);
  // An array without counts has nothing to clear, which counts as success.
  if (counts == nullptr) return SAS_OK;
  // The length is worked out again from the header, so type, layout and ranges must still describe
  // the space that was allocated.
  int64_t length = sasGetCountLength(*context.spectrum->header, array);
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("sasClearMem: clearing %p for %lld bytes\n", static_cast<void*>(counts), static_cast<long long>(length));
  std::memset(counts, 0, static_cast<std::size_t>(length));
  if (sasDebug(SAS_DEBUG_MEMORY)) sasPrintf("sasClearMem: status %s\n", "OK");
  return SAS_OK;
}
