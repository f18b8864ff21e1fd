// Golden runs per technology: the default PV case and the offshore wind scenario,
// member by member. The metric figures are the reference run's, cross-checked against
// an independent recomputation from the cash-flow arrays when they were pinned.
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// The metric's name travels with its figure so that expect_metrics can check the order as well as
// the value.
struct Pinned {
  const char* metric;
  double value;
};

// The list must name every metric in the order of Metrics::names(), so adding, removing or moving
// a metric means editing each pinned list. The size check comes first because the loop indexes
// names() without a bound; on a mismatch it leaves this helper only, and the calling test goes on.
void expect_metrics(const ModelResult& r, std::initializer_list<Pinned> pinned) {
  ASSERT_EQ(pinned.size(), Metrics::names().size());
  std::size_t i = 0;
  for (const auto& p : pinned) {
    EXPECT_EQ(Metrics::names()[i++], p.metric);
    // NaN is near nothing, not even itself, so it needs its own branch. The tolerance below is
    // relative, which makes it zero for a pinned 0: the lockup and default years must match
    // exactly.
    if (std::isnan(p.value))
      EXPECT_TRUE(std::isnan(r.metrics.get(p.metric))) << p.metric;
    else
      EXPECT_NEAR(r.metrics.get(p.metric), p.value, std::fabs(p.value) * 1e-9) << p.metric;
  }
}

// The 26 columns are one construction year and 25 operating years. The parameter count is pinned
// too, so a new parameter fails here until the number is updated.
TEST(Golden, DefaultPv) {
  ModelResult r = run();
  EXPECT_EQ(r.n, 26);
  EXPECT_EQ(r.p.size(), 221u);
  expect_metrics(r, {
                        {"project_irr", 0.13295971641620938},
                        {"mirr_project", 0.11989306207876282},
                        {"mirr_equity", 0.1385740473349606},
                        {"equity_irr", 0.1830957146853128},
                        {"project_irr_pretax", 0.13562411005013922},
                        {"project_npv", 5520.723173478056},
                        {"equity_npv", 9748.844958347172},
                        {"project_payback", 7.858589723817927},
                        {"equity_payback", 7.913817935248797},
                        {"min_dscr", 1.4930461736639018},
                        {"avg_dscr", 1.5281716209009992},
                        {"min_icr", 2.280896076478223},
                        {"avg_icr", 4.55766140989429},
                        {"lcoe", 0.28583642262249753},
                        {"wacc_capm", 0.11458215000000001},
                        {"avg_roe", 0.23304384183431753},
                        {"peak_debt_ratio", 0.7},
                        {"unit_cost", 3499.9363616000005},
                        {"total_revenue", 179218.51860000004},
                        {"total_opex", 13124.761356},
                        // An annuity's last year has the least cover, as its DSCR.
                        {"min_llcr", 1.4930461736638916},
                        {"min_plcr", 2.424750810259478},
                        {"sculpt_dscr", NAN},
                        {"debt_sized", 30449.443164},
                        {"lockup_years", 0},
                        {"default_years", 0},
                    });
}

// Two construction years shift everything by one column against the default case: operation starts
// in column 2, and operating year k sits in column k + 1.
TEST(Golden, OffshoreWind) {
  ModelResult r = run(scenario("海上风电"));
  EXPECT_EQ(r.t, 2);
  EXPECT_EQ(r.a, 25);
  EXPECT_EQ(r.n, 27);
  EXPECT_EQ(r.last, 26);
  EXPECT_TRUE(r.is_constr[0] && r.is_constr[1] && !r.is_constr[2]);
  // k is 0 during construction and counts operating years from 1.
  EXPECT_EQ(r.k[1], 0);
  EXPECT_EQ(r.k[2], 1);
  EXPECT_EQ(r.k[26], 25);
  EXPECT_EQ(r.p.integer("plant_type"), 2);
  EXPECT_EQ(r.p.text("gen_type"), "wind");

  struct Param {
    const char* key;
    double value;
  };
  // idc is 42458.96 × 0.7 × 0.07 = 2080.48904: even draws over two years carry interest for one
  // year on average. Adding it to the capex gives dep_base, and 250 of working capital on top
  // gives total_investment.
  const Param params[] = {
      {"op_hours_y1", 3340.0},
      {"idc", 2080.48904},
      {"dep_base", 44539.44904},
      {"total_investment", 44789.44904},
  };
  for (const auto& p : params) EXPECT_NEAR(r.p.num(p.key), p.value, 1e-8) << p.key;
  // The debt is 70% of dep_base, 0.7 × 44539.44904. Working capital has its own loan of 175, so
  // equity pays 30% of dep_base plus the remaining 75.
  EXPECT_NEAR(r.scalar("debt"), 31177.614328, 1e-8);
  EXPECT_NEAR(r.scalar("equity"), 13436.834712, 1e-8);
  EXPECT_DOUBLE_EQ(at(r, "draw", 0), r.scalar("debt") / 2);
  EXPECT_EQ(at(r, "wc_draw", 1), 175.0);
  EXPECT_EQ(at(r, "interest", 1), 0.0);
  EXPECT_NEAR(at(r, "gen_guar", 2), 39125.0, 1e-9);
  EXPECT_NEAR(at(r, "revenue", 2), 16551.8375, 1e-9);
  EXPECT_NEAR(at(r, "opex", 2), 44789.44904 * 0.012, 1e-9);
  EXPECT_NEAR(at(r, "dep", 2), 44539.44904 * 0.0475, 1e-9);
  EXPECT_NEAR(at(r, "cf_project", 0), -(42458.96 + 2080.48904) / 2, 1e-9);
  // The fixed investment is split evenly over the two years, but the 250 of working capital falls
  // wholly in the last construction year.
  EXPECT_NEAR(at(r, "cf_project", 1), -(42458.96 + 2080.48904) / 2 - 250, 1e-9);
  // Equity goes in by equal halves, its 75 of working capital included, unlike the project flow
  // above.
  EXPECT_NEAR(at(r, "cf_equity", 1), -13436.834712 / 2, 1e-8);
  // These columns are operating years 4, 9, 13, 17 and 21.
  for (int i : {5, 10, 14, 18, 22}) EXPECT_EQ(at(r, "repl_cf", i), -3000.0) << i;
  // The sea-area fee is switched on; its flat amount is 0 by default.
  ModelResult fee = run([] {
    // The scenario is copied and changed for a separate run, so r keeps the figures pinned below.
    ParamSet o = scenario("海上风电");
    o.set("om_cost_mode", std::int64_t{0});
    o.set("sea_area_fee", 120.0);
    return o;
  }());
  EXPECT_EQ(at(fee, "sea_fee", 2), 120.0);
  EXPECT_EQ(at(fee, "sea_fee", 1), 0.0);

  // total_opex equals the equity figure above because 25 years at 1.2% of the total investment
  // come to the same 30% that equity funds; the match is arithmetic, not a copied number.
  expect_metrics(r, {
                        {"project_irr", 0.2924311745760679},
                        {"mirr_project", 0.15427305367954003},
                        {"mirr_equity", 0.19514649145580232},
                        {"equity_irr", 0.5955618407358751},
                        {"project_irr_pretax", 0.2940689684346506},
                        {"project_npv", 63021.43540624538},
                        {"equity_npv", 65491.33425996278},
                        {"project_payback", 4.847493381980751},
                        {"equity_payback", 3.2449139908081435},
                        {"min_dscr", 3.2877142058746296},
                        {"avg_dscr", 3.3578513610189225},
                        {"min_icr", 6.2926201576377565},
                        {"avg_icr", 13.8594485944817},
                        {"lcoe", 0.13551448121666715},
                        {"wacc_capm", 0.11458215000000001},
                        {"avg_roe", 0.7158460177537924},
                        {"peak_debt_ratio", 0.7},
                        {"unit_cost", 3583.155923200001},
                        {"total_revenue", 392683.4615},
                        {"total_opex", 13436.834712000005},
                        {"min_llcr", 3.2877142058746047},
                        {"min_plcr", 5.293359789983189},
                        {"sculpt_dscr", NAN},
                        {"debt_sized", 31177.614328},
                        {"lockup_years", 0},
                        {"default_years", 0},
                    });
}

// Only finiteness is asked: a scenario whose flows have no IRR gives NaN and fails here under its
// name, while a wrong but finite figure passes.
TEST(Golden, EveryScenarioRuns) {
  for (const auto& [name, o] : SCENARIOS) {
    ModelResult r = run(o);
    EXPECT_TRUE(std::isfinite(r.metrics.get("project_irr"))) << name;
    EXPECT_TRUE(std::isfinite(r.metrics.get("lcoe"))) << name;
  }
}

}  // namespace
}  // namespace tarvo::engine::test
