// The report builders on real model runs: the default PV project and the offshore
// wind scenario.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <string>

#include "engine/engine.hpp"
#include "schema/cards.hpp"
#include "schema/decision.hpp"
#include "schema/format.hpp"
#include "schema/lcoe.hpp"
#include "schema/lender.hpp"
#include "schema/tables.hpp"
#include "schema/wacc_pack.hpp"
#include "reports_fixture.hpp"

namespace tarvo::schema {
namespace {

using nlohmann::ordered_json;

const engine::ParamSet& scenario(std::string_view name) {
  // The result refers to the entry inside engine::SCENARIOS, so nothing is copied. An unknown name
  // throws instead of quietly running the default project.
  for (const auto& [n, overrides] : engine::SCENARIOS)
    if (n == name) return overrides;
  throw std::out_of_range(std::string(name));
}

// The set is taken by value, so the caller's parameters, such as those returned by GetParam(),
// stay unchanged.
engine::ParamSet with(engine::ParamSet p, std::string_view key, engine::Value v) {
  p.set(key, std::move(v));
  return p;
}

// One parameter of the suite. The name becomes part of the test name, where GoogleTest accepts
// only letters, digits and underscores.
struct Run {
  const char* name;
  engine::ParamSet overrides;
};

// GoogleTest finds this overload by argument lookup and prints the short name instead of the raw
// bytes of the struct.
void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }

class ReportsOnRuns : public ::testing::TestWithParam<Run> {
 protected:
  // GoogleTest builds a new fixture for each test, so each one computes its own model run and
  // cannot disturb another.
  engine::ModelResult m = engine::compute(GetParam().overrides);
};

// The scenario is looked up by its Chinese key, but the test gets an ASCII name.
INSTANTIATE_TEST_SUITE_P(
    DefaultAndOffshore, ReportsOnRuns,
    ::testing::Values(Run{"default", {}}, Run{"offshore", scenario("海上风电")}),
    [](const auto& info) { return std::string(info.param.name); });

// The decision template's electricity price is the user's: the guaranteed price of the
// first operating year, net of fees, discount and included taxes, with any subsidy.
TEST(DecisionPrice, IsTheFirstOperatingYearsGuaranteedPrice) {
  // The order of the steps matters: fees come off before the discount, (0.32 − 0.02 − 0.01) × 0.9
  // = 0.2610, while discounting first would give 0.2580. The subsidy is added on top. The case
  // with two construction years fails if the price is read from a fixed position instead of the
  // first operating year.
  const struct {
    const char* what;
    engine::ParamSet overrides;
    const char* shown;
  } cases[] = {
      {"defaults", {}, "0.4015"},
      {"a PPA tariff of 0.32", {{"benchmark_tariff", 0.32}}, "0.3200"},
      {"fees and a discount",
       {{"benchmark_tariff", 0.32}, {"grid_fee", 0.02}, {"ancillary_fee", 0.01}, {"guarantee_discount", 0.1}},
       "0.2610"},
      {"a subsidy", {{"benchmark_tariff", 0.32}, {"subsidy_price", 0.05}}, "0.3700"},
      // 0.4015 / (1 + 12 % VAT + 1 % sales tax)
      {"a tax-inclusive tariff", {{"tariff_incl_tax", std::int64_t{1}}}, "0.3553"},
      {"two construction years", {{"benchmark_tariff", 0.32}, {"construct_period", std::int64_t{2}}}, "0.3200"},
  };
  for (const auto& c : cases) {
    const auto d = build_decision(engine::compute(c.overrides));
    EXPECT_EQ(d.blocks[0][4].cells[1].t, c.shown) << c.what;
  }
}

TEST_P(ReportsOnRuns, EverySeriesTableHasNRowsAndEveryColumnResolves) {
  const auto extra = build_extra(m);
  // A new derived series must be counted here, and each one must cover the whole project life,
  // construction years included.
  ASSERT_EQ(extra.size(), 34u);
  for (const auto& [key, values] : extra) EXPECT_EQ(values.size(), static_cast<std::size_t>(m.n)) << key;
  for (const auto& table_def : TABLE_DEFS) {
    // Each column names its source by text, so a misspelt one shows up only when it is resolved;
    // trying every year also catches a series that is too short.
    for (const auto& col : table_def.cols)
      for (std::size_t i = 0; i < static_cast<std::size_t>(m.n); ++i)
        EXPECT_NO_THROW(resolve_value(m, extra, col.source, i)) << table_def.name << " " << col.source;
    const auto t = series_table(m, extra, table_def);
    ASSERT_EQ(t.rows(), static_cast<std::size_t>(m.n)) << table_def.name;
    // Cells are stored in one flat list, so its size is rows times columns.
    EXPECT_EQ(t.cells.size(), t.rows() * table_def.cols.size()) << table_def.name;
    for (int i = 0; i < m.n; ++i) {
      EXPECT_EQ(t.cell(i, 0), std::to_string(i + 1));
      // The first column counts project years from 1, the second operating years. With one
      // construction year, the second column reads \"—\", 1, 2 and so on.
      EXPECT_EQ(t.cell(i, 1), i < m.t ? std::string("—") : std::to_string(i + 1 - m.t));
    }
  }
  const auto cf = m.array("cf_project"), dep = m.array("dep");
  // The last entry of a running total must equal the plain sum of its series.
  EXPECT_NEAR(extra.at("cum_p").back(), std::accumulate(cf.begin(), cf.end(), 0.0), 1e-6);
  EXPECT_NEAR(extra.at("cum_dep").back(), std::accumulate(dep.begin(), dep.end(), 0.0), 1e-6);
  // The funding and cash-flow tables spread the construction outlays evenly.
  const double capex_idc = m.p.num("fixed_asset_capex") + m.p.num("idc");
  // Outlays are negative. The sum of capex and capitalised interest is split equally over the
  // construction years, and working capital falls entirely in the last of them.
  for (int i = 0; i < m.t; ++i) EXPECT_NEAR(extra.at("_capex")[i], -capex_idc / m.t, 1e-9);
  EXPECT_DOUBLE_EQ(extra.at("_wc")[m.t - 1], -m.p.num("working_capital"));
}

// The covenant column judges each year as the metrics count them, a ratio sized to the
// level itself included.
TEST(CovenantColumn, AgreesWithTheCovenantCounts) {
  // The loan is sized to the target ratio, so the ten tenor years are judged alike and the counts
  // are either 0 or 10. A ratio equal to a level passes: target 1.55 with default level 1.55 gives
  // no default, yet 10 locked years because it is below 1.7.
  const struct {
    double target, lockup, in_default;
    double locked, defaulted;  // years of the 10-year tenor
  } cases[] = {{1.7, 1.7, 1.7, 0, 0}, {1.8, 1.8, 1.0, 0, 0}, {1.6, 1.7, 1.0, 10, 0},
               {1.6, 1.7, 1.65, 10, 10}, {1.55, 1.7, 1.55, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.lockup) + " " + std::to_string(c.in_default));
    const engine::ModelResult m = engine::compute({{"repay_method", std::int64_t{3}}, {"debt_sizing", std::int64_t{2}},
                                                   {"target_dscr", c.target}, {"lockup_dscr", c.lockup},
                                                   {"default_dscr", c.in_default}});
    const auto flags = covenant_flags(m);
    double locked = 0, defaulted = 0;
    // A flag of 2 means default and also counts as locked, hence the >= in the first sum. Each
    // comparison adds 0 or 1.
    for (double f : flags) locked += f >= 1.0, defaulted += f == 2.0;
    EXPECT_EQ(locked, c.locked);
    EXPECT_EQ(defaulted, c.defaulted);
    // The table column and the metrics are worked out separately, so both are held to the same
    // expected counts.
    EXPECT_EQ(locked, m.metrics.get("lockup_years"));
    EXPECT_EQ(defaulted, m.metrics.get("default_years"));
  }
}

// The funding table's sources add up to the sources and uses, whatever the loan's
// terms: the capitalised interest is inside them, shown as a line of its own.
TEST(FundingTable, SourcesAddUpToTheSourcesAndUses) {
  const struct {
    const char* what;
    engine::ParamSet overrides;
  } cases[] = {
      {"defaults", {}},
      {"offshore wind", scenario("海上风电")},
      {"200 MW, two construction years", {{"cap_dc_mw", 200.0}, {"cap_ac_mw", 160.0}, {"construct_period", std::int64_t{2}}}},
      {"no debt", {{"debt_ratio", 0.0}}},
      {"90 % debt at 8 %", {{"debt_ratio", 0.9}, {"debt_rate", 0.08}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::ModelResult m = engine::compute(c.overrides);
    const auto extra = build_extra(m);
    const SourcesUses su = sources_uses(m);
    const auto funds = extra.at("fund_total"), idc = extra.at("_idc");
    // The tolerance grows with the project, since one fixed amount would not suit both the default
    // plant and an offshore wind farm.
    const double scale = std::abs(su.total_uses);
    EXPECT_NEAR(std::accumulate(funds.begin(), funds.end(), 0.0), su.total_sources, 1e-9 * scale);
    EXPECT_NEAR(std::accumulate(funds.begin(), funds.end(), 0.0), su.total_uses, 1e-9 * scale);
    // Interest is checked on its own line only; adding it to the funds above would count it twice.
    EXPECT_NEAR(std::accumulate(idc.begin(), idc.end(), 0.0), m.p.num("idc"), 1e-9 * scale);
  }
}

TEST_P(ReportsOnRuns, DecisionSubtotalsAddUpAndTheBalancingRowClosesTheBlock) {
  const auto d = build_decision(m);
  const double total = m.p.num("total_investment");
  // Indexed by section number. Section 1 holds no part of the investment total, so only sections 2
  // to 4 are checked.
  double sec[5] = {0, 0, 0, 0, 0};
  std::vector<std::string> subs;
  std::size_t others = 0;
  for (const auto& block : d.blocks)
    for (const auto& row : block) {
      if (row.kind == DecisionRowKind::item) sec[row.sec] += row.cells[3].amount.value();
      if (row.kind == DecisionRowKind::subtotal)
        for (const auto& c : row.cells)
          if (!c.sub.empty()) subs.push_back(c.sub);
      for (const auto& c : row.cells)
        if (c.t.find("其他 Others") != std::string::npos) ++others;
    }
  EXPECT_EQ(subs, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
  // Exactly one \"Others\" cell may appear in the whole template.
  EXPECT_EQ(others, 1u);
  // The three sections must rebuild the total investment with nothing left over or counted twice.
  EXPECT_NEAR(sec[2] + sec[3] + sec[4], total, 1e-6);
  EXPECT_NEAR(sec[2], m.p.num("idc") + m.p.num("owner_mgmt_fee") + m.p.num("working_capital"), 1e-9);
  EXPECT_NEAR(sec[3], m.p.num("predev"), 1e-9);
  const auto& b4 = d.blocks[3];
  EXPECT_EQ(b4.back().kind, DecisionRowKind::balance);
  // The balancing row shows what remains after the subtotals, so it must print 0.0.
  EXPECT_EQ(b4.back().cells[2].t, "0.0");
  // Each section's subtotal text is the sum of its item amounts.
  for (int s = 2; s <= 4; ++s) {
    // Section s sits in block s − 1, and its subtotal is the row before the last. The printed text
    // is compared with the sum of the unrounded amounts.
    const auto& block = d.blocks[s - 1];
    const auto& subtotal = block[block.size() - 2];
    ASSERT_EQ(subtotal.kind, DecisionRowKind::subtotal);
    EXPECT_EQ(subtotal.cells[3].t, group_fixed(sec[s], 1)) << s;
  }
  const bool wind = m.p.text("gen_type") == "wind";
  std::string text;
  for (const auto& block : d.blocks)
    for (const auto& row : block)
      for (const auto& c : row.cells) text += c.t + " ";
  // A wind project must not mention PV modules, nor a PV project wind turbines, while its own
  // equipment must appear.
  EXPECT_EQ(text.find(wind ? "光伏组件" : "风电机组"), std::string::npos);
  EXPECT_NE(text.find(wind ? "风电机组" : "光伏组件"), std::string::npos);
}

// One LCOE: the table's total is the card's metric, the local levy shown as a part of
// its own, with a levy by share of revenue, a fixed levy and none.
TEST_P(ReportsOnRuns, LcoeTableTotalIsTheLcoeMetric) {
  // Each case is laid over the parameters of the current run, so every levy variant is tried on
  // both projects.
  const struct {
    const char* what;
    std::vector<std::pair<const char*, engine::Value>> set;
    bool levy;
  } cases[] = {
      {"the default levy of 1 % of revenue", {}, true},
      {"a fixed levy", {{"local_levy_mode", std::int64_t{1}}, {"local_levy_amount", 150.0}}, true},
      {"no levy", {{"local_levy_rate", 0.0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::ParamSet overrides = GetParam().overrides;
    for (const auto& [k, v] : c.set) overrides.set(k, v);
    const auto run = engine::compute(overrides);
    const double rate = run.p.num("discount_rate");
    const auto levy = run.array("local_levy");
    double pv_levy = 0.0;
    // The test discounts the levy by itself: exponent 0 in the first operating year, 1 in the
    // next, the same base year the table uses.
    for (int i = run.t; i < run.n; ++i) pv_levy += levy[i] / std::pow(1.0 + rate, i - run.t);
    // Confirms that the case really produces a levy, or none; otherwise the comparisons below
    // could pass with zero on both sides.
    EXPECT_EQ(pv_levy > 0.0, c.levy);
    const auto parts = lcoe_parts(run, rate);
    EXPECT_NEAR(parts.pv_levy, pv_levy, 1e-9);
    EXPECT_NEAR(parts.lcoe, run.metrics.get("lcoe"), 1e-12);
    const auto table = build_lcoe(run);
    EXPECT_EQ(table.rows[2].cells[1], group_fixed(pv_levy, 1));
    EXPECT_EQ(table.rows[7].cells[1], group_fixed(run.metrics.get("lcoe"), 4));
    EXPECT_EQ(table.rows[0].cells[1], group_fixed(run.p.num("total_investment"), 1));
  }
}

TEST_P(ReportsOnRuns, WaccPackSelectedCurrencyIsTheRunsDiscountRate) {
  for (const char* ccy : {"CNY", "USD", "LOCAL"}) {
    const auto run = engine::compute(with(GetParam().overrides, "wacc_ccy", std::string(ccy)));
    // No market data is passed: the figures checked below must come from the run alone.
    const auto pack = build_wacc_pack(run, ordered_json());
    const std::string expected = group_fixed(run.metrics.get("wacc_capm") * 100.0, 4);
    const auto& steps = pack.sections[0];
    EXPECT_EQ(steps.rows[16].cells[1], expected) << ccy;
    // The comparison rounds to two decimals while the steps and the footer keep four, so the text
    // is formatted again from the metric rather than cut short.
    EXPECT_EQ(pack.sections[1].rows[5].cells[1], group_fixed(run.metrics.get("wacc_capm") * 100.0, 2) + "%")
        << ccy;
    EXPECT_NE(pack.sections[1].footer.find("所选币种 WACC = " + expected + "%"),
              std::string::npos)
        << ccy;
    // The inputs shown must be those the run holds for the selected currency, not the ones of a
    // default currency.
    EXPECT_EQ(steps.rows[8].cells[1], group_fixed(run.p.num("risk_free_rate") * 100.0, 4)) << ccy;
    EXPECT_EQ(steps.rows[14].cells[1], group_fixed(run.p.num("wacc_rd") * 100.0, 4)) << ccy;
  }
}

TEST_P(ReportsOnRuns, EveryCardHasAValue) {
  for (const auto& card : CARD_DEFS) {
    const double v = card_value(m, card.key);
    EXPECT_TRUE(std::isfinite(v)) << card.key;
    // A dash is the text for a missing value, so a card showing one has no figure to display.
    EXPECT_NE(fmt_card(v, card.kind), "—") << card.key;
  }
  // Cards draw on different places: a metric divided by 1000 to get from kW to W, a scalar of the
  // run, an input parameter, or a metric as it is.
  EXPECT_DOUBLE_EQ(card_value(m, "unit_cost_w"), m.metrics.get("unit_cost") / 1000.0);
  EXPECT_DOUBLE_EQ(card_value(m, "equity_total"), m.scalar("equity"));
  EXPECT_DOUBLE_EQ(card_value(m, "storage_invest"), m.p.num("storage_invest"));
  EXPECT_DOUBLE_EQ(card_value(m, "project_irr"), m.metrics.get("project_irr"));
}

TEST(ReportsOnDefaultRun, DecisionFiguresOfTheDefaultProject) {
  const auto m = engine::compute();
  const auto d = build_decision(m);
  EXPECT_DOUBLE_EQ(d.dc_mw, 125.0);
  EXPECT_DOUBLE_EQ(d.storage_mwh, 60.0);  // 100 MW AC × 15 % × 4 h
  // AC capacity comes first, then DC: 100 MW against 125 MW.
  EXPECT_EQ(d.blocks[0][4].cells[0].t, "100 / 125");
  EXPECT_EQ(d.blocks[0][4].cells[2].t, "1,542");
  EXPECT_EQ(d.blocks[0][4].cells[3].t, "15% / 4h");
  EXPECT_EQ(d.blocks[0][6].cells[0].t, group_fixed(m.p.num("total_investment"), 1));
}

}  // namespace
}  // namespace tarvo::schema
