// Listing spectrum names: filters, paging by cookie, the reply budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sas_names.h"
#include "store_fixture.h"

namespace {

// Drives sasReadNames directly against a store in the test process. make() fills the store in
// order, and listAll() follows the cookies until the listing reports its end, so a test can
// compare one flat list of names with the order of creation.
class NameListing : public StoreTest {
 protected:
  void make(const std::vector<std::string>& names) {
    for (const auto& n : names) ASSERT_EQ(createPlain(n, {4}), 0) << n;
  }
  // Every name the listing gives, page by page, from the first cookie on.
  std::vector<std::string> listAll(const std::string& pattern, int32_t size, int* pages = nullptr) {
    std::vector<std::string> names;
    int32_t cookie = 0;
    for (int page = 1;; ++page) {
      std::vector<sasListedName> entries;
      bool end = false;
      if (sasReadNames(pattern, entries, size, end, cookie) != 0) {
        ADD_FAILURE() << "listing failed at cookie " << cookie;
        return names;
      }
      for (const auto& e : entries) names.emplace_back(e.name);
      // The cookie of the last entry is where the next page starts. It is a position among all
      // spectra, not a count of matches, so a filtered listing resumes behind the names it passed
      // over.
      if (!entries.empty()) cookie = static_cast<int32_t>(entries.back().cookie);
      if (end) {
        if (pages) *pages = page;
        return names;
      }
    }
  }
};

TEST_F(NameListing, PatternsThatAreNoFilterListEverySpectrum) {
  make({"run1", "data/a", "cM62.adc1"});
  std::vector<std::string> all = {"run1", "data/a", "cM62.adc1"};
  for (const char* pattern : {"*", "data/*", "run1", "", "x/y/*"}) EXPECT_EQ(listAll(pattern, 8192), all) << pattern;
  EXPECT_EQ(listAll("cM62.adc[1-4]", 8192), std::vector<std::string>{"cM62.adc1"});
  EXPECT_EQ(listAll("data/?", 8192), std::vector<std::string>{"data/a"});
}

TEST_F(NameListing, PagesCoverEveryMatchOnceAndSkippedNamesAdvanceTheCookie) {
  std::vector<std::string> names, evens;
  for (int i = 0; i < 1200; ++i) {
    names.push_back("spectrum" + std::to_string(i));
    if (i % 2 == 0) evens.push_back(names.back());
  }
  make(names);
  sasDeleteSpectrum("spectrum7");  // a deleted spectrum closes its place
  // Number 7 is odd, so evens needs no such removal.
  names.erase(names.begin() + 7);
  int pages = 0;
  EXPECT_EQ(listAll("*", 8192, &pages), names);
  EXPECT_EQ(pages, 5);  // 8180 bytes hold 292 entries of 28 bytes
  EXPECT_EQ(listAll("spectrum*[0,2,4,6,8]", 300), evens);
  // 1199 names at 292 a page fill four pages with 1168 and leave 31 for the fifth.
  EXPECT_EQ(listAll("*", 1 << 30, &pages), names);  // the budget never passes 8192
  EXPECT_EQ(pages, 5);
}

TEST_F(NameListing, BudgetThatFitsOneEntryAndTheNoMoreCase) {
  make({"abcd", "abcde"});
  std::vector<sasListedName> entries;
  bool end = false;
  // 32 bytes leave 20: one entry of a name of 1 to 4 characters.
  ASSERT_EQ(sasReadNames("*", entries, 32, end, 0), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "abcd");
  EXPECT_EQ(entries[0].cookie, 1u);
  EXPECT_FALSE(end);
  // "abcde" pads to 8 characters and needs 24 bytes, more than the 20 left. An error is returned
  // because an empty page without the end flag would keep a caller at the same cookie for good.
  EXPECT_EQ(sasReadNames("*", entries, 32, end, 1), -1);
  EXPECT_EQ(sasErrorCode(), SAS_E_NOMORE);
  EXPECT_TRUE(entries.empty());
  // A budget below the reply's own 12 bytes places nothing either.
  EXPECT_EQ(sasReadNames("*", entries, 4, end, 0), -1);
  EXPECT_EQ(sasErrorCode(), SAS_E_NOMORE);
}

TEST_F(NameListing, CookiePastTheEndGivesAnEmptyFinalPage) {
  make({"a", "b"});
  for (int32_t cookie : {2, 50, -5}) {
    std::vector<sasListedName> entries;
    bool end = false;
    ASSERT_EQ(sasReadNames("*", entries, 8192, end, cookie), 0);
    EXPECT_TRUE(end);
    // A negative cookie starts from the first name. 2 is already past the end, since positions
    // count from 0.
    EXPECT_EQ(entries.size(), cookie < 0 ? 2u : 0u);
  }
}

TEST_F(NameListing, ContextSplitsTheRequestName) {
  struct {
    const char* request;
    const char* own;
  } cases[] = {{"a/b\\c", "b\\c"}, {"a\\b", "b"}, {"plain", "plain"}, {"dir/", ""}};
  for (const auto& c : cases) {
    sasContext& context = sasSetContext(c.request);
    // The path keeps the request whole. In the first case the slash decides, so the later
    // backslash stays in the name.
    EXPECT_EQ(context.path, c.request);
    EXPECT_EQ(context.name, c.own);
  }
}

}  // namespace
