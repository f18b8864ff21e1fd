// Replacements, project and equity cash flows, the statements and the metrics.
#include "engine/finance.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Runs the model, mostly on its defaults with one or two inputs changed, and checks the yearly
// lines and the metrics drawn from them. Index 0 is the construction year, op(r, k) gives the
// index of operating year k, and r.last is the final year. Expected values are either fixed
// figures for the default plant or are rebuilt from other lines of the same run, so a changed
// default breaks the first kind while the second follows it.
TEST(CashFlow, DefaultReplacements) {
  ModelResult r = run();
  for (int k = 1; k <= 25; ++k) {
    const bool replaced = k == 4 || k == 9 || k == 13 || k == 17 || k == 21;
    EXPECT_NEAR(at(r, "repl_cf", op(r, k)), replaced ? -3000.0 : 0.0, 1e-9) << k;
  }
  EXPECT_NEAR(r.p.num("stor_replace_pv"), 4588.165, 1e-3);
  EXPECT_NEAR(r.p.num("storage_invest"), 7675.165, 1e-3);
}

// The interval is usable hours over 1400, and replacement j falls in the rounded year of j times
// the interval. Ties go to the even year, so 12.5 gives 12 and 17.5 gives 18; rounding halves up
// would move the first replacement of the 2.5 case to year 3.
TEST(CashFlow, ReplacementRounding) {
  struct Case {
    double usable_hours;  // storage_hours stays 1400
    std::vector<int> years;  // operating years with one replacement each, in order
  };
  const Case cases[] = {
      // interval 0.4: j = 1 rounds to year 0 (dropped), 2 -> round(0.8) = 1, 3 -> round(1.2) = 1 ...
      {560.0, {}},
      // interval 2.5: round(2.5) = 2, round(5) = 5, round(7.5) = 8, round(10) = 10, ...
      {3500.0, {2, 5, 8, 10, 12, 15, 18, 20, 22, 25}},
      // interval 25: exactly one replacement, in the final year.
      {35000.0, {25}},
  };
  for (const auto& c : cases) {
    ModelResult r = run({{"storage_usable_hours", c.usable_hours}});
    if (c.years.empty()) {
      // 0.4 years: 62 replacements, none in year 0; several share a year.
      EXPECT_EQ(at(r, "repl_cf", 0), 0.0);
      double total = 0;
      // The count of 62 is the whole part of 25 / 0.4 = 62.5. The 63rd would fall at 25.2, past
      // the end of operation, and is left out although it rounds to 25.
      for (int i = 0; i < r.n; ++i) total += at(r, "repl_cf", i);
      // j = 1 (round 0.4 = 0) is dropped, j = 2..62 land in years 1..25.
      EXPECT_NEAR(total, -3000.0 * 61, 1e-6);
      EXPECT_NEAR(at(r, "repl_cf", op(r, 1)), -3000.0 * 2, 1e-9);  // j = 2 (0.8), 3 (1.2)
      continue;
    }
    for (int k = 1; k <= 25; ++k) {
      const bool hit = std::find(c.years.begin(), c.years.end(), k) != c.years.end();
      EXPECT_NEAR(at(r, "repl_cf", op(r, k)), hit ? -3000.0 : 0.0, 1e-9) << c.usable_hours << " " << k;
    }
  }
}

TEST(CashFlow, AbsurdlyShortCellLifeStillEnds) {
  // 1e-9 years per set of cells: billions of replacements, counted per year, not looped.
  ModelResult r = run({{"storage_usable_hours", 1.4e-6}});
  double total = 0;
  for (int i = 0; i < r.n; ++i) total += at(r, "repl_cf", i);
  // 25 / 1e-9 is 2.5e10 replacements, less the 0.5e9 that fall in the first half year and round to
  // year 0, which leaves 2.45e10. The tolerance of two allows for the ties at the edges.
  EXPECT_NEAR(total / -3000.0, 25.0 / 1e-9 - 0.5e9, 2.0);
  EXPECT_TRUE(std::isfinite(r.metrics.get("project_npv")));
}

TEST(CashFlow, DefaultProjectAndEquityFlows) {
  ModelResult r = run();
  // Investment of 43499.20452 plus 250 of working capital makes an outlay of 43749.20452. The
  // equity figure below is 30 % of that sum.
  EXPECT_NEAR(at(r, "cf_project", 0), -(42458.96 + 1040.24452) - 250, 1e-9);
  EXPECT_NEAR(at(r, "cf_equity", 0), -13124.761356, 1e-6);
  EXPECT_DOUBLE_EQ(at(r, "equity_cf", 0), -r.scalar("equity"));
  EXPECT_EQ(at(r, "equity_cf", 1), 0.0);
  const int i = r.last;
  EXPECT_NEAR(at(r, "cf_project", i),
              at(r, "ebit", i) - at(r, "tax_unlev", i) + at(r, "dep", i) + at(r, "amort", i) +
                  at(r, "vat_cash_net", i) + at(r, "repl_cf", i) + 250 + r.scalar("salvage_value"),
              1e-9);
  // The 175 is 0.7 × 250, so of the working capital recovered at the end only 75 stays with
  // equity, the same 30 % share it put in at year 0.
  EXPECT_NEAR(at(r, "cf_equity", i),
              at(r, "ni", i) - at(r, "withholding", i) + at(r, "dep", i) + at(r, "amort", i) -
                  at(r, "principal", i) - 175.0 - at(r, "dsra_fund", i) + at(r, "dsra_rel", i) +
                  at(r, "vat_cash_net", i) + at(r, "repl_cf", i) + 250 + r.scalar("salvage_value"),
              1e-9);
  for (int k = 1; k <= 25; ++k) {
    const int j = op(r, k);
    // Losses pay no tax, and the rate is 0 for the first ten operating years and 0.1 after them.
    EXPECT_DOUBLE_EQ(at(r, "tax_unlev", j), std::max(at(r, "ebit", j), 0.0) * (k <= 10 ? 0.0 : 0.1));
    // Cover is measured on the levered tax line, not tax_unlev, and leaves out replacements and
    // VAT cash.
    EXPECT_DOUBLE_EQ(at(r, "cfads", j), at(r, "ebitda", j) - at(r, "tax", j) - at(r, "withholding", j));
  }
}

TEST(CashFlow, DefaultStatements) {
  ModelResult r = run();
  for (int i = 0; i < r.n; ++i) {
    EXPECT_NEAR(at(r, "cash_cf_check", i), 0.0, 1e-6) << i;
    EXPECT_NEAR(at(r, "bs_check", i), 0.0, 1e-6) << i;
  }
  EXPECT_EQ(at(r, "wc", 0), 250.0);
  EXPECT_EQ(at(r, "wc", r.last), 0.0);
  EXPECT_EQ(at(r, "nbv_bs", r.last), 0.0);
  EXPECT_NEAR(at(r, "cip", 0), 42458.96 + 1040.24452, 1e-9);
  EXPECT_NEAR(at(r, "debt_bal", 0), r.scalar("debt"), 1e-9);
  EXPECT_NEAR(at(r, "equity_bal", 0), r.scalar("equity"), 1e-9);
  // Everything is paid out in the end: the shareholders' funds are what is left on the
  // books, the VAT credit nobody reclaimed.
  EXPECT_NEAR(at(r, "equity_bal", r.last) + at(r, "reserve_cum", r.last) + at(r, "re", r.last),
              at(r, "vat_asset", r.last), 1e-6);
}

TEST(CashFlow, UnamortisedOtherAssetsLeaveAgainstTheCapitalSunkInThem) {
  ModelResult base = run({{"other_asset_base", 100.0}, {"other_asset_life", std::int64_t{30}}});
  ModelResult paid_off = run({{"other_asset_base", 100.0}, {"other_asset_life", std::int64_t{25}}});
  for (const ModelResult* r : {&base, &paid_off}) {
    EXPECT_EQ(at(*r, "amort_bs", r->last), 0.0);
    for (int i = 0; i <= r->last; ++i) EXPECT_NEAR(at(*r, "bs_check", i), 0.0, 1e-6) << i;
  }
  const ModelResult& r = base;
  EXPECT_NEAR(at(r, "amort_bs", op(r, 1)), 100 - 100.0 / 30, 1e-9);
  EXPECT_NEAR(at(r, "amort_bs", op(r, 2)), 100 - 200.0 / 30, 1e-9);
  EXPECT_NEAR(at(r, "amort", r.last), 100.0 / 30, 1e-9);
  // The five years' worth the operation did not reach come off the paid-in capital.
  const double capital_back = at(r, "distributions", r.last) - at(r, "equity_injection", r.last) -
                              (at(r, "re", r.last - 1) + at(r, "distributable", r.last) - at(r, "re", r.last));
  EXPECT_NEAR(at(r, "equity_bal", r.last - 1) - at(r, "equity_bal", r.last) - capital_back, 100.0 * 5 / 30, 1e-6);
}

TEST(CashFlow, CapmDiscountRate) {
  ModelResult r = run();
  // Levering the 0.55 of the debt-free case at 70 % debt and 10 % tax gives 0.55 × (1 + 0.9 × 0.7
  // / 0.3) = 1.705.
  EXPECT_NEAR(r.scalar("beta_l"), 1.705, 1e-12);
  EXPECT_NEAR(r.scalar("cost_equity"), 0.1730115, 1e-12);
  EXPECT_NEAR(r.scalar("wacc_capm"), 0.11458215, 1e-12);
}

// Most comparisons are exact because the metrics must come from the same functions applied to the
// same arrays; a tolerance would hide a metric fed from another series.
TEST(Metrics, DefaultRunAgainstTheFunctions) {
  ModelResult r = run();
  const double d = r.p.num("discount_rate");
  auto cp = r.array("cf_project"), ce = r.array("cf_equity");
  const Metrics& m = r.metrics;
  EXPECT_EQ(m.get("project_irr"), irr(cp));
  EXPECT_EQ(m.get("equity_irr"), irr(ce));
  EXPECT_EQ(m.get("mirr_project"), mirr(cp, d, d));
  EXPECT_EQ(m.get("mirr_equity"), mirr(ce, d, d));
  EXPECT_EQ(m.get("project_npv"), npv(d, cp));
  EXPECT_EQ(m.get("equity_npv"), npv(d, ce));
  EXPECT_EQ(m.get("project_payback"), payback(cp));
  EXPECT_EQ(m.get("equity_payback"), payback(ce));
  // The pre-tax series is the project flow with the unlevered tax added back, year by year, on a
  // copy.
  std::vector<double> pretax(cp.begin(), cp.end());
  for (int i = 0; i < r.n; ++i) pretax[i] += at(r, "tax_unlev", i);
  EXPECT_EQ(m.get("project_irr_pretax"), irr(pretax));
  // Payback counts from the start of construction: recovered in the 8th project year.
  EXPECT_GT(m.get("project_payback"), 7.0);
  EXPECT_LT(m.get("project_payback"), 8.0);
  EXPECT_EQ(m.get("wacc_capm"), r.scalar("wacc_capm"));
  // The cost includes the 250 of working capital: 43749.20452 × 10000 / 125000 is about 3499.94.
  EXPECT_NEAR(m.get("unit_cost"), 43749.20452 * 10000 / 125000, 1e-9);
  double revenue = 0, opex = 0;
  for (int i = 0; i < r.n; ++i) revenue += at(r, "revenue", i), opex += at(r, "opex", i);
  EXPECT_DOUBLE_EQ(m.get("total_revenue"), revenue);
  EXPECT_DOUBLE_EQ(m.get("total_opex"), opex);
  EXPECT_NEAR(m.get("total_opex"), 25 * 524.99045424, 1e-6);
  EXPECT_NEAR(m.get("peak_debt_ratio"), 0.7, 1e-12);  // at the end of construction
}

TEST(Metrics, CoverRatiosOverTheTenor) {
  ModelResult r = run();
  double min = INFINITY, sum = 0;
  for (int k = 1; k <= 10; ++k) {
    double v = at(r, "cfads", op(r, k)) / at(r, "debt_service", op(r, k));
    min = std::min(min, v);
    sum += v;
  }
  EXPECT_DOUBLE_EQ(r.metrics.get("min_dscr"), min);
  EXPECT_NEAR(r.metrics.get("avg_dscr"), sum / 10, 1e-12);
  // A tenor as long as the operation covers every operating year.
  ModelResult longer = run({{"debt_tenor", std::int64_t{25}}});
  sum = 0;
  for (int k = 1; k <= 25; ++k) sum += at(longer, "cfads", op(longer, k)) / at(longer, "debt_service", op(longer, k));
  EXPECT_NEAR(longer.metrics.get("avg_dscr"), sum / 25, 1e-12);
}

TEST(Metrics, NoDebt) {
  // No year services debt, so there is no DSCR at all.
  ModelResult r = run({{"debt_ratio", 0.0}});
  EXPECT_TRUE(std::isnan(r.metrics.get("min_dscr")));
  EXPECT_TRUE(std::isnan(r.metrics.get("avg_dscr")));
  EXPECT_TRUE(std::isnan(r.metrics.get("min_icr")));
  EXPECT_TRUE(std::isnan(r.metrics.get("avg_icr")));
  EXPECT_EQ(r.scalar("beta_l"), 0.55);
}

TEST(Metrics, YearsWithoutDebtServiceHaveNoDscr) {
  // Heavy insurance in the last five years leaves their CFADS negative; the sculpted
  // loan is repaid before them, so they service nothing (once a minimum DSCR of -inf).
  const ParamSet o{{"om_cost_mode", std::int64_t{0}}, {"ins_rate5", 0.15}, {"repay_method", std::int64_t{3}},
                   {"debt_tenor", std::int64_t{25}}, {"debt_ratio", 0.2}, {"target_dscr", 1.3}};
  for (std::int64_t sizing : {1, 2}) {
    SCOPED_TRACE("debt_sizing " + std::to_string(sizing));
    ParamSet p = o;
    p.set("debt_sizing", sizing);
    ModelResult r = run(p);
    double min = INFINITY, sum = 0;
    int serviced = 0, unserviced = 0;
    for (int k = 1; k <= 25; ++k) {
      const double ds = at(r, "debt_service", op(r, k));
      if (ds == 0.0) {
        ++unserviced;
        continue;
      }
      const double v = at(r, "cfads", op(r, k)) / ds;
      min = std::min(min, v);
      sum += v;
      ++serviced;
    }
    ASSERT_GT(unserviced, 0);
    ASSERT_GT(serviced, 0);
    EXPECT_EQ(r.metrics.get("min_dscr"), min);
    EXPECT_NEAR(r.metrics.get("avg_dscr"), sum / serviced, 1e-12);
    EXPECT_TRUE(std::isfinite(r.metrics.get("avg_dscr")));
    EXPECT_EQ(r.metrics.get("default_years"), 0.0);
  }
}

TEST(Metrics, CovenantYearsAllowForRounding) {
  struct Case {
    double target, lockup;
    double lockup_years;  // of the 10 repayment years
  };
  // A loan sculpted and sized to the lock-up level itself meets it, though rounding
  // leaves some years a few ulps below; a level truly above the ratio is breached.
  const Case cases[] = {
      {1.55, 1.55, 0}, {1.65, 1.65, 0}, {1.7, 1.7, 0}, {1.8, 1.8, 0}, {2.1, 2.1, 0},
      {1.6, 1.6 * (1 + 1e-8), 10}, {1.6, 1.7, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target) + ", level " + std::to_string(c.lockup));
    ModelResult r = run({{"repay_method", std::int64_t{3}}, {"debt_sizing", std::int64_t{2}},
                         {"target_dscr", c.target}, {"lockup_dscr", c.lockup}, {"default_dscr", c.lockup}});
    EXPECT_NEAR(r.metrics.get("min_dscr"), c.target, 1e-12);
    EXPECT_EQ(r.metrics.get("lockup_years"), c.lockup_years);
    EXPECT_EQ(r.metrics.get("default_years"), c.lockup_years);
  }
}

TEST(Metrics, IrrOfAnOverflowedRunIsUndefined) {
  // Refusing such an investment outright would be as sound as running it; a rate of
  // 1,000 % (the search's bound) would not.
  ModelResult r;
  try {
    r = run({{"epc_price_station", 1e308}});
  } catch (const InvalidInput& e) {
    EXPECT_EQ(e.key, "epc_price_station");
    return;
  }
  for (const char* key : {"project_irr", "equity_irr", "project_irr_pretax", "mirr_project", "mirr_equity"})
    EXPECT_TRUE(std::isnan(r.metrics.get(key))) << key;
}

TEST(Metrics, Lcoe) {
  ModelResult r = run();
  const double d = r.p.num("discount_rate");
  double pv_fixed = 0, pv_shield = 0, pv_gen = 0;
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    const double f = std::pow(1 + d, k - 1);
    pv_fixed += (at(r, "opex", i) + at(r, "sales_tax", i) + at(r, "local_levy", i) + at(r, "surtax", i)) / f;
    // The cells are outside the LCOE, their spend and their shield alike.
    pv_shield += (at(r, "dep", i) - at(r, "repl_dep", i) + at(r, "amort", i)) * 0.1 / f;
    pv_gen += at(r, "gen", i) / 10000 / f;
  }
  const double pv_salv = r.scalar("salvage_value") / std::pow(1 + d, 24);
  EXPECT_NEAR(r.metrics.get("lcoe"), (43749.20452 + pv_fixed - pv_shield - pv_salv) / pv_gen / 10000, 1e-12);
  // Everything generated is lost on the line: no energy sold, no cost per unit of it.
  ModelResult dark = run({{"line_loss", 1.0}});
  EXPECT_TRUE(std::isnan(dark.metrics.get("lcoe")));
  EXPECT_TRUE(std::isfinite(dark.metrics.get("unit_cost")));
}

TEST(Metrics, NoPaybackIsNaN) {
  // Operating flows below zero: only the final recovery of working capital and salvage
  // is positive, so the IRR is a deeply negative rate and the outlay is never recovered.
  ModelResult r = run({{"benchmark_tariff", 0.01}, {"market_price", 0.01}});
  EXPECT_LT(r.metrics.get("project_irr"), 0.0);
  // An outlay never recovered is NaN rather than some year past the end, and metric_text shows
  // such a value as a dash.
  EXPECT_TRUE(std::isnan(r.metrics.get("project_payback")));
  EXPECT_TRUE(std::isnan(r.metrics.get("equity_payback")));
}

}  // namespace
}  // namespace tarvo::engine::test
