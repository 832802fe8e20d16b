// The record of the test class ersTestStore, which keeps the last value
// written. Its attribute text is a list of words:
//   rc      read-clear: a Read returns the value and empties it
//   big     a Read returns 1100 bytes, more than a reply can carry
//   id=N    a number the tests give the register; Init copies the previous
//           record's into inheritedId
//   init=V  Init without a previous record stores V
//   fails=N Write and Init report failure with N, which may be positive;
//           a later WtAttr reports it too
#pragma once

#include <cstddef>
#include <cstdint>

struct ersTestStoreRecord {
  std::int32_t length;
  char value[1024];
  std::int32_t attrLength;
  char attr[256];
  std::int32_t readClear;
  std::int32_t oversize;
  std::int32_t id;
  std::int32_t inheritedId;  // -1: initialised without a previous record
  std::int32_t initCount;
  std::int32_t failure;  // 0, or what Write, Init and WtAttr return
};
static_assert(sizeof(ersTestStoreRecord) == 4 + 1024 + 4 + 256 + 6 * 4);
static_assert(offsetof(ersTestStoreRecord, readClear) == 1288);

constexpr int kTestStoreOversize = 1100;
