// ersTestStore: a register class without hardware that stores what it is
// given, so the server runs before any real class exists.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "ers.h"
#include "test_store.h"

ERS_DECLARE_CLASS(ersTestStore);

namespace {
ersTestStoreRecord& record(AttrRecord* rec) { return *static_cast<ersTestStoreRecord*>(rec); }
}  // namespace

int ersTestStoreAttrSize(void) { return sizeof(ersTestStoreRecord); }

int ersTestStoreWtAttr(AttrRecord* rec, const char* text, int len) {
  auto& r = record(rec);
  // Checked before anything else, so once a fails= word has been taken, no later attribute text
  // can replace it.
  if (r.failure) return r.failure;
  if (len < 0 || len > static_cast<int>(sizeof r.attr)) return -1;
  std::memcpy(r.attr, text, len);
  r.attrLength = len;
  // The rc and big flags follow the newest text alone, while id keeps its value unless an id= word
  // replaces it.
  r.readClear = r.oversize = 0;
  std::istringstream words(std::string(text, len));
  for (std::string word; words >> word;) {
    // The init= word is passed over here because Init reads it from the stored text. A fails= word
    // does not fail this call, only later ones.
    if (word == "rc") r.readClear = 1;
    else if (word == "big") r.oversize = 1;
    else if (word.starts_with("id=")) r.id = std::atoi(word.c_str() + 3);
    else if (word.starts_with("init=")) continue;
    else if (word.starts_with("fails=")) r.failure = std::atoi(word.c_str() + 6);
    else return -1;
  }
  return 0;
}

int ersTestStoreRdAttr(AttrRecord* rec, char* buf) {
  auto& r = record(rec);
  std::memcpy(buf, r.attr, r.attrLength);
  return r.attrLength;
}

int ersTestStoreInit(AttrRecord* rec, AttrRecord* prev) {
  auto& r = record(rec);
  if (r.failure) return r.failure;
  // Counted after the failure check, so a refused Init leaves the count as it was.
  ++r.initCount;
  r.inheritedId = prev ? record(prev).id : -1;
  if (prev) {  // take the value over, as hardware classes take their shadow over
    r.length = record(prev).length;
    std::memcpy(r.value, record(prev).value, sizeof r.value);
    return 0;
  }
  // Without one, the initial value, as hardware classes write their template's.
  std::istringstream words(std::string(r.attr, r.attrLength));
  for (std::string word; words >> word;)
    if (word.starts_with("init=")) {
      // The 5 is the length of "init=": "init=template" has 13 characters, so 8 are stored. Longer
      // values are cut to the size of the value field.
      r.length = static_cast<std::int32_t>(std::min(word.size() - 5, sizeof r.value));
      std::memcpy(r.value, word.data() + 5, r.length);
    }
  return 0;
}

int ersTestStoreRead(AttrRecord* rec, char* buf) {
  auto& r = record(rec);
  // The caller's buffer must hold kTestStoreOversize bytes, more than the value field itself has.
  if (r.oversize) {
    std::memset(buf, 'x', kTestStoreOversize);
    return kTestStoreOversize;
  }
  std::memcpy(buf, r.value, r.length);
  // The length is saved first, because a read-clear register loses its own before the return.
  int length = r.length;
  if (r.readClear) r.length = 0;
  return length;
}

int ersTestStoreWrite(AttrRecord* rec, const char* text, int len) {
  auto& r = record(rec);
  if (r.failure) return r.failure;
  if (len < 0 || len > static_cast<int>(sizeof r.value)) return -1;
  std::memcpy(r.value, text, len);
  r.length = len;
  return 0;
}
