// The list procedures: names (and values or attribute texts) of the
// registers matching a pattern, one page at a time, within the byte budget
// the client gives for the encoded reply.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "classes.h"
#include "database.h"
#include "match.h"
#include "procedures.h"

namespace {

enum class Listing { names, values, attributes };

// One entry of a page. The name is a copy: a class call made for a later
// entry may delete the register.
struct Slot {
  char name[ERS_MAX_TEXT + 1];
  char value[ERS_VALUE_BUFFER];
  int length;
  int next;
};

Slot slots[ERS_LIST_MAX_ENTRIES];
ersNameEntry nameEntries[ERS_LIST_MAX_ENTRIES];
ersValueEntry valueEntries[ERS_LIST_MAX_ENTRIES];

std::int64_t padded(std::int64_t length) { return (length + 3) & ~std::int64_t{3}; }

struct Page {
  ersStatus status;
  int count;
  bool complete;
};

// Fills the slots with the page that starts at args.start. A value is read
// only when its entry is sure to fit (the first entry excepted, when its
// name fits), so no value that a class Read returned is dropped: a
// read-clear register would lose it.
Page fillPage(const ersListArgs& args, Listing listing) {
  if (!ersCheckResource(args.resource)) return {ERS_ST_RESOURCE, 0, false};
  if (ersCheckIndex(args.start) != 0) return {ERS_ST_INDEX, 0, false};
  // A reply larger than the transport can send would be lost whole.
  std::int64_t remaining = std::min(args.budget, ERS_REPLY_BODY_LIMIT) - std::int64_t{12};
  const std::int64_t entryCost = listing == Listing::names ? 12 : 16;
  ersPattern pattern(args.pattern ? args.pattern : "");
  Page page{ERS_ST_OK, 0, true};
  for (int index = ersDbMatch(pattern, args.start, INT_MAX); index >= 0;
       index = ersDbMatch(pattern, index + 1, INT_MAX)) {
    if (page.count == ERS_LIST_MAX_ENTRIES) {
      page.complete = false;
      break;
    }
    Slot& slot = slots[page.count];
    const char* name = ersDbName(index);
    std::size_t nameLength = std::strlen(name);
    std::memcpy(slot.name, name, nameLength + 1);
    std::int64_t cost = entryCost + padded(static_cast<std::int64_t>(nameLength));
    slot.length = 0;
    if (listing != Listing::names) {
      std::int64_t worstValue = page.count == 0 ? 0 : padded(ERS_MAX_TEXT);
      if (remaining < cost + worstValue) {
        page.complete = false;
        break;
      }
      int size = listing == Listing::values ? ersRegRead(index, slot.value) : ersRegRdAttr(index, slot.value);
      // A failed read, or a text longer than a reply can carry, is listed empty.
      slot.length = size < 0 || size > ERS_MAX_TEXT ? 0 : size;
      cost += padded(slot.length);
    }
    if (remaining < cost) {
      page.complete = false;
      break;
    }
    remaining -= cost;
    slot.next = index + 1;
    ++page.count;
  }
  if (page.count == 0 && !page.complete) return {ERS_ST_BUDGET, 0, false};
  return page;
}

ersNameListResult* nameList(const Page& page) {
  static ersNameListResult result;
  result = {};
  result.status = page.status;
  if (page.status != ERS_ST_OK) return &result;
  for (int i = 0; i < page.count; ++i)
    nameEntries[i] = {slots[i].name, slots[i].next, i + 1 < page.count ? &nameEntries[i + 1] : nullptr};
  result.ersNameListResult_u.list = {page.count ? &nameEntries[0] : nullptr, page.complete};
  return &result;
}

ersValueListResult* valueList(const Page& page) {
  static ersValueListResult result;
  result = {};
  result.status = page.status;
  if (page.status != ERS_ST_OK) return &result;
  for (int i = 0; i < page.count; ++i)
    valueEntries[i] = {slots[i].name,
                       {static_cast<u_int>(slots[i].length), slots[i].value},
                       slots[i].next,
                       i + 1 < page.count ? &valueEntries[i + 1] : nullptr};
  result.ersValueListResult_u.list = {page.count ? &valueEntries[0] : nullptr, page.complete};
  return &result;
}

}  // namespace

ersNameListResult* ersProcList(ersListArgs* args) { return nameList(fillPage(*args, Listing::names)); }
ersValueListResult* ersProcReadMany(ersListArgs* args) { return valueList(fillPage(*args, Listing::values)); }
ersValueListResult* ersProcRdAttrMany(ersListArgs* args) { return valueList(fillPage(*args, Listing::attributes)); }
