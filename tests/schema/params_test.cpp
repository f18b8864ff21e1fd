// Form tables and the decoding of form texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

using engine::Value;

// The keys in the order in which iterating CHOICES must yield them, 28 in number. A choice field
// added, removed or moved in the schema needs the same change here, because
// Choices.OrderAndCoverage compares position by position.
const char* const kChoiceOrder[] = {
    "scenario",       "gen_type",       "plant_type",       "battery_type",   "tariff_incl_tax", "storage_grid_charge",
    "om_mode",        "display_ccy",    "amount_scale",   "ui_lang",          "ui_lang2",       "cost_method",
    "insurance_method", "repay_method", "debt_periods", "drawdown", "repl_funding", "debt_sizing", "local_levy_mode",  "om_cost_mode",   "storage_rev_on",
    "debt_base_mode", "tax_holiday_mode", "vat_refund",     "wacc_country",   "wacc_sector",
    "wacc_ccy",       "rd_method"};

TEST(Groups, CountsAndOrder) {
  // Each pair is a group title and its field count. The counts add up to the 151 checked below
  // (17+12+10+10+15+3+3+44+16+15+6), so a new field changes its group's count and both totals.
  const std::vector<std::pair<std::string, std::size_t>> expected{
      {"基本情形", 17}, {"装机与发电", 12}, {"电价", 10}, {"储能", 10}, {"储能运维", 15},
      {"电站投资", 3}, {"折旧", 3}, {"电站运维", 44}, {"融资", 16}, {"税务", 15},
      {"折现与风险 (WACC)", 6}};
  // The fatal form stops the test on a size mismatch, since the loop uses the GROUPS index to read
  // expected as well.
  ASSERT_EQ(GROUPS.size(), expected.size());
  std::size_t total = 0;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < GROUPS.size(); ++i) {
    EXPECT_EQ(GROUPS[i].title, expected[i].first);
    EXPECT_EQ(GROUPS[i].fields.size(), expected[i].second) << GROUPS[i].title;
    total += GROUPS[i].fields.size();
    for (const auto& f : GROUPS[i].fields) {
      // One set is shared by the groups, so a key repeated in a different group fails here too,
      // not just a repeat within one group.
      EXPECT_TRUE(keys.insert(f.key).second) << "duplicate key " << f.key;
      EXPECT_TRUE(std::set<std::string_view>({"choice", "text", "pct", "float", "int"}).count(kind_name(f.kind)))
          << f.key;
    }
  }
  EXPECT_EQ(total, 151u);
  EXPECT_EQ(KNOWN_KEYS.size(), 151u);
  // The keys in the set are distinct and as many as KNOWN_KEYS holds, so finding each of them
  // there proves that both sets are the same.
  for (const auto& k : keys) EXPECT_TRUE(KNOWN_KEYS.contains(k));
  EXPECT_EQ(GROUPS.front().fields.front().key, "scenario");
  EXPECT_EQ(GROUPS.back().fields.back().key, "wacc_dscr");
}

TEST(Groups, SampleRowsAsWritten) {
  struct Row {
    const char *key, *label, *kind, *unit;
  };
  // Full-width and ASCII brackets, middle dots and superscripts must survive as written.
  const Row rows[] = {
      {"cap_ac_mw", "交流装机（AC）", "float", "MW"},
      {"storage_self_mat_in", "储能自维材料费(质保内)", "float", "元/MWh·年"},
      {"storage_self_other_out", "储能自维其他费(质保外)", "float", "元/kWp·年"},
      {"storage_unit_price", "储能 EPC 单价", "float", "元/Wh"},
      {"wc_per_kw", "流动资金", "float", "元/kWp(DC)"},
      {"decomm_ratio", "退役拆除费率", "pct", "%（末年末）"},
      {"avg_salary", "人均年薪", "float", "万元/人·年"},
      {"land_tax_base", "土地税计税基础", "float", "元/平方米"},
      {"local_levy_rate", "其他特别费用比例", "pct", "%（按发电收入）"},
      {"wacc_sector", "所属行业（取 βu）", "choice", ""},
      {"wacc_dscr", "信用利差用 DSCR（测算）", "float", "倍"},
      {"dsra_months", "DSRA 月数", "float", "月"},
      {"repl_funding", "电芯更换资金来源", "choice", ""},
      {"debt_periods", "还本付息频率", "choice", ""},
      {"drawdown", "建设期提款方式", "choice", ""},
      {"mra_years", "大修储备计提年数", "int", "年"},
      {"project_name", "项目名称（中文）", "text", ""},
      {"start_year", "投产年", "int", "年"},
  };
  for (const auto& r : rows) {
    // The search doesn't stop at the first hit, so a repeated key would leave the last match here.
    // The uniqueness check in Groups.CountsAndOrder is what makes the result unambiguous.
    const Field* found = nullptr;
    for (const auto& g : GROUPS)
      for (const auto& f : g.fields)
        if (f.key == r.key) found = &f;
    // A missing key ends the whole test, because the three checks after it read through the
    // pointer. Rows further down are then not looked at.
    ASSERT_NE(found, nullptr) << r.key;
    EXPECT_EQ(found->label, r.label);
    EXPECT_EQ(kind_name(found->kind), r.kind);
    EXPECT_EQ(found->unit, r.unit);
  }
}

TEST(Choices, OrderAndCoverage) {
  // Equal sizes keep kChoiceOrder[i++] within the array during the walk over CHOICES.
  ASSERT_EQ(CHOICES.size(), std::size(kChoiceOrder));
  std::size_t i = 0;
  for (const auto& [key, list] : CHOICES) {
    EXPECT_EQ(key, kChoiceOrder[i++]);
    EXPECT_FALSE(list.options.empty()) << key;
    EXPECT_EQ(param_kind(key), FieldKind::choice) << key;
  }
  // The loop above shows that each choice list belongs to a choice field; this one shows the
  // reverse, that a field declared as choice has a list to pick from.
  for (const auto& g : GROUPS) {
    for (const auto& f : g.fields) {
      if (f.kind == FieldKind::choice) {
        EXPECT_TRUE(CHOICES.contains(f.key)) << f.key;
      }
    }
  }
}

// A label must decode to a code of the right type as well as the right value. The code for "海上" is
// the integer 2, not the text "2", while "风电" gives the string "wind". Hence the explicit
// std::string and std::int64_t in the table.
TEST(Choices, CodesKeepTheirType) {
  struct Case {
    const char *key, *label;
    Value code;
  };
  const Case cases[] = {
      {"scenario", "乐观", std::string("乐观")},
      {"gen_type", "风电", std::string("wind")},
      {"plant_type", "陆上/光伏储能", std::int64_t{1}},
      {"plant_type", "海上", std::int64_t{2}},
      {"cost_method", "仅储能", std::int64_t{3}},
      {"storage_rev_on", "不计（并入电站）", std::int64_t{0}},
      {"battery_type", "液流电池", std::string("液流电池")},
      {"display_ccy", "马来西亚林吉特 MYR", std::string("MYR")},
      {"ui_lang", "繁體中文 (zh-TW)", std::string("zh-TW")},
      {"ui_lang2", "无（单语言）", std::string("none")},
      {"wacc_ccy", "本国货币 Local", std::string("LOCAL")},
      {"rd_method", "否（投资人指定）", std::int64_t{0}},
      {"wacc_country", "Kyrgyzstan", std::string("Kyrgyzstan")},
  };
  for (const auto& c : cases) {
    const Value* code = CHOICES.at(c.key).code(c.label);
    ASSERT_NE(code, nullptr) << c.key << " " << c.label;
    EXPECT_EQ(*code, c.code) << c.key << " " << c.label;
  }
  EXPECT_EQ(CHOICES.at("display_ccy").options.size(), 74u);
  EXPECT_EQ(CHOICES.at("ui_lang").options.size(), 17u);
  // One more than ui_lang: the second language can also be switched off. That extra entry sits
  // first, which puts 中文 at index 1 instead of 0.
  EXPECT_EQ(CHOICES.at("ui_lang2").options.size(), 18u);
  EXPECT_EQ(CHOICES.at("ui_lang2").labels()[1], "中文 (zh)");
}

TEST(Languages, Lists) {
  ASSERT_EQ(UI_LANGS.size(), 17u);
  EXPECT_EQ(UI_LANGS.front().code, "zh");
  EXPECT_EQ(UI_LANGS[9].label, "ខ្មែរ 高棉语 (km)");
  EXPECT_EQ(UI_LANGS[14].label, "Oʻzbekcha 乌兹别克语 (uz)");
  EXPECT_EQ(UI_LANGS.back().label, "العربية 阿拉伯语 (ar)");
  ASSERT_EQ(UI_LANG2.size(), 18u);
  EXPECT_EQ(UI_LANG2.front().label, "无（单语言）");
  EXPECT_EQ(UI_LANG2.front().code, "none");
  EXPECT_EQ(UI_LANG2.back().code, "ar");
}

TEST(Currencies, ListCodesAndMap) {
  ASSERT_EQ(CCY_LIST.size(), 74u);
  ASSERT_EQ(CCY_CODES.size(), 74u);
  // A set drops repeats, so a size of 74 shows that no currency code occurs twice.
  EXPECT_EQ(std::set<std::string>(CCY_CODES.begin(), CCY_CODES.end()).size(), 74u);
  EXPECT_EQ(CCY_MAP.size(), 74u);
  // CCY_CODES and CCY_LIST are parallel lists; code that takes an index from one into the other
  // depends on this.
  for (std::size_t i = 0; i < CCY_LIST.size(); ++i) EXPECT_EQ(CCY_CODES[i], CCY_LIST[i].code);
  // The English names go row by row with the list the page offers.
  ASSERT_EQ(CCY_NAMES_EN.size(), CCY_LIST.size());
  for (std::size_t i = 0; i < CCY_LIST.size(); ++i) EXPECT_EQ(CCY_NAMES_EN[i].first, CCY_LIST[i].code);
  EXPECT_EQ(CCY_NAMES_EN[54].second, "US Dollar");
  EXPECT_EQ(CCY_CODES.front(), "CNY");
  EXPECT_EQ(CCY_CODES[54], "USD");
  EXPECT_EQ(CCY_CODES.back(), "GHS");

  // Positions 8 and 54 are pinned on purpose: inserting a currency before them shifts the rows and
  // fails here, even if the codes, names and units still agree with each other.
  const Currency& myr = CCY_LIST[8];
  EXPECT_EQ(myr.label, "马来西亚林吉特 MYR");
  EXPECT_EQ(myr.code, "MYR");
  EXPECT_EQ(myr.unit_cn, "万林吉特");
  EXPECT_EQ(myr.unit_en, "10K MYR");
  EXPECT_EQ(myr.prefix, "林吉特");

  const CurrencyUnits& cny = CCY_MAP.at("CNY");
  EXPECT_EQ(cny.cn, "万元");
  EXPECT_EQ(cny.en, "10K CNY");
  EXPECT_EQ(cny.prefix, "元");
  EXPECT_EQ(CCY_MAP.at("USD").cn, "万美元");
  EXPECT_EQ(CCY_MAP.at("PGK").prefix, "基那");
}

// An unknown key is not an error for either lookup. Its kind falls back to "float" and its label
// to the key itself, so the caller gets something usable but no sign that the key was wrong.
TEST(ParamLookup, KindAndLabel) {
  EXPECT_EQ(kind_name(param_kind("debt_ratio")), "pct");
  EXPECT_EQ(kind_name(param_kind("debt_tenor")), "int");
  EXPECT_EQ(kind_name(param_kind("project_name")), "text");
  EXPECT_EQ(kind_name(param_kind("rd_method")), "choice");
  EXPECT_EQ(kind_name(param_kind("no_such_key")), "float");
  EXPECT_EQ(param_label("repay_method"), "还本方式");
  EXPECT_EQ(param_label("no_such_key"), "no_such_key");
}

TEST(StripSpace, UnicodeWhiteSpace) {
  // The inputs are UTF-8, where U+00A0 takes two bytes and U+3000 three, so trimming has to remove
  // whole characters instead of single bytes. Text made up only of white space becomes empty.
  const std::pair<std::string, std::string> cases[] = {
      {"  Demo  ", "Demo"},
      {"\u3000风电\u3000", "风电"},
      {"\u00a012.5\u00a0", "12.5"},
      {"\t\n 7 \r\n", "7"},
      {"\u2003\u202f\u205f8\u2028", "8"},
      {"a\u3000b", "a\u3000b"},  // inner space stays
      {"\u3000", ""},
      {"", ""},
      {"海上", "海上"},  // multi-byte characters that are not spaces
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_space(in), out) << in;
}

}  // namespace
}  // namespace tarvo::schema
