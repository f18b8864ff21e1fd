/*
 * Pins the embedded reference tables and the lookups that read them. The table tests check sizes,
 * order, and the agreement between tables: side tables must name existing countries, and country
 * figures must follow from their rating. The lookup tests check how a rating, a coverage ratio, a
 * country name or a piece of text is turned into a class, spread, label or number. Rates in the
 * tables are in percent, such as 5.52, whereas the market data holds them as fractions, such as
 * 0.0552.
 */
#include "wacc/wacc_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace w = tarvo::wacc;

TEST(ReferenceTables, RowCountsAndOrder) {
  // Adding or removing a row means changing its count here, and for countries and sectors also in
  // the snapshot tests, which add merged rows to the same totals.
  EXPECT_EQ(w::IG_RATINGS.size(), 10u);
  EXPECT_EQ(w::HY_RATINGS.size(), 5u);
  EXPECT_EQ(w::COUNTRY_PRIORITY.size(), 14u);
  EXPECT_EQ(w::COUNTRY_CN.size(), 16u);
  EXPECT_EQ(w::LOCAL_CCY_DB.size(), 13u);
  EXPECT_EQ(w::COUNTRY_CCY.size(), 89u);
  EXPECT_EQ(w::COUNTRY_DB.size(), 178u);
  EXPECT_EQ(w::SECTOR_BU.size(), 96u);

  EXPECT_EQ(w::COUNTRY_PRIORITY.front(), "China");
  EXPECT_EQ(w::COUNTRY_PRIORITY.back(), "United States");
  EXPECT_EQ(w::LOCAL_CCY_DB.front().code, "USD");
  EXPECT_EQ(w::LOCAL_CCY_DB.back().code, "THB");
  EXPECT_EQ(w::COUNTRY_CCY.front().key, "United States");
  EXPECT_EQ(w::COUNTRY_CCY.back().key, "Iceland");
  EXPECT_EQ(w::COUNTRY_DB.front().name, "Abu Dhabi");
  EXPECT_EQ(w::COUNTRY_DB.back().name, "Zimbabwe");
  EXPECT_EQ(w::SECTOR_BU.front().name, "Advertising");
  EXPECT_EQ(w::SECTOR_BU[94].name, "Total Market");
  EXPECT_EQ(w::SECTOR_BU.back().name, "Total Market (without financials)");

  // Alphabetical with the accented name among its unaccented neighbours.
  std::map<std::string_view, std::size_t> pos;
  for (std::size_t i = 0; i < w::COUNTRY_DB.size(); ++i) pos[w::COUNTRY_DB[i].name] = i;
  // A repeated name would overwrite its map entry and leave fewer than 178. The size is checked
  // before the lookups below because operator[] inserts names it does not find.
  EXPECT_EQ(pos.size(), 178u) << "duplicate country name";
  // A plain byte sort would put "Côte" after "Croatia", since the first byte of ô is above every
  // ASCII letter. The table's order is therefore not one that std::sort on the names would
  // restore.
  EXPECT_EQ(pos["Côte d'Ivoire"], pos["Costa Rica"] + 1);
  EXPECT_EQ(pos["Croatia"], pos["Côte d'Ivoire"] + 1);
  std::set<std::string_view> sectors;
  for (const auto& s : w::SECTOR_BU) sectors.insert(s.name);
  EXPECT_EQ(sectors.size(), 96u) << "duplicate sector name";
}

TEST(ReferenceTables, CountryRowsFollowTheRatingLadder) {
  struct Step { double ds, crp, terp; };
  // One row of figures for each rating; countries that share a rating must share these numbers.
  const std::map<std::string_view, Step> ladder{
      {"Aaa", {0.00, 0.00, 4.23}},   {"Aa1", {0.23, 0.36, 4.59}},  {"Aa2", {0.42, 0.64, 4.87}},
      {"Aa3", {0.51, 0.78, 5.01}},   {"A1", {0.60, 0.91, 5.14}},   {"A2", {0.72, 1.10, 5.33}},
      {"A3", {1.02, 1.55, 5.78}},    {"Baa1", {1.36, 2.07, 6.30}}, {"Baa2", {1.62, 2.46, 6.69}},
      {"Baa3", {1.87, 2.85, 7.08}},  {"Ba1", {2.13, 3.24, 7.47}},  {"Ba2", {2.56, 3.90, 8.13}},
      {"Ba3", {3.06, 4.66, 8.89}},   {"B1", {3.83, 5.83, 10.06}},  {"B2", {4.67, 7.12, 11.35}},
      {"B3", {5.52, 8.41, 12.64}},   {"Caa1", {6.37, 9.71, 13.94}}, {"Caa2", {7.65, 11.66, 15.89}},
      {"Caa3", {8.50, 12.95, 17.18}}, {"Ca", {10.20, 15.54, 19.77}}, {"C", {17.50, 26.66, 30.89}},
  };
  int unrated = 0;
  for (const auto& r : w::COUNTRY_DB) {
    // The total is the mature-market premium plus the country premium, e.g. 4.23 + 8.41 = 12.64
    // for B3. The tolerance is half of the last decimal shown.
    EXPECT_NEAR(r.terp, w::MATURE_ERP + r.crp, 0.005) << r.name;
    // Unrated rows have no step on the ladder, so only the sum above and the tax are checked. The
    // tax is the total plus 0.01, as with 8.13 and 8.14 for Russia.
    if (r.rating == "NR") {
      ++unrated;
      EXPECT_NEAR(r.tax, r.terp + 0.01, 1e-9) << r.name;
      continue;
    }
    // Must come before at(), which throws on a rating the ladder does not have.
    ASSERT_TRUE(ladder.count(r.rating)) << r.name << " " << r.rating;
    const Step s = ladder.at(r.rating);
    EXPECT_EQ(r.ds, s.ds) << r.name;
    // The United States has the Aa1 spread of 0.23 but also 0.23 as its premium, where the ladder
    // says 0.36. Its total of 4.46 still passes the sum check above.
    if (r.name == "United States") continue;
    EXPECT_EQ(r.crp, s.crp) << r.name;
    EXPECT_EQ(r.terp, s.terp) << r.name;
  }
  EXPECT_EQ(unrated, 21);

  struct Row { std::string_view name, rating; double ds, crp, terp, tax; };
  for (const Row& t : {Row{"Kyrgyzstan", "B3", 5.52, 8.41, 12.64, 10}, Row{"China", "A1", 0.60, 0.91, 5.14, 25},
                       Row{"United States", "Aa1", 0.23, 0.23, 4.46, 25}, Row{"Russia", "NR", 2.56, 3.90, 8.13, 8.14},
                       Row{"Canada", "Aaa", 0, 0, 4.23, 26.14}, Row{"Sudan", "NR", 17.50, 26.66, 30.89, 30.90}}) {
    const w::CountryRow* r = w::country_row(t.name);
    // Stops the test before a missing row is dereferenced.
    ASSERT_NE(r, nullptr) << t.name;
    EXPECT_EQ(r->rating, t.rating);
    EXPECT_EQ(r->ds, t.ds);
    EXPECT_EQ(r->crp, t.crp);
    EXPECT_EQ(r->terp, t.terp);
    EXPECT_EQ(r->tax, t.tax);
  }
}

TEST(ReferenceTables, EveryListedCountryHasARow) {
  // A key in a side table that is spelled differently from its country row fails here, by name.
  for (const auto& c : w::COUNTRY_CCY) EXPECT_NE(w::country_row(c.key), nullptr) << c.key;
  for (auto name : w::COUNTRY_PRIORITY) EXPECT_NE(w::country_row(name), nullptr) << name;
  for (const auto& c : w::COUNTRY_CN) EXPECT_NE(w::country_row(c.key), nullptr) << c.key;
  EXPECT_EQ(w::local_ccy_of("Belarus"), "BYR");
  EXPECT_EQ(w::local_ccy_of("Myanmar"), "MMR");
  EXPECT_EQ(w::sector_row(w::DEFAULT_SECTOR)->beta_u, 0.55);
  EXPECT_EQ(w::sector_row("Heathcare Information and Technology")->beta_u, 1.17);
  // Merging goes by exact name, and the beta parser test reads this sector with the same spacing.
  // A tidied key would no longer be replaced by a fetched row and would stand beside it.
  EXPECT_EQ(w::sector_row("Rubber& Tires")->beta_u, 0.71);
  EXPECT_EQ(w::local_ccy("IDR")->src, "LSEG 印尼 7–10Y 国债");
}

TEST(Lookups, CountryClass) {
  struct Case { std::string_view rating, cls, label; double adder; };
  // The cases sit on the borders: Baa3 is still "ig" and Ba1 is "hy", B2 is "hy" and B3 is
  // "frontier". Blanks around a rating are ignored but case is not, so "baa1" and "AAA" land in
  // "frontier" with every other unknown text.
  for (const Case& c : {Case{"Aaa", "ig", "投资级", 0.0}, Case{"Baa3", "ig", "投资级", 0.0},
                        Case{" Ba1 ", "hy", "投机级", 1.0}, Case{"B2", "hy", "投机级", 1.0},
                        Case{"B3", "frontier", "前沿", 2.0}, Case{"baa1", "frontier", "前沿", 2.0},
                        Case{"NR", "frontier", "前沿", 2.0}, Case{"", "frontier", "前沿", 2.0},
                        Case{"AAA", "frontier", "前沿", 2.0}}) {
    EXPECT_EQ(w::country_class(c.rating), c.cls) << "[" << c.rating << "]";
    EXPECT_EQ(w::country_class_label(c.rating), c.label) << "[" << c.rating << "]";
    EXPECT_EQ(w::country_class_adder(c.rating), c.adder) << "[" << c.rating << "]";
  }
  // A null rating ends up in the same class as an unrated country.
  EXPECT_EQ(w::country_class(w::rating_text(nullptr)), "frontier");
  EXPECT_EQ(w::country_class(w::rating_text("A1")), "ig");
}

TEST(Lookups, CreditSpreadBand) {
  struct Case { nlohmann::ordered_json dscr; double band; };
  // The lower bound belongs to the better band: 1.75 gives 0.75 and 1.749 gives 2.25. Zero,
  // negative, NaN and unreadable ratios do not fall into the worst band of 5.00 but get 1.00. Text
  // that holds a number counts as that number, with blanks around it allowed.
  const Case cases[] = {{1.75, 0.75}, {1.749, 2.25}, {1.25, 2.25}, {1.249, 5.00}, {0.5, 5.00},
                        {0, 1.00},    {-1, 1.00},    {std::nan(""), 1.00},      {"abc", 1.00},
                        {"1.9", 0.75}, {" 1.3 ", 2.25}, {nullptr, 1.00},      {"", 1.00}};
  for (const Case& c : cases)
    EXPECT_EQ(w::credit_spread_band(w::dscr_value(c.dscr)), c.band) << c.dscr.dump();
  EXPECT_EQ(w::credit_spread_band("1.9"), 0.75);
  EXPECT_EQ(w::credit_spread_band(std::string_view("x")), 1.00);

  // The spread is the band plus the class adder: 1.836 is in the 0.75 band and B3 adds 2.00, which
  // gives 2.75.
  EXPECT_DOUBLE_EQ(w::credit_spread(1.836, w::country_row("Kyrgyzstan")->rating), 2.75);
  EXPECT_DOUBLE_EQ(w::credit_spread(1.836, w::country_row("China")->rating), 0.75);
  EXPECT_DOUBLE_EQ(w::credit_spread(1.836, w::country_row("Turkey")->rating), 1.75);
  // Neither input is usable here, so the default band of 1.00 meets the frontier adder of 2.00.
  EXPECT_DOUBLE_EQ(w::credit_spread(w::dscr_value("n/a"), "NR"), 3.00);
  EXPECT_DOUBLE_EQ(w::credit_spread(1.2, "A1"), 5.00);
  EXPECT_DOUBLE_EQ(w::credit_spread(1.2, "Ba3"), 6.00);
}

TEST(Lookups, LocalCurrencyAndLabels) {
  EXPECT_EQ(w::local_ccy_of("Kyrgyzstan"), "KGS");
  EXPECT_EQ(w::local_rf_of("Kyrgyzstan"), 16.0);
  // A country can have a currency without a local rate. Callers must test the optional even when
  // the code is not empty.
  EXPECT_EQ(w::local_ccy_of("Germany"), "EUR");
  EXPECT_FALSE(w::local_rf_of("Germany").has_value());
  EXPECT_EQ(w::local_ccy_of("Atlantis"), "");
  EXPECT_FALSE(w::local_rf_of("Atlantis").has_value());
  // The same figure appears as 5.24 / 100 in the snapshot tests, so the two change together.
  EXPECT_EQ(w::local_rf_of("United States"), 5.24);

  // The Chinese name comes first where there is one, then the table name, then the rating in
  // full-width brackets. A name without a row comes back alone, without brackets.
  EXPECT_EQ(w::country_label("Kyrgyzstan"), "吉尔吉斯斯坦 Kyrgyzstan（B3）");
  EXPECT_EQ(w::country_label("Germany"), "Germany（Aaa）");
  EXPECT_EQ(w::country_label("Russia"), "俄罗斯 Russia（NR）");
  EXPECT_EQ(w::country_label("United States"), "美国 United States（Aa1）");
  EXPECT_EQ(w::country_label("Abu Dhabi"), "Abu Dhabi（Aa2）");
  EXPECT_EQ(w::country_label("Atlantis"), "Atlantis");
}

TEST(Lookups, NumberReading) {
  struct Case { std::string_view text; std::optional<double> finite; };
  // The whole text must be a plain decimal number, so "1,000", "0x10" and the cut-off "1e" are
  // refused instead of being read in part. In the last case the literal is split because "\xa07"
  // would be taken as one hex escape.
  for (const Case& c : {Case{"5.24", 5.24}, Case{" -1.5 ", -1.5}, Case{"+2", 2.0}, Case{"1e2", 100.0},
                        Case{".5", 0.5}, Case{"5.", 5.0}, Case{"", std::nullopt}, Case{".", std::nullopt},
                        Case{"1,000", std::nullopt}, Case{"0x10", std::nullopt}, Case{"nan", std::nullopt},
                        Case{"inf", std::nullopt}, Case{"1e", std::nullopt}, Case{"\xc2\xa0" "7\xc2\xa0", 7.0}})
    EXPECT_EQ(w::to_number(c.text), c.finite) << "[" << c.text << "]";
  // Passing false lets infinities and NaN through, which the default refuses.
  EXPECT_TRUE(std::isinf(*w::to_number("Infinity", false)));
  EXPECT_TRUE(std::isnan(*w::to_number("NaN", false)));
}
