// Number texts, the series-table definitions, the cards and the glossary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/text.hpp"
#include "schema/cards.hpp"
#include "schema/dictionary.hpp"
#include "schema/english.hpp"
#include "schema/format.hpp"
#include "schema/tables.hpp"

namespace tarvo::schema {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct FixedCase {
  double x;
  int nd;
  const char* text;
};

// Rounding works on the exact value the double holds, not on the decimal literal, so 2.675 and
// 999.95 go opposite ways. The sign is kept even when the rounded digits are zero, and the
// thousands are grouped after rounding: 999.95 first becomes 1000.0 and then gains its comma.
TEST(GroupFixed, PrintsDigitsOfTheBinaryValueWithGroupedThousands) {
  const FixedCase cases[] = {
      {1234567.891, 1, "1,234,567.9"},
      {1234567.891, 0, "1,234,568"},
      {-0.04, 1, "-0.0"},          // all-zero digits keep their sign
      {0.0, 4, "0.0000"},
      {2.675, 2, "2.67"},          // 2.675 is 2.67499… in binary
      {999.95, 1, "1,000.0"},      // and 999.95 is 999.95000…05
      {0.125, 2, "0.12"},          // exact ties go to even
      {0.375, 2, "0.38"},
      {999999.5, 0, "1,000,000"},  // exact tie goes to even
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-1234.5, 2, "-1,234.50"},
      {123.0, 2, "123.00"},
      {1000.0, 0, "1,000"},
      {100.0, 0, "100"},
      {-100000.0, 1, "-100,000.0"},
      {NaN, 4, "nan"},
      {Inf, 2, "inf"},
      {-Inf, 2, "-inf"},
  };
  // The value and the digit count go into the message because the same number appears with
  // different precisions.
  for (const auto& c : cases) EXPECT_EQ(group_fixed(c.x, c.nd), c.text) << c.x << " nd " << c.nd;
}

TEST(PlainAndGeneral, MatchPrintf) {
  // Rounds like group_fixed but leaves out the separators.
  EXPECT_EQ(plain_fixed(1234567.891, 1), "1234567.9");
  EXPECT_EQ(plain_fixed(30.0, 0), "30");
  EXPECT_EQ(general(2.0), "2");
  EXPECT_EQ(general(2.5), "2.5");
  // Six significant digits, as with %g: the tail of 0.30000000000000004 lies far beyond them, and
  // trailing zeros are dropped. 0.00001 switches to an exponent because its exponent is below −4.
  EXPECT_EQ(general(0.30000000000000004), "0.3");
  EXPECT_EQ(general(0.00001), "1e-05");
}

// Unlike group_fixed, which writes "nan" and "inf", this one is meant for readers: a missing, NaN
// or infinite value becomes a dash, whatever the number of decimals.
TEST(FmtNum, DashForMissingNanInfinite) {
  struct Case {
    std::optional<double> x;
    int nd;
    const char* text;
  } cases[] = {
      {1234567.891, 0, "1,234,568"}, {12345.6, 0, "12,346"}, {0.31234, 4, "0.3123"},
      {7.456, 2, "7.46"},            {1.0 / 3.0, 2, "0.33"}, {std::nullopt, 2, "—"},
      {NaN, 2, "—"},                 {Inf, 0, "—"},          {-Inf, 1, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_num(c.x, c.nd), c.text);
  EXPECT_EQ(fmt_num(3.14159), "3.14");  // two decimals by default
}

// The value is a ratio and is multiplied by 100 before rounding, so nd counts the decimals of the
// percentage. 12.5 becomes 1250 and is then grouped to "1,250%"; −0.0001 becomes −0.01 and rounds
// to "-0.0%" with its sign kept.
TEST(FmtPct, HundredfoldWithPercentSign) {
  struct Case {
    std::optional<double> x;
    int nd;
    const char* text;
  } cases[] = {
      {0.1234, 2, "12.34%"}, {0.0812, 2, "8.12%"}, {12.5, 0, "1,250%"}, {-0.0001, 1, "-0.0%"},
      {Inf, 2, "—"},         {NaN, 2, "—"},        {std::nullopt, 2, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_pct(c.x, c.nd), c.text);
}

// The whole-number kinds have rules of their own. An operating year of 0 means construction and
// shows a dash, while a plain whole 0 shows "0". Whole numbers get no thousands separator, so 1234
// stays "1234", and −0.2 prints as "0" without the minus sign that the fixed formats would keep.
TEST(FmtCell, ByKind) {
  struct Case {
    std::optional<double> v;
    ColumnKind kind;
    const char* text;
  } cases[] = {
      {1234.56, ColumnKind::fixed1, "1,234.6"}, {1.5, ColumnKind::fixed2, "1.50"},
      {0.0, ColumnKind::fixed4, "0.0000"},      {NaN, ColumnKind::fixed1, "—"},
      {Inf, ColumnKind::fixed2, "—"},           {std::nullopt, ColumnKind::fixed1, "—"},
      {3.0, ColumnKind::op_year, "3"},          {0.0, ColumnKind::op_year, "—"},
      {1.0, ColumnKind::op_year, "1"},          {26.0, ColumnKind::whole, "26"},
      {0.0, ColumnKind::whole, "0"},            {1234.0, ColumnKind::whole, "1234"},
      {-0.2, ColumnKind::whole, "0"},           {12.3456789, ColumnKind::fixed4, "12.3457"},
      {NaN, ColumnKind::whole, "—"},            {NaN, ColumnKind::fixed4, "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_cell(c.v, c.kind), c.text) << kind_name(c.kind);
}

// The names the page's table heads carry.
TEST(FmtCell, KindNames) {
  // These short names are separate from the enumerator names, so renaming an enumerator must not
  // change them.
  const std::pair<ColumnKind, std::string_view> names[] = {
      {ColumnKind::whole, "int"},   {ColumnKind::op_year, "op"}, {ColumnKind::fixed1, "f1"},
      {ColumnKind::fixed2, "f2"},   {ColumnKind::fixed4, "f4"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(kind_name(kind), name);
}

// ---- series-table definitions ----------------------------------------------

TEST(TableDefs, TwelveTablesOf165ColumnsInOrder) {
  // The column counts include the two year columns that start each table, and add up to the 165
  // checked at the end. Adding a column means changing both its table's count and that total.
  const std::pair<const char*, std::size_t> expected[] = {
      {"损益表", 16},   {"全部投资现金流", 16}, {"资本金现金流", 20}, {"还本付息表", 15},
      {"销售收入", 19}, {"增值税计算表", 9},    {"资产负债表", 19},   {"总成本表", 17},
      {"资金筹措", 10}, {"折旧表", 8},          {"摊销表", 7},        {"财务计划", 9},
  };
  ASSERT_EQ(TABLE_DEFS.size(), 12u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < TABLE_DEFS.size(); ++i) {
    const auto& table_def = TABLE_DEFS[i];
    EXPECT_EQ(table_def.name, expected[i].first);
    EXPECT_EQ(table_def.cols.size(), expected[i].second) << table_def.name;
    // SERIES_NAMES is a parallel list, so an index into it must pick the same table in TABLE_DEFS.
    EXPECT_EQ(SERIES_NAMES[i], table_def.name);
    // The next checks read cols[0] and cols[1] directly, so a table with fewer columns has to stop
    // the test here.
    ASSERT_GE(table_def.cols.size(), 2u);
    // Each table opens with the project year and the operating year, with the same source, title
    // and kind throughout.
    EXPECT_EQ(table_def.cols[0].source, "yr");
    EXPECT_EQ(table_def.cols[0].title, "项目年");
    EXPECT_EQ(table_def.cols[0].kind, ColumnKind::whole);
    EXPECT_EQ(table_def.cols[1].source, "k");
    EXPECT_EQ(table_def.cols[1].title, "运营年");
    EXPECT_EQ(table_def.cols[1].kind, ColumnKind::op_year);
    for (const auto& c : table_def.cols) {
      // Column widths have to stay between 55 and 130, both ends included; the widest value is in
      // use, for the investment column of the project cash flow.
      EXPECT_GE(c.width, 55) << c.source;
      EXPECT_LE(c.width, 130) << c.source;
      EXPECT_TRUE(std::set<std::string_view>({"int", "op", "f1", "f2", "f4"}).count(kind_name(c.kind))) << c.source;
    }
    total += table_def.cols.size();
  }
  EXPECT_EQ(total, 165u);
}

TEST(TableDefs, ColumnsWhoseLookOrPlaceMatters) {
  // Looks up a column by table and position, both counted from zero, and returns a copy. With
  // at(), a position that no longer exists throws instead of reading past the end.
  auto col = [](std::size_t table, std::size_t i) { return TABLE_DEFS.at(table).cols.at(i); };
  // The subsidy line is indented with an ideographic space under its parent line.
  EXPECT_EQ(col(4, 10).title, "\u3000其中：补贴收入");
  EXPECT_EQ(col(4, 10).source, "rev_subsidy");
  // The coverage ratio needs two decimals: 1.25 under fixed1 would lose the digit that matters
  // when comparing ratios.
  EXPECT_EQ(col(3, 9).source, "dscr");
  EXPECT_EQ(col(3, 9).kind, ColumnKind::fixed2);
  // The balance check gets four decimals so that a small imbalance stays visible: 0.004 reads
  // 0.0040 here but would read 0.0 under fixed1.
  EXPECT_EQ(col(6, 18).source, "bs_check");
  EXPECT_EQ(col(6, 18).kind, ColumnKind::fixed4);
  // The reserves and the trapped cash are cash: shown under it, never beside it.
  EXPECT_EQ(col(6, 2).source, "cash");
  EXPECT_EQ(col(6, 3).title, "\u3000其中：DSRA");
  EXPECT_EQ(col(6, 4).source, "mra_bal");
  EXPECT_EQ(col(6, 5).source, "trapped");
  // The last column of the financial plan is a check against the cash flow and gets four decimals,
  // like the balance check.
  EXPECT_EQ(col(11, 8).source, "cash_cf_check");
  EXPECT_EQ(col(11, 8).kind, ColumnKind::fixed4);
  EXPECT_EQ(col(1, 2).title, "建设投资（含建设期利息）");
  EXPECT_EQ(col(1, 2).width, 130);
  EXPECT_EQ(col(9, 3).source, "dep_rate");
  EXPECT_EQ(col(10, 6).source, "amort_bs");
  EXPECT_EQ(col(10, 6).title, "期末净值");
}

TEST(TableDefs, EnglishTitlesComeFromTheDictionary) {
  // An empty English text stands for a title without a dictionary entry: the lookup then returns
  // an empty string and not the Chinese title.
  const std::pair<const char*, const char*> titles[] = {
      {"损益表", "P&L Statement"},       {"全部投资现金流", "Project Cash Flow"},
      {"资本金现金流", "Equity Cash Flow"}, {"还本付息表", "Debt Service"},
      {"销售收入", "Revenue"},            {"增值税计算表", "VAT Calculation"},
      {"资产负债表", "Balance Sheet"},     {"总成本表", "Total Cost"},
      {"资金筹措", "Funding"},            {"折旧表", "Depreciation"},
      {"摊销表", "Amortization"},         {"财务计划", "Financial Plan"},
      {"决策信息模版", "Decision Template"}, {"LCOE计算表", "LCOE Calculation"},
      {"WACC计算表", "WACC Calculation"},  {"术语表", "Glossary"},
      // column titles, including the indented one and some without an entry
      {"\u3000其中：补贴收入", "  of which: Subsidy Revenue"}, {"DSRA 净变动", "DSRA Change"},
      {"减：可抵扣进项税", "Less: Creditable Input VAT"},
      {"EBIT", ""}, {"CFADS", ""}, {"增值税净额", ""}, {"电站上网电量(万kWh)", ""},
  };
  for (const auto& [zh, english] : titles) EXPECT_EQ(table_name_en(zh), english) << zh;
}

// Every column title reads in English in the bilingual tables: from the dictionary,
// else from the workbook's extra English, else as written when it has no Chinese
// (EBIT, CFADS); within a table no two columns share a title in either language.
TEST(TableDefs, EveryColumnTitleHasItsEnglish) {
  // Built once, before the lambda that searches it. If a title occurred twice in the list, emplace
  // would keep the first entry.
  std::map<std::string_view, std::string_view> extra;
  for (const auto& [zh, e] : english_at(WB_EXTRA)) extra.emplace(zh, e);
  // Two cases traced: EBIT has no dictionary entry and no Chinese characters, so it is returned
  // unchanged. 增值税净额 has no entry either but is Chinese, so its English has to come from the extra
  // list; without it the result stays empty and the check below fails.
  auto english = [&extra](std::string_view title) {
    std::string e = en(title);
    if (auto it = extra.find(title); e.empty() && it != extra.end()) e = it->second;
    if (e.empty() && !base::has_han(title)) e = std::string(title);
    return e;
  };
  for (const auto& table_def : TABLE_DEFS) {
    // Both sets start empty for each table, because titles may repeat between tables, as 项目年 does,
    // but not within one.
    std::set<std::string_view> titles;
    std::set<std::string> titles_en;
    for (const auto& c : table_def.cols) {
      const std::string e = english(c.title);
      EXPECT_FALSE(e.empty()) << table_def.name << ": " << c.title;
      // A translation that still contains Chinese counts as a failure, which catches entries
      // translated only in part.
      EXPECT_FALSE(base::has_han(e)) << c.title << " -> " << e;
      EXPECT_TRUE(titles.insert(c.title).second) << table_def.name << ": " << c.title;
      // Two different Chinese titles may translate to the same English one, so the English needs
      // its own check.
      EXPECT_TRUE(titles_en.insert(e).second) << table_def.name << ": " << e;
    }
  }
  const std::pair<const char*, const char*> spot[] = {
      {"项目年", "Project Year"},
      {"\u3000其中：补贴收入", "  of which: Subsidy Revenue"},
      {"ICR（含流贷利息）", "ICR incl. WC loan interest"},
      {"收入合计（含税）", "Total Revenue (VAT incl.)"},
      {"EBIT", ""},
      {"增值税净额", ""},
  };
  // This asks the dictionary alone, without the fallbacks of the lambda above, so EBIT and 增值税净额
  // come back empty here.
  for (const auto& [zh, e] : spot) EXPECT_EQ(en(zh), e) << zh;
}

TEST(SpecialTables, FourAfterTheSeriesSixteenInAll) {
  ASSERT_EQ(SPECIAL_TABLES.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"术语表", "glossary"}, {"决策信息模版", "decision"}, {"LCOE计算表", "def"}, {"WACC计算表", "combo"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(SPECIAL_TABLES[i].name, expected[i].first);
    EXPECT_EQ(kind_name(SPECIAL_TABLES[i].kind), expected[i].second);
    // The numeric id doubles as the index in SPECIAL_TABLES, so the enumerators and the rows must
    // be kept in the same order.
    EXPECT_EQ(static_cast<std::size_t>(SPECIAL_TABLES[i].id), i);
    // Addresses are compared, not contents: both lookups must give the stored row itself, not a
    // copy or a similar row.
    EXPECT_EQ(&special_table(SPECIAL_TABLES[i].id), &SPECIAL_TABLES[i]);
    EXPECT_EQ(find_special_table(expected[i].first), &SPECIAL_TABLES[i]);
  }
  // The 12 series tables come first and the 4 special ones follow, so index 12 is the first
  // special table.
  ASSERT_EQ(ALL_TABLE_NAMES.size(), 16u);
  EXPECT_EQ(ALL_TABLE_NAMES.front(), "损益表");
  EXPECT_EQ(ALL_TABLE_NAMES[11], "财务计划");
  EXPECT_EQ(ALL_TABLE_NAMES[12], "术语表");
  EXPECT_EQ(ALL_TABLE_NAMES.back(), "WACC计算表");
}

// ---- cards and glossary ------------------------------------------------------

TEST(Cards, TwentyTwoWithAUnitEach) {
  ASSERT_EQ(CARD_DEFS.size(), 22u);
  ASSERT_EQ(CARD_UNITS.size(), 22u);
  std::vector<std::string_view> categories;
  for (std::size_t i = 0; i < CARD_DEFS.size(); ++i) {
    // Units are kept in a list of their own, in card order, so a new card needs a unit entry at
    // the same position.
    EXPECT_EQ(CARD_UNITS[i].first, CARD_DEFS[i].key);
    // A category is added only when it differs from the one before, so the list records runs, not
    // distinct values. That is why 偿债 can appear twice.
    if (categories.empty() || categories.back() != CARD_DEFS[i].category)
      categories.push_back(CARD_DEFS[i].category);
    if (CARD_DEFS[i].kind == CardKind::pct) {
      // The percent sign is already part of the card's text, so a unit would be shown in addition
      // to it.
      EXPECT_EQ(CARD_UNITS[i].second, "") << CARD_DEFS[i].key;
    }
  }
  // The lender's cards came last, so the earlier keep their places; the page groups
  // them with the other debt cards by category.
  EXPECT_EQ(categories, (std::vector<std::string_view>{"收益", "偿债", "规模", "回报", "偿债"}));
  EXPECT_EQ(CARD_DEFS.front().key, "project_irr");
  EXPECT_EQ(CARD_DEFS[18].key, "avg_roe");
  EXPECT_EQ(CARD_DEFS.back().key, "lockup_years");
  EXPECT_EQ(card_unit("lockup_years"), "年");
  EXPECT_EQ(card_unit("lcoe"), "元/kWh");
  EXPECT_EQ(card_unit("unit_cost_w"), "元/Wp");
  EXPECT_EQ(card_unit("min_dscr"), "×");
  // An unknown card key gives an empty unit, the same answer as for a percentage card.
  EXPECT_EQ(card_unit("nope"), "");
}

TEST(Cards, LabelsCategoriesAndUnitsHaveTheirEnglish) {
  const std::pair<const char*, const char*> texts[] = {
      {"全投资 IRR（税后）", "Project IRR (after tax)"}, {"单位造价（元/Wp）", "Unit Cost (CNY/Wp)"},
      {"储能全生命周期总投资", "Storage Lifetime Total Investment"}, {"折现率 WACC", "Discount Rate (WACC)"},
      {"收益", "Returns"}, {"偿债", "Debt Service"}, {"规模", "Scale"}, {"回报", "Profitability"},
      {"万元", "10K CNY"}, {"元/kWh", "CNY/kWh"}, {"年", "yr"}, {"元/Wp", "CNY/Wp"}, {"×", ""},
  };
  // The × sign has no dictionary entry, so its English comes back empty.
  for (const auto& [zh, english] : texts) EXPECT_EQ(en(zh), english) << zh;
}

TEST(Cards, TextsByKind) {
  // The card kinds carry names of their own, for example "raw4" where the table columns say "f4".
  // Whole numbers differ too: a card groups 12345.6 as "12,346", whereas a whole table cell has no
  // separators.
  const struct {
    CardKind kind;
    const char* name;
    double x;
    const char* text;
  } cases[] = {
      {CardKind::pct, "pct", 0.0812, "8.12%"},   {CardKind::fixed4, "raw4", 0.31234, "0.3123"},
      {CardKind::fixed2, "num2", 7.456, "7.46"}, {CardKind::fixed1, "num1", 7.456, "7.5"},
      {CardKind::whole, "num0", 12345.6, "12,346"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_name(c.kind), c.name);
    EXPECT_EQ(fmt_card(c.x, c.kind), c.text) << c.name;
  }
  // Cards follow fmt_num and fmt_pct here: a value that is not finite shows as a dash, also for
  // percentages.
  EXPECT_EQ(fmt_card(NaN, CardKind::pct), "—");
  EXPECT_EQ(fmt_card(Inf, CardKind::fixed2), "—");
}

TEST(Glossary, ThirtyFourRowsOfFourTexts) {
  ASSERT_EQ(GLOSSARY.size(), 34u);
  EXPECT_EQ(GLOSSARY_COLS, (std::array<std::string_view, 4>{"缩写 / 术语", "英文全称", "中文", "说明"}));
  EXPECT_EQ(GLOSSARY_COLS_EN, (std::array<std::string_view, 4>{"Term", "Full name", "Chinese", "Note"}));
  const GlossaryRow& icr = GLOSSARY[5];
  // The four texts are gathered into an array so that a single comparison covers the whole row,
  // including which text sits in which field.
  EXPECT_EQ((std::array{icr.term, icr.full_name, icr.chinese, icr.note}),
            (std::array<std::string_view, 4>{"ICR", "Interest Coverage Ratio", "利息保障倍数", "EBIT ÷ 利息支出"}));
  // Index 33 is the last of the 34 rows; together with row 5 it shows up a shift in the order.
  EXPECT_EQ(GLOSSARY[33].term, "Tax holiday");
}

}  // namespace
}  // namespace tarvo::schema
