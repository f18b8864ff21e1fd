// Show/hide rules, hints and option notes of the form.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "schema/form_rules.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

// A rule on one of the WACC_SELECT_KEYS drivers may name a value by code, while the rules of the
// other drivers must use option labels; the rule test below asks this to tell the two apart.
bool is_wacc_select(const std::string& key) {
  return std::find(WACC_SELECT_KEYS.begin(), WACC_SELECT_KEYS.end(), key) != WACC_SELECT_KEYS.end();
}

// Fields hidden by the rules for a given set of driver values (unset drivers hide nothing).
std::set<std::string> hidden(const std::map<std::string, std::string>& form) {
  // Gathered as a set so that a test can compare the whole result with an expected list, or ask
  // for a single key.
  std::set<std::string> out;
  for (const auto& r : FIELD_RULES) {
    // A driver missing from the form is skipped, so a test can set one driver and see its effect
    // alone: a form holding only gen_type leaves the fields ruled by om_mode out of the result.
    auto it = form.find(r.driver);
    if (it == form.end()) continue;
    // A rule lists the values that show its field, so a driver value outside the list hides it.
    // With rd_method at "1", which the rule of wacc_rd does not list, wacc_rd goes into the set.
    // Texts are compared exactly, so a code and its label count as different values.
    if (std::find(r.values.begin(), r.values.end(), it->second) == r.values.end()) out.insert(r.key);
  }
  return out;
}

// The sizes are pinned so that an entry added or dropped by accident fails here. A deliberate
// change to the hints or notes has to update the same numbers in ShapeAndKeys too.
TEST(FieldRules, Counts) {
  EXPECT_EQ(FIELD_RULES.size(), 45u);
  EXPECT_TRUE(FIELD_DISABLE.empty());
  EXPECT_EQ(FIELD_HINTS.size(), 35u);
  EXPECT_EQ(FIELD_NOTES.size(), 14u);
  EXPECT_EQ(NOTES_EN.size(), 14u);
}

TEST(FieldRules, DriversAndValuesExistInTheForm) {
  std::set<std::string> keys;
  for (const auto& r : FIELD_RULES) {
    // hidden() hides a field as soon as one rule misses, so two rules on one key would both have
    // to hold for it to show. One rule per key keeps the outcome readable from a single row.
    EXPECT_TRUE(keys.insert(r.key).second) << "two rules for " << r.key;
    EXPECT_TRUE(KNOWN_KEYS.contains(r.key)) << r.key;
    // The driver must be a choice before its option list is looked up, so this check ends the test
    // instead of going on.
    ASSERT_EQ(param_kind(r.driver), FieldKind::choice) << r.driver;
    const ChoiceList& list = CHOICES.at(r.driver);
    // An empty list would hide the field for every value its driver can take.
    ASSERT_FALSE(r.values.empty());
    for (const auto& v : r.values) {
      // code() gives null for a text that is not an option label. A misspelt label would never
      // equal a form value, and the field would stay hidden under the option meant to show it.
      const bool label = list.code(v) != nullptr;
      // The market-data selects send codes; rd_method's code "0" stands beside its label.
      const bool code = is_wacc_select(r.driver) && (v == "0" || v == "1");
      EXPECT_TRUE(label || code) << r.key << " <- " << r.driver << " = " << v;
    }
  }
  // The first and the last row are pinned, so rows put before or after them are noticed.
  EXPECT_EQ(FIELD_RULES.front().key, "plant_type");
  EXPECT_EQ(FIELD_RULES.back().values, (std::vector<std::string>{"大修储备 MRA"}));
}

TEST(FieldRules, ShowAndHide) {
  EXPECT_TRUE(hidden({{"rd_method", "1"}}).contains("wacc_rd"));
  // The reserve's build-up years mean something only when a reserve pays for the cells.
  EXPECT_TRUE(hidden({{"repl_funding", "股东出资"}}).contains("mra_years"));
  EXPECT_TRUE(hidden({{"repl_funding", "经营现金流"}}).contains("mra_years"));
  EXPECT_FALSE(hidden({{"repl_funding", "大修储备 MRA"}}).contains("mra_years"));
  EXPECT_FALSE(hidden({{"rd_method", "0"}}).contains("wacc_rd"));
  EXPECT_FALSE(hidden({{"rd_method", "否（投资人指定）"}}).contains("wacc_rd"));

  EXPECT_TRUE(hidden({{"gen_type", "光伏"}}).contains("plant_type"));
  // Two drivers together: 风电 shows plant_type and 海上 shows sea_area_fee, so neither is in the set.
  // hidden() judges each rule by its own driver and does not chain them, so the value of a hidden
  // driver would still decide the fields that depend on it.
  const auto offshore = hidden({{"gen_type", "风电"}, {"plant_type", "海上"}});
  EXPECT_FALSE(offshore.contains("plant_type"));
  EXPECT_FALSE(offshore.contains("sea_area_fee"));
  EXPECT_TRUE(hidden({{"plant_type", "陆上/光伏储能"}}).contains("sea_area_fee"));

  const std::set<std::string> in_house{
      "om_self_mat_in",        "om_self_mat_out",       "om_self_rep_in",      "om_self_rep_out",
      "om_self_other_in",      "om_self_other_out",     "storage_staff_per_100mwh",
      "storage_self_mat_in",   "storage_self_mat_out",  "storage_self_rep_in", "storage_self_rep_out",
      "storage_self_other_in", "storage_self_other_out"};
  const std::set<std::string> outsourced{
      "om_out_annual",        "om_out_mat_in",         "om_out_mat_out",      "om_out_rep_in",
      "om_out_rep_out",       "om_out_other_in",       "om_out_other_out",
      "storage_outsource_per_100mw", "storage_out_mat_in", "storage_out_mat_out",
      "storage_out_rep_in",   "storage_out_rep_out",   "storage_out_other_in", "storage_out_other_out"};
  // A key typed twice above would collapse in the set, so the sizes are checked before the sets
  // serve as expected results.
  ASSERT_EQ(in_house.size(), 13u);
  ASSERT_EQ(outsourced.size(), 14u);
  // Each mode hides exactly the other mode's fields. Equality, not containment, means that a new
  // field ruled by om_mode fails here until it is added to one of the two lists.
  EXPECT_EQ(hidden({{"om_mode", "自维"}}), outsourced);
  EXPECT_EQ(hidden({{"om_mode", "外委"}}), in_house);
  // Plant staffing has no rule: it applies under both modes.
  EXPECT_FALSE(hidden({{"om_mode", "自维"}}).contains("outsource_per_50mw"));
}

TEST(FieldHints, Lookup) {
  std::set<std::string> keys;
  for (const auto& h : FIELD_HINTS) {
    EXPECT_TRUE(KNOWN_KEYS.contains(h.key)) << h.key;
    EXPECT_TRUE(keys.insert(h.key).second) << h.key;
    EXPECT_FALSE(h.zh.empty());
    EXPECT_FALSE(h.en.empty());
  }
  // A key without a hint gives null, which is why the lookups that are dereferenced are asserted
  // first.
  EXPECT_EQ(field_hint("cap_dc_mw"), nullptr);
  ASSERT_NE(field_hint("first_year_haircut"), nullptr);
  EXPECT_EQ(field_hint("first_year_haircut")->zh, "首年不折减；自第 2 年起每年按此比例折减发电小时数。");
  EXPECT_EQ(FIELD_HINTS.front().key, "exchange_rate");
  EXPECT_EQ(FIELD_HINTS.back().key, "storage_lease_price");
  EXPECT_EQ(FIELD_HINTS.back().en,
            "Storage lease tariff. Revenue = AC capacity × ratio × duration × this price (days "
            "excluded); 0 on the generation side.");
}

// The model sizes storage on the AC capacity (ratio × AC MW); the hints of the storage
// inputs must say so, never DC.
TEST(FieldHints, StorageHintsNameTheCapacityTheModelUses) {
  for (const char* key : {"storage_ratio", "storage_elec_price", "storage_lease_price"}) {
    const FieldHint* h = field_hint(key);
    ASSERT_NE(h, nullptr) << key;
    EXPECT_NE(h->zh.find("交流容量"), std::string::npos) << key;
    EXPECT_EQ(h->zh.find("直流"), std::string::npos) << key;
    EXPECT_EQ(h->en.find("DC"), std::string::npos) << key;
  }
  // Only the ratio's English text has to name the AC capacity; the other two are merely barred
  // from mentioning DC.
  EXPECT_NE(field_hint("storage_ratio")->en.find("AC capacity"), std::string::npos);
}

TEST(FieldNotes, ShapeAndKeys) {
  // The drivers are listed in the order the notes store them, and the comparison after the loop is
  // of sequences, so moving a driver fails as well as renaming one.
  const std::vector<std::string> drivers{"om_cost_mode", "storage_rev_on", "debt_base_mode",
                                         "cost_method",  "insurance_method", "repay_method", "repl_funding",
                                         "debt_sizing",  "om_mode",      "tax_holiday_mode", "gen_type",
                                         "tariff_incl_tax", "plant_type",   "wacc_ccy"};
  std::vector<std::string> got;
  for (const auto& [driver, notes] : FIELD_NOTES.items()) {
    got.push_back(driver);
    for (const auto& [option, note] : notes.items()) {
      EXPECT_TRUE(note.is_string() && !note.get<std::string>().empty());
      if (driver == "wacc_ccy") continue;  // keyed by code
      // Notes are keyed by option label, so a key that is no label of the driver's choice would be
      // a note that no option can reach.
      EXPECT_NE(CHOICES.at(driver).code(option), nullptr) << driver << " " << option;
    }
  }
  EXPECT_EQ(got, drivers);

  std::vector<std::string> en_drivers;
  for (const auto& [driver, notes] : NOTES_EN.items()) {
    en_drivers.push_back(driver);
    // Same options in the same order as the Chinese notes.
    std::vector<std::string> a, b;
    for (const auto& [o, n] : notes.items()) a.push_back(o);
    // at() throws for a driver that the Chinese notes lack, so an English note without a
    // counterpart fails the test.
    for (const auto& [o, n] : FIELD_NOTES.at(driver).items()) b.push_back(o);
    EXPECT_EQ(a, b) << driver;
  }
  EXPECT_EQ(FIELD_HINTS.size(), 35u);
  EXPECT_EQ(FIELD_NOTES.size(), 14u);
  // Each English driver was found among the Chinese notes above and both tables hold 14, so they
  // cover the same drivers.
  EXPECT_EQ(NOTES_EN.size(), 14u);
}

TEST(FieldNotes, Samples) {
  EXPECT_EQ(FIELD_NOTES["tax_holiday_mode"]["三免三减半"], "前 3 年全免、第 4–6 年减半、第 7 年起全额。");
  EXPECT_EQ(NOTES_EN["tax_holiday_mode"]["三免三减半"],
            "Years 1–3 exempt, years 4–6 at half rate, full rate from year 7.");
  EXPECT_TRUE(FIELD_NOTES["wacc_ccy"].contains("USD"));
  EXPECT_FALSE(FIELD_NOTES["wacc_ccy"].contains("美元 USD"));
  // Tax-inclusive first, as the notes stand (the option list has 否 first).
  EXPECT_EQ(FIELD_NOTES["tariff_incl_tax"].begin().key(), "是");
}

}  // namespace
}  // namespace tarvo::schema
