// Extra series, cell look-up and the page form of a series table, on small
// hand-made runs whose every figure is known.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <string>

#include "schema/dictionary.hpp"
#include "schema/tables.hpp"
#include "reports_fixture.hpp"

namespace tarvo::schema {
namespace {

using testing::SyntheticRun;

// t construction years then a operating years, with round numbers in every input
// build_extra reads.
SyntheticRun small_run(int t, int a) {
  // The run covers t + a years indexed from 0: construction is 0 to t - 1, operation t to t + a -
  // 1. With t = 1 and a = 3 the operating years are indices 1, 2 and 3, positions the tests below
  // rely on.
  SyntheticRun r(t, a);
  r.param("other_asset_base", 30.0);
  r.param("idc", 40.0);
  r.param("fixed_asset_capex", 1000.0);
  r.param("working_capital", 25.0);
  r.param("dep_base", 900.0);
  r.scalar("salvage_value", 45.0);
  r.scalar("dep_rate", 0.0475);
  r.scalar("amort_rate", 0.2);
  r.fill_operating("opex", 50.0);
  r.fill_operating("dep", 42.75);
  r.fill_operating("amort", 6.0);
  r.fill_operating("sales_tax", 1.5);
  r.fill_operating("surtax", 0.5);
  r.fill_operating("ebit", 80.0);
  r.fill_operating("cfads", 120.0);
  r.fill_operating("tax_unlev", 8.0);
  r.fill_operating("opex_ex_vat", 48.0);
  r.fill_operating("local_levy", 2.0);
  r.fill_operating("withholding", 3.0);
  // Dividing by t keeps the construction totals the same for any t: at t = 2 a year carries 150 of
  // equity and 350 of loan, still 300 and 700 together. t must be at least 1, since wc_draw is
  // written at t - 1.
  for (int i = 0; i < t; ++i) {
    r.arr("equity_cf")[i] = -300.0 / t;
    r.arr("draw")[i] = 700.0 / t;
    r.arr("cf_project")[i] = -1065.0 / t;
    r.arr("cf_equity")[i] = -300.0 / t;
  }
  // The index is part of each flow so that the operating years differ, and a running sum that
  // skipped or repeated one would show another total. With t = 1, cf_project runs 151, 152, 153.
  for (int i = t; i < t + a; ++i) {
    r.arr("cf_project")[i] = 150.0 + i;
    r.arr("cf_equity")[i] = 40.0 - i;
  }
  // Debt service and interest only in the first operating year; input VAT only in
  // the last, so every guarded ratio meets both of its cases.
  r.arr("debt_service")[t] = 100.0;
  r.arr("principal")[t] = 90.0;
  r.arr("interest")[t] = 10.0;
  // The working-capital interest stays outside the debt service of 90 + 10, which gives dscr a
  // denominator of 100 and icr one of 10 + 2 = 12.
  r.arr("wc_int")[t] = 2.0;
  r.arr("input_vat_op")[t + a - 1] = 4.0;
  r.arr("dsra_fund")[t] = 7.0;
  r.arr("dsra_rel")[t + a - 1] = 7.0;
  r.arr("wc_draw")[t - 1] = 20.0;
  r.arr("wc_repay")[t + a - 1] = 20.0;
  return r;
}

TEST(BuildExtra, ThirtyFourSeriesInOrderEachOfLengthN) {
  auto r = small_run(1, 3);
  const auto x = build_extra(r.m);
  const std::vector<std::string> keys = {
      "interest_total", "tax_surcharge", "input_vat_ded", "total_cost", "dscr", "icr",
      "cum_p", "cum_e", "cum_dep", "cum_amort", "dsra_delta", "mra_delta", "trapped_delta", "repl_capex", "tax_project",
      "_other_asset", "opex_cf", "tax_surcharge_cf", "local_levy_cf", "principal_cf",
      "wc_repay_cf", "withholding_cf", "fund_total", "_capex", "_wc", "_salvage", "_wcrec",
      "_equityin", "_idc", "dep_base", "other_asset_base", "dep_rate", "amort_rate", "covenant"};
  // This has to stop the test on a mismatch: the loop below indexes keys by its own counter and
  // would read past the end if x held more entries.
  ASSERT_EQ(x.size(), 34u);
  std::size_t i = 0;
  for (const auto& [key, values] : x) {
    // Iteration follows the order in which the series were built, not the alphabet, so moving a
    // series inside build_extra fails here even when its figures are right.
    EXPECT_EQ(key, keys[i++]);
    EXPECT_EQ(values.size(), 4u) << key;
  }
}

TEST(BuildExtra, GuardedRatiosAreNanWithoutTheirDenominator) {
  auto r = small_run(1, 3);
  const auto x = build_extra(r.m);
  // 120 of cfads over 100 of debt service.
  EXPECT_DOUBLE_EQ(x.at("dscr")[1], 1.2);
  EXPECT_DOUBLE_EQ(x.at("icr")[1], 80.0 / 12.0);  // interest includes the WC loan's
  EXPECT_DOUBLE_EQ(x.at("input_vat_ded")[3], -4.0);
  // Years 2 and 3 do operate, with cfads 120 and ebit 80, but owe nothing. The ratio must then be
  // NaN, not infinity, just as in construction year 0.
  for (std::size_t i : {0u, 2u, 3u}) {
    EXPECT_TRUE(std::isnan(x.at("dscr")[i])) << i;
    EXPECT_TRUE(std::isnan(x.at("icr")[i])) << i;
  }
  // The VAT deduction is no ratio, yet it follows the same rule: a year without input VAT holds
  // NaN, not 0.
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_TRUE(std::isnan(x.at("input_vat_ded")[i])) << i;
  EXPECT_EQ(dscr_series(r.m).size(), 4u);
  EXPECT_DOUBLE_EQ(dscr_series(r.m)[1], 1.2);
}

TEST(BuildExtra, TotalsRunningSumsAndSignFlips) {
  auto r = small_run(1, 3);
  const auto x = build_extra(r.m);
  const auto cf = r.m.array("cf_project");
  // -1065 + 151 + 152 + 153 = -609, so the construction outlay counts in the running sum too.
  EXPECT_DOUBLE_EQ(x.at("cum_p")[3], std::accumulate(cf.begin(), cf.end(), 0.0));
  EXPECT_DOUBLE_EQ(x.at("cum_dep")[3], 3 * 42.75);
  EXPECT_DOUBLE_EQ(x.at("cum_amort")[2], 12.0);
  EXPECT_DOUBLE_EQ(x.at("cum_e")[0], -300.0);
  // Opex less input VAT, plus depreciation, amortisation and both interests (10 + 2): 110.75 in
  // year 1. In year 3 there is no interest but 4 of VAT, giving 94.75. The NaN that input_vat_ded
  // holds in year 1 must not leak into this sum.
  EXPECT_DOUBLE_EQ(x.at("total_cost")[1], 50.0 - 0.0 + 42.75 + 6.0 + 12.0);
  EXPECT_DOUBLE_EQ(x.at("total_cost")[3], 50.0 - 4.0 + 42.75 + 6.0 + 0.0);
  EXPECT_DOUBLE_EQ(x.at("tax_surcharge")[2], 2.0);
  EXPECT_DOUBLE_EQ(x.at("tax_surcharge_cf")[2], -2.0);
  EXPECT_DOUBLE_EQ(x.at("tax_project")[2], -8.0);
  // The cash-flow column takes opex_ex_vat (48), while total_cost above starts from opex (50).
  EXPECT_DOUBLE_EQ(x.at("opex_cf")[2], -48.0);
  EXPECT_DOUBLE_EQ(x.at("local_levy_cf")[2], -2.0);
  EXPECT_DOUBLE_EQ(x.at("principal_cf")[1], -90.0);
  EXPECT_DOUBLE_EQ(x.at("wc_repay_cf")[3], -20.0);
  EXPECT_DOUBLE_EQ(x.at("withholding_cf")[1], -3.0);
  // Release less funding, so paying 7 into the reserve is negative and getting it back in the last
  // year is positive.
  EXPECT_DOUBLE_EQ(x.at("dsra_delta")[1], -7.0);
  EXPECT_DOUBLE_EQ(x.at("dsra_delta")[3], 7.0);
  EXPECT_DOUBLE_EQ(x.at("_equityin")[0], 300.0);
  // The capitalised interest (40) is inside the loan and the equity, not added to them.
  EXPECT_DOUBLE_EQ(x.at("fund_total")[0], 700.0 + 20.0 + 300.0);
  EXPECT_DOUBLE_EQ(x.at("fund_total")[1], 0.0);
  // Single inputs are repeated over the whole length, construction year included, so that a table
  // can read them like any yearly series.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(x.at("dep_base")[i], 900.0);
    EXPECT_DOUBLE_EQ(x.at("other_asset_base")[i], 30.0);
    EXPECT_DOUBLE_EQ(x.at("dep_rate")[i], 0.0475);
    EXPECT_DOUBLE_EQ(x.at("amort_rate")[i], 0.2);
  }
}

TEST(BuildExtra, ConstructionOutlaysSpreadOverTheConstructionYears) {
  // The outlay vectors are t + 3 long. Capex is 1000 + 40 of capitalised interest, split evenly:
  // -1040 once or -520 twice. _idc repeats the 40 with a plus sign, so the two net to -1000.
  // Working capital is not split but falls wholly in the last construction year.
  struct Case {
    int t;
    std::vector<double> capex, wc, idc, other;
  } cases[] = {
      {1, {-1040, 0, 0, 0}, {-25, 0, 0, 0}, {40, 0, 0, 0}, {-30, 0, 0, 0}},
      {2, {-520, -520, 0, 0, 0}, {0, -25, 0, 0, 0}, {20, 20, 0, 0, 0}, {-15, -15, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = small_run(c.t, 3);
    const auto x = build_extra(r.m);
    for (std::size_t i = 0; i < c.capex.size(); ++i) {
      EXPECT_DOUBLE_EQ(x.at("_capex")[i], c.capex[i]) << "t " << c.t << " i " << i;
      EXPECT_DOUBLE_EQ(x.at("_wc")[i], c.wc[i]) << "t " << c.t << " i " << i;
      EXPECT_DOUBLE_EQ(x.at("_idc")[i], c.idc[i]) << "t " << c.t << " i " << i;
      EXPECT_DOUBLE_EQ(x.at("_other_asset")[i], c.other[i]) << "t " << c.t << " i " << i;
    }
    // Salvage value and recovered working capital arrive in the final operating year alone, index
    // t + 2 here.
    const std::size_t last = c.capex.size() - 1;
    EXPECT_DOUBLE_EQ(x.at("_salvage")[last], 45.0);
    EXPECT_DOUBLE_EQ(x.at("_wcrec")[last], 25.0);
    EXPECT_DOUBLE_EQ(x.at("_salvage")[last - 1], 0.0);
    EXPECT_DOUBLE_EQ(x.at("_wcrec")[0], 0.0);
  }
}

TEST(ResolveValue, ExtraFirstThenTheRunsArraysAndGrid) {
  auto r = small_run(1, 3);
  const auto x = build_extra(r.m);
  EXPECT_DOUBLE_EQ(resolve_value(r.m, x, "dscr", 1), 1.2);
  // opex, yr and k are not among the extra series, so these values must come from the run itself.
  // yr counts project years from 1, while k is 0 during construction and then counts operating
  // years from 1.
  EXPECT_DOUBLE_EQ(resolve_value(r.m, x, "opex", 2), 50.0);
  EXPECT_DOUBLE_EQ(resolve_value(r.m, x, "yr", 3), 4.0);
  EXPECT_DOUBLE_EQ(resolve_value(r.m, x, "k", 0), 0.0);
  EXPECT_DOUBLE_EQ(resolve_value(r.m, x, "k", 3), 3.0);
  // An unknown name and a year past the end (valid indices are 0 to 3) raise the same exception.
  EXPECT_THROW(resolve_value(r.m, x, "no_such_series", 0), std::out_of_range);
  EXPECT_THROW(resolve_value(r.m, x, "opex", 4), std::out_of_range);
}

TEST(SeriesTable, OneRowPerYearFormattedAndScaled) {
  auto r = small_run(1, 3);
  // small_run leaves this series out; a figure above a thousand is needed to show the thousands
  // separator below.
  r.fill_operating("gen_plant", 12345.0);
  const auto x = build_extra(r.m);
  const TableDef* debt = nullptr;
  const TableDef* revenue = nullptr;
  // Iterating by reference matters: the pointers taken here must refer to the entries of
  // TABLE_DEFS, which t.def is compared with later.
  for (const auto& s : TABLE_DEFS) {
    if (s.name == "还本付息表") debt = &s;
    if (s.name == "销售收入") revenue = &s;
  }
  ASSERT_TRUE(debt && revenue);

  const auto t = series_table(r.m, x, *debt);
  EXPECT_EQ(t.def, debt);
  EXPECT_EQ(table_name_en(debt->name), "Debt Service");
  EXPECT_EQ(debt->cols[9].title, "DSCR");
  EXPECT_EQ(en(debt->cols[9].title), "");
  EXPECT_EQ(en(debt->cols[2].title), "Opening Debt");
  EXPECT_EQ(kind_name(debt->cols[9].kind), "f2");
  ASSERT_EQ(t.rows(), 4u);
  EXPECT_EQ(t.cells.size(), 4 * debt->cols.size());
  EXPECT_EQ(t.k[0], 0);
  EXPECT_EQ(t.cell(0, 0), "1");  // project year
  EXPECT_EQ(t.cell(0, 1), "—");  // no operating year yet
  EXPECT_EQ(t.cell(0, 9), "—");  // no debt service, no DSCR
  EXPECT_EQ(t.cell(0, 10), "—");
  EXPECT_EQ(t.k[1], 1);
  EXPECT_EQ(t.cell(1, 1), "1");
  EXPECT_EQ(t.cell(1, 9), "1.20");
  EXPECT_EQ(t.cell(1, 8), "100.0");

  // Money columns follow the display scale; years, ratios and energy do not.
  const auto scaled = series_table(r.m, x, *debt, 0.5);
  EXPECT_EQ(scaled.cell(1, 8), "50.0");
  EXPECT_EQ(scaled.cell(1, 9), "1.20");
  EXPECT_EQ(scaled.cell(3, 0), "4");
  const auto rev = series_table(r.m, x, *revenue, 0.5);
  // Energy keeps its size under the 0.5 scale; treated as money it would read 6,172.5.
  EXPECT_EQ(rev.cell(2, 4), "12,345.0");
  // The title begins with an ideographic space, which is part of the text and indents the item.
  EXPECT_EQ(revenue->cols[10].title, "\u3000其中：补贴收入");
}

// Money is an amount in 万元: years, counts and ratios never are, and a source means
// the same wherever it appears.
TEST(SeriesTable, MoneyColumnsAreAmounts) {
  std::map<std::string_view, bool> money_of;
  for (const auto& table_def : TABLE_DEFS)
    for (const auto& c : table_def.cols) {
      if (c.money) {
        EXPECT_TRUE(c.kind == ColumnKind::fixed1 || c.kind == ColumnKind::fixed4) << table_def.name << " " << c.source;
      }
      // emplace leaves an existing entry alone, so the first column with a source sets the flag
      // and later columns with that source are compared against it.
      const auto [it, fresh] = money_of.emplace(c.source, c.money);
      EXPECT_EQ(it->second, c.money) << c.source;
    }
  const std::pair<std::string_view, bool> spots[] = {
      {"yr", false}, {"k", false}, {"dscr", false}, {"covenant", false}, {"gen_plant", false}, {"h_storage", false},
      {"revenue", true}, {"principal", true}, {"bs_check", true}, {"cum_e", true},
  };
  // at throws for a source that no table uses, so renaming or dropping one of these columns fails
  // the test as well.
  for (const auto& [source, money] : spots) EXPECT_EQ(money_of.at(source), money) << source;
}

TEST(SeriesTable, EveryTableResolvesOnAFullSizedResult) {
  auto r = small_run(2, 3);
  const auto x = build_extra(r.m);
  for (const auto& table_def : TABLE_DEFS) {
    const auto t = series_table(r.m, x, table_def);
    EXPECT_EQ(t.rows(), 5u) << table_def.name;
    EXPECT_EQ(t.cells.size(), 5 * table_def.cols.size()) << table_def.name;
  }
}

// The equity cash-flow table walks from the profit to what the shareholders get: its
// columns add up to the net flow in every year, whoever pays for the cells, in a year
// whose cash a lock-up traps and in one the shareholders fund.
TEST(SeriesTable, EquityFlowColumnsAddUpToTheNetFlow) {
  using I = std::int64_t;
  // Option codes go in as 64-bit integers and quantities as doubles. The first, empty set runs the
  // model on its defaults.
  const engine::ParamSet runs[] = {
      {},
      {{"repl_funding", I{2}}},
      {{"repl_funding", I{1}}, {"dsra_months", 12.0}},
      {{"repay_method", I{2}}, {"lockup_dscr", 1.6}},
  };
  const TableDef* equity = nullptr;
  for (const auto& d : TABLE_DEFS)
    if (d.name == "资本金现金流") equity = &d;
  ASSERT_NE(equity, nullptr);
  for (const auto& o : runs) {
    // Here the real model computes the run; small_run's hand-set flows are not built to balance.
    const engine::ModelResult m = engine::compute(o);
    const auto x = build_extra(m);
    for (int i = 0; i < m.n; ++i) {
      double sum = 0;
      bool in = false;
      for (const auto& col : equity->cols) {
        // The order of the three checks sets the range: equity_cf is switched on before the
        // addition and so counts, while cf_equity ends the loop before being added to its own
        // parts.
        if (col.source == "equity_cf") in = true;
        if (col.source == "cf_equity") break;
        if (in) sum += resolve_value(m, x, col.source, i);
      }
      EXPECT_NEAR(sum, resolve_value(m, x, "cf_equity", i), 1e-6) << i;
      // The same net flow seen from the shareholders: distributions less later injections, less an
      // equal share of the equity in each construction year. An operating year with 50 distributed
      // and 8 injected must show 42.
      EXPECT_NEAR(resolve_value(m, x, "cf_equity", i) + resolve_value(m, x, "equity_injection", i) -
                      resolve_value(m, x, "distributions", i),
                  i < m.t ? -m.scalar("equity") / m.t : 0.0, 1e-6);
    }
  }
}

}  // namespace
}  // namespace tarvo::schema
