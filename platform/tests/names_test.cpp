#include <gtest/gtest.h>

#include "torva/names.h"
#include "torva/testing.h"

namespace {

TEST(Names, EscapingRoundTripsAndKeepsCase) {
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
  EXPECT_TRUE(torva::objectPath(torva::ObjectKind::memory, std::string(300, 'a'), ec).empty());
  EXPECT_EQ(ec, std::errc::filename_too_long);
}

}  // namespace
