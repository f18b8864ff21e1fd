// The store of English: each wording of a text is one row, a text has one wording per
// place, and each place's view holds what its users look up.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "schema/dictionary.hpp"
#include "schema/english.hpp"

namespace tarvo::schema {
namespace {

constexpr unsigned kAllPlaces = PAGE | WB_PHRASE | WB_EXTRA | WB_ADDED | WB_UNIT | FORM_UNIT | REPLY_UNIT;

TEST(EnglishStore, OneRowPerWordingAndOneWordingPerPlace) {
  std::set<std::pair<std::string_view, std::string_view>> wordings;
  std::map<std::string_view, unsigned> places_of;
  for (const auto& row : english_store()) {
    EXPECT_FALSE(row.zh.empty());
    EXPECT_FALSE(row.en.empty()) << row.zh;
    EXPECT_NE(row.places, 0u) << row.zh;
    EXPECT_EQ(row.places & ~kAllPlaces, 0u) << row.zh;
    // The same wording in two places is one row naming both.
    EXPECT_TRUE(wordings.emplace(row.zh, row.en).second) << row.zh << " -> " << row.en;
    unsigned& seen = places_of[row.zh];
    EXPECT_EQ(seen & row.places, 0u) << row.zh << " is worded twice for one place";
    seen |= row.places;
  }
}

// No English and no text the page shows carries an HTML character reference: what a
// cell or the page shows is the text as written. (The workbook's extra table keeps
// one key as it was first written, "…Avg O&amp;M Cost…"; no text of ours matches it.)
TEST(EnglishStore, TextsAreWrittenOut) {
  for (const auto& row : english_store())
    for (std::string_view ref : {"&amp;", "&lt;", "&gt;", "&quot;", "&#"}) {
      EXPECT_EQ(row.en.find(ref), std::string_view::npos) << row.en;
      if (row.places & PAGE) {
        EXPECT_EQ(row.zh.find(ref), std::string_view::npos) << row.zh;
      }
    }
}

TEST(EnglishStore, ViewsByPlace) {
  EXPECT_EQ(english_at(PAGE).size(), EN.size());
  for (const auto& [zh, english] : english_at(PAGE)) EXPECT_EQ(en(zh), english) << zh;
  // Texts the page and the workbook word differently, each in its places.
  struct Case {
    EnglishPlace place;
    std::string_view zh, en;
  };
  const Case cases[] = {
      {PAGE, "建设期利息", "Interest During Construction"},
      {WB_PHRASE, "建设期利息", "Interest during construction"},
      {WB_EXTRA, "建设期利息", "Interest during construction"},
      {PAGE, "万元", "10K CNY"},
      {WB_PHRASE, "万元", "k"},
      {WB_UNIT, "万元", "k CNY"},
      {FORM_UNIT, "万元", "10K CNY"},
      {REPLY_UNIT, "%（末年末）", "% (end of term)"},
      {WB_UNIT, "%（末年末）", "% (final year-end)"},
      {PAGE, "%（末年末）", "% (final yr)"},
      {WB_ADDED, "联网实时", "live online data"},
  };
  for (const auto& c : cases) {
    std::string_view got;
    for (const auto& [zh, english] : english_at(c.place))
      if (zh == c.zh) got = english;
    EXPECT_EQ(got, c.en) << c.zh << " at place " << c.place;
  }
}

}  // namespace
}  // namespace tarvo::schema
