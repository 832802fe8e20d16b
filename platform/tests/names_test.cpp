/*
 * Covers the mapping between object names and the files that stand for them: escaping, the path
 * built from namespace, kind letter and escaped name, and the strict parse back. The rules on
 * namespace names support that parse, since the first dot has to end the namespace. The last test
 * changes the environment variable behind the namespace while the program runs, and expects path
 * building, creation and cleanup to refuse it alike.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "torva/names.h"
#include "torva/shared_memory.h"
#include "torva/testing.h"

namespace {

TEST(Names, EscapingRoundTripsAndKeepsCase) {
  // The list mixes characters that stay as they are with a slash, a space, a percent sign, bytes
  // outside printable ASCII and the empty name.
  const char* names[] = {"NetVarInfo_TraceMode", "SHM_1", "cM62.adc1", "a/b c%d", "\x01\xff", ""};
  for (const char* n : names) {
    std::string escaped = torva::escapeName(n);
    EXPECT_EQ(escaped.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-%"),
              std::string::npos)
        << n;
    std::error_code ec;
    EXPECT_EQ(torva::unescapeName(escaped, ec), n);
    EXPECT_FALSE(ec);
  }
  EXPECT_EQ(torva::escapeName("a/b"), "a%2Fb");
  // Names differing only in case are different objects, so escaping may not fold them into one
  // file.
  EXPECT_NE(torva::escapeName("Abc"), torva::escapeName("abc"));
}

TEST(Names, MalformedEscapeIsRefused) {
  std::error_code ec;
  torva::unescapeName("abc%4", ec);
  EXPECT_TRUE(ec);
  torva::unescapeName("%zz", ec);
  EXPECT_TRUE(ec);
}

TEST(Names, PathCarriesNamespaceAndKindAndRefusesOverlongNames) {
  torva::testing::ScopedNamespace ns;
  std::error_code ec;
  EXPECT_EQ(torva::objectPath(torva::ObjectKind::event, "X y", ec), "/" + ns.name() + ".e.X%20y");
  // 300 plain letters need no escaping, yet exceed the 255 bytes Linux allows a file name; the
  // refusal is an empty path plus the error code.
  EXPECT_TRUE(torva::objectPath(torva::ObjectKind::memory, std::string(300, 'a'), ec).empty());
  EXPECT_EQ(ec, std::errc::filename_too_long);
}

// The part before the first '.' of a file name is its namespace, so no name
// may hold one; nor may it be empty, leave the folder, or eat up the room of
// the objects' names.
TEST(Names, ANamespaceNameIsUpTo32LettersDigitsDashesAndUnderscores) {
  // Lengths 32 and 33 lie on either side of the limit, and the UTF-8 letter in the last word shows
  // that only ASCII letters count.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"torva", true},          {"t4510_0_41655", true},    {"demo-4242", true},
      {"A-z_09", true},         {std::string(32, 'n'), true}, {"", false},
      {"a.m", false},           {".", false},               {"a/b", false},
      {"a b", false},           {"a%41", false},            {"caf\xc3\xa9", false},
      {std::string(33, 'n'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(torva::isNamespaceName(c.name), c.valid) << '"' << c.name << '"';
}

TEST(Names, OnlyAWholeObjectNameIsTheNamespaces) {
  using torva::ObjectKind;
  const struct {
    const char* file;
    ObjectKind kind;
    const char* name;
  } ours[] = {
      {"x.m.NetVarInfo_a", ObjectKind::memory, "NetVarInfo_a"},
      {"x.s.NetVarSem_a", ObjectKind::semaphore, "NetVarSem_a"},
      {"x.e.X%20y", ObjectKind::event, "X y"},
      {"x.g.SharedObjectBroker", ObjectKind::guard, "SharedObjectBroker"},
      {"x.e.", ObjectKind::event, ""},
      {"x.m.cM62.adc1", ObjectKind::memory, "cM62.adc1"},
  };
  // Dots after the kind letter belong to the name, so "x.m.cM62.adc1" gives "cM62.adc1", and
  // "x.e." is an event with an empty name.
  for (const auto& c : ours) {
    SCOPED_TRACE(c.file);
    ObjectKind kind{};
    std::string name;
    ASSERT_TRUE(torva::parseObjectFile(c.file, "x", kind, name));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(name, c.name);
  }
  const char* others[] = {
      "x.lock", "x.q.a", "x.mm.a",
      "x.m.a%41",  // "aA" is written so
      "x.m.a%4", "x.m.a b",
      "x.1.m.a",  // once another namespace's object
      "x_1.m.a", "x", "x.m",
  };
  // Accepting an escape that the writer would not produce would let two files, "x.m.aA" and
  // "x.m.a%41", claim the same object.
  for (const char* file : others) {
    ObjectKind kind{};
    std::string name;
    EXPECT_FALSE(torva::parseObjectFile(file, "x", kind, name)) << file;
  }
  // The file does begin with "x.1." here, so only the check of the namespace itself can refuse it.
  ObjectKind kind{};
  std::string name;
  EXPECT_FALSE(torva::parseObjectFile("x.1.m.a", "x.1", kind, name)) << "no namespace";
}

// A namespace that is no name, set after the program started, reaches no
// object: neither one of "torva" nor one of another namespace.
TEST(Names, NoObjectIsReachedThroughANamespaceThatIsNoName) {
  torva::testing::ScopedNamespace ns;
  for (const std::string& bad : {std::string(), ns.name() + ".x", ns.name() + "/x"}) {
    SCOPED_TRACE('"' + bad + '"');
    ::setenv("TORVA_NS", bad.c_str(), 1);
    EXPECT_EQ(torva::objectNamespace(), "");
    std::error_code ec;
    EXPECT_EQ(torva::objectPath(torva::ObjectKind::memory, "m", ec), "");
    EXPECT_EQ(ec, std::errc::invalid_argument);
    bool existed = false;
    EXPECT_FALSE(torva::SharedMemory::create("m", 8, existed, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // Cleanup has to stop at the bad name too, because it deletes files by namespace.
    EXPECT_EQ(torva::removeStaleObjects(), 0);
  }
  ::setenv("TORVA_NS", ns.name().c_str(), 1);
  // The refused creates must have left no file in the namespace from which the bad names were
  // built.
  EXPECT_EQ(ns.objects(), std::vector<std::string>{});
}

}  // namespace
