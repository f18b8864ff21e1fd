// The English the form shows beside each group title, field label, unit and option
// label, read from the dictionary: every text has its English, the English tells the
// texts of one group apart, units say their money and time in English, and a few
// spot values pin the wording.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/text.hpp"
#include "schema/dictionary.hpp"
#include "schema/english.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

using base::has_han;

bool has_latin(std::string_view s) {
  for (unsigned char c : s)
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return false;
}

std::string form_unit_en(std::string_view unit) {
  if (const std::string& e = en(unit); !e.empty()) return e;
  for (const auto& [zh, e] : english_at(FORM_UNIT))
    if (zh == unit) return std::string(e);
  return {};
}

TEST(FormEnglish, EveryTitleAndLabelHasEnglishUniqueInItsGroup) {
  std::set<std::string> titles;
  for (const auto& g : GROUPS) {
    EXPECT_FALSE(en(g.title).empty()) << g.title;
    EXPECT_TRUE(titles.insert(en(g.title)).second) << g.title;
    std::set<std::string> labels, labels_en;
    for (const auto& f : g.fields) {
      const std::string& e = en(f.label);
      EXPECT_FALSE(e.empty()) << f.key << " " << f.label;
      EXPECT_FALSE(has_han(e)) << f.key << " -> " << e;
      EXPECT_TRUE(labels.insert(f.label).second) << g.title << ": " << f.label;
      EXPECT_TRUE(labels_en.insert(e).second) << g.title << ": " << e;
    }
  }
}

// A unit in Chinese has English for the form; its English says the money and the
// time it names.
TEST(FormEnglish, UnitsHaveConsistentEnglish) {
  for (const auto& g : GROUPS)
    for (const auto& f : g.fields) {
      if (f.unit.empty() || !has_han(f.unit) || f.unit == "倍") continue;
      const std::string e = form_unit_en(f.unit);
      ASSERT_FALSE(e.empty()) << f.key << " unit " << f.unit;
      EXPECT_FALSE(has_han(e)) << f.unit << " -> " << e;
      const bool usd = f.unit.find("美元") != std::string::npos;
      if (f.unit.find("元") != std::string::npos) {
        EXPECT_NE(e.find(usd ? "USD" : "CNY"), std::string::npos) << f.unit << " -> " << e;
      }
      if (f.unit.starts_with("万元")) {
        EXPECT_TRUE(e.starts_with("10K CNY")) << f.unit << " -> " << e;
      }
      if (f.unit.find("年") != std::string::npos) {
        EXPECT_NE(e.find("yr"), std::string::npos) << f.unit << " -> " << e;
      }
    }
}

// An option reads in English when it has an entry, or when its label already carries
// Latin words ("陆上/光伏储能" has an entry, "Kyrgyzstan" would not need one). The
// market-data selects (WACC_SELECT_KEYS) send codes and are worded by the market-data
// call, so they are left out.
TEST(FormEnglish, EveryOptionReadsInEnglish) {
  for (const auto& [key, list] : CHOICES) {
    if (std::find(WACC_SELECT_KEYS.begin(), WACC_SELECT_KEYS.end(), key) != WACC_SELECT_KEYS.end()) continue;
    std::set<std::string> seen;
    for (const auto& o : list.options) {
      const std::string& e = en(o.label);
      EXPECT_TRUE(!e.empty() || has_latin(o.label)) << key << ": " << o.label;
      if (!e.empty()) {
        EXPECT_TRUE(seen.insert(e).second) << key << ": " << e;
      }
    }
  }
}

TEST(FormEnglish, SpotValues) {
  EXPECT_EQ(en(GROUPS.front().title), "General");
  EXPECT_EQ(en(GROUPS.back().title), "Discounting & Risk (WACC)");
  struct Field {
    std::string_view key, label_en, unit_en;
  };
  for (const Field& c : {Field{"storage_ratio", "Storage Ratio", "%"},
                         Field{"local_levy_amount", "Other Special Fees Amount", "10K CNY/yr"},
                         Field{"storage_staff_per_100mwh", "Storage O&M Staff", "staff/100MWh"},
                         Field{"wacc_sector", "Sector (sets βu)", ""}}) {
    bool found = false;
    for (const auto& g : GROUPS)
      for (const auto& f : g.fields)
        if (f.key == c.key) {
          found = true;
          EXPECT_EQ(en(f.label), c.label_en) << c.key;
          EXPECT_EQ(en(f.unit), c.unit_en) << c.key;
        }
    EXPECT_TRUE(found) << c.key;
  }
  EXPECT_EQ(en("按目标 DSCR 雕塑"), "Sculpted to target DSCR");
  EXPECT_EQ(en("美元 USD"), "USD");
  EXPECT_EQ(en("人民币 RMB"), "");
}

TEST(FormEnglish, LanguagesAndCurrencies) {
  for (const auto& l : UI_LANGS) EXPECT_EQ(en(l.label), "") << l.label;
  EXPECT_EQ(en(UI_LANG2.front().label), "None (single language)");
  for (const auto& c : CCY_LIST) {
    const bool listed = c.code == "CNY" || c.code == "USD";
    EXPECT_EQ(en(c.label), listed ? c.code : "") << c.label;
    EXPECT_EQ(en(c.unit_cn), listed ? "10K " + c.code : "") << c.unit_cn;
  }
}

}  // namespace
}  // namespace tarvo::schema
