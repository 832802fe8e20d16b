// The six exported entry points of a register class library, generated from
// a C++ class so that every plug-in binds records, texts and failures the
// same way:
//
//   struct Limit {
//     using Record = LimitRecord;                  // the AttrRecord layout
//     static int wtAttr(Record&, const AttrText&);  // 0, or nonzero
//     static std::string rdAttr(const Record&);     // the attribute text
//     static int init(Record&, const Record* prev); // 0, or nonzero; a class
//                                                   // that moves heap things
//                                                   // over takes Record* prev
//     static std::optional<std::string> read(Record&);  // nullopt: failure
//     static int write(Record&, const AttrText&);   // 0, or nonzero
//   };
//   TORVA_CLASS_PLUGIN(kLimit, Limit)
//
// AttrSize returns sizeof(Record). Texts arrive as private NUL-terminated
// copies; a C++ exception never crosses into the server (it becomes -1, as
// running out of memory does).
#pragma once

#include <new>
#include <optional>
#include <string>

#include "ers.h"
#include "torva/classes/options.h"
#include "torva/classes/reply.h"

namespace torva::classes {

template <class Call>
int guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return -1;
  }
}

template <class Impl>
struct Entries {
  using Record = typename Impl::Record;

  static int wtAttr(AttrRecord* rec, const char* text, int len) noexcept {
    if (!rec) return -1;
    return guarded([&] { return Impl::wtAttr(*static_cast<Record*>(rec), AttrText(text, len)); });
  }
  static int rdAttr(AttrRecord* rec, char* buf) noexcept {
    if (!rec || !buf) return -1;
    return guarded([&] { return reply(buf, Impl::rdAttr(*static_cast<Record*>(rec))); });
  }
  static int init(AttrRecord* rec, AttrRecord* prev) noexcept {
    if (!rec) return -1;
    return guarded([&] {
      return Impl::init(*static_cast<Record*>(rec), static_cast<Record*>(prev));
    });
  }
  static int read(AttrRecord* rec, char* buf) noexcept {
    if (!rec || !buf) return -1;
    return guarded([&] {
      std::optional<std::string> text = Impl::read(*static_cast<Record*>(rec));
      return text ? reply(buf, *text) : -1;
    });
  }
  static int write(AttrRecord* rec, const char* text, int len) noexcept {
    if (!rec) return -1;
    return guarded([&] { return Impl::write(*static_cast<Record*>(rec), AttrText(text, len)); });
  }
};

}  // namespace torva::classes

#define TORVA_CLASS_PLUGIN(cls, Impl)                                                    \
  ERS_DECLARE_CLASS(cls);                                                                \
  int cls##AttrSize(void) { return static_cast<int>(sizeof(Impl::Record)); }            \
  int cls##WtAttr(AttrRecord* rec, const char* text, int len) {                          \
    return ::torva::classes::Entries<Impl>::wtAttr(rec, text, len);                      \
  }                                                                                      \
  int cls##RdAttr(AttrRecord* rec, char* buf) {                                          \
    return ::torva::classes::Entries<Impl>::rdAttr(rec, buf);                            \
  }                                                                                      \
  int cls##Init(AttrRecord* rec, AttrRecord* prev) {                                     \
    return ::torva::classes::Entries<Impl>::init(rec, prev);                             \
  }                                                                                      \
  int cls##Read(AttrRecord* rec, char* buf) {                                            \
    return ::torva::classes::Entries<Impl>::read(rec, buf);                              \
  }                                                                                      \
  int cls##Write(AttrRecord* rec, const char* text, int len) {                           \
    return ::torva::classes::Entries<Impl>::write(rec, text, len);                       \
  }                                                                                      \
  static_assert(true, "")
