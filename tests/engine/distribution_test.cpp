// Who pays for the battery cells, what the shareholders are paid and what they put in,
// and the statements that have to tell the same story.
#include <random>

#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

using I = std::int64_t;

// Operating years of the default project's replacements (3,000 万元 each).
constexpr int REPLACED[] = {4, 9, 13, 17, 21};

bool replaced(int k) { return std::find(std::begin(REPLACED), std::end(REPLACED), k) != std::end(REPLACED); }

double total(const ModelResult& r, std::string_view name) {
  double s = 0;
  for (double v : r.array(name)) s += v;
  return s;
}

// What every run owes its reader, whoever pays for the cells.
void expect_statements_tie(const ModelResult& r) {
  const double scale = std::max(1.0, r.p.num("total_investment"));
  for (int i = 0; i < r.n; ++i) {
    SCOPED_TRACE("year " + std::to_string(i));
    ASSERT_NEAR(at(r, "bs_check", i), 0.0, scale * 1e-10);
    ASSERT_NEAR(at(r, "cash_cf_check", i), 0.0, scale * 1e-10);
    ASSERT_GE(at(r, "cash", i), -scale * 1e-10);
    ASSERT_GE(at(r, "distributions", i), 0.0);
    ASSERT_GE(at(r, "equity_injection", i), 0.0);
    ASSERT_GE(at(r, "trapped", i), 0.0);
    ASSERT_GE(at(r, "mra_bal", i), -scale * 1e-10);
    const double initial = r.is_constr[i] ? r.scalar("equity") / r.t : 0.0;
    ASSERT_NEAR(at(r, "cf_equity", i), at(r, "distributions", i) - at(r, "equity_injection", i) - initial,
                scale * 1e-12);
    if (r.is_op[i]) {
      ASSERT_NEAR(at(r, "cash", i), at(r, "dsra_bal", i) + at(r, "mra_bal", i) + at(r, "trapped", i), scale * 1e-12);
      ASSERT_EQ(at(r, "cfi", i), at(r, "repl_cf", i) + (i == r.last ? r.scalar("salvage_value") : 0.0));
    }
  }
}

TEST(ReplacementFunding, ThreeWaysOnTheDefaultProject) {
  struct Case {
    I funding;
    // DSCR of operating year 4 (a replacement year) and 5, and the equity IRR.
    double dscr4, dscr5, equity_irr;
  };
  const Case cases[] = {
      {0, 1.5417, 1.5337, 0.18310},
      // The year's cells come out of the cover: the truth in a replacement year.
      {1, 0.8497, 1.5337, 0.18310},
      // The reserve is filled from the cover in the three years before, then pays.
      {2, 1.5417, 1.5337, 0.17102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.funding);
    ModelResult r = run({{"repl_funding", c.funding}});
    expect_statements_tie(r);
    EXPECT_NEAR(at(r, "cfads", op(r, 4)) / at(r, "debt_service", op(r, 4)), c.dscr4, 5e-5);
    EXPECT_NEAR(at(r, "cfads", op(r, 5)) / at(r, "debt_service", op(r, 5)), c.dscr5, 5e-5);
    EXPECT_NEAR(r.metrics.get("equity_irr"), c.equity_irr, 5e-6);
    for (int k = 1; k <= r.a; ++k) {
      SCOPED_TRACE(k);
      const int i = op(r, k);
      const double plain = at(r, "ebitda", i) - at(r, "tax", i) - at(r, "withholding", i);
      // Each set is capitalised whoever pays: investing cash flow and fixed assets.
      EXPECT_EQ(at(r, "repl_cf", i), replaced(k) ? -3000.0 : 0.0);
      EXPECT_EQ(at(r, "cfi", i), at(r, "repl_cf", i) + (i == r.last ? r.scalar("salvage_value") : 0.0));
      const bool ahead = !replaced(k) && k <= 20 && (replaced(k + 1) || replaced(k + 2) || replaced(k + 3));
      switch (c.funding) {
        case 0:
          EXPECT_EQ(at(r, "cfads", i), plain);
          EXPECT_EQ(at(r, "mra_bal", i), 0.0);
          // The sponsors fund the cells where the year cannot.
          EXPECT_EQ(at(r, "equity_injection", i) > 0, k == 4 || k == 9);
          break;
        case 1:
          EXPECT_NEAR(at(r, "cfads", i), plain + at(r, "repl_cf", i), 1e-9);
          EXPECT_EQ(at(r, "mra_fund", i), 0.0);
          break;
        case 2:
          EXPECT_NEAR(at(r, "mra_fund", i), ahead ? 1000.0 : 0.0, 1e-9);
          EXPECT_NEAR(at(r, "mra_rel", i), replaced(k) ? 3000.0 : 0.0, 1e-9);
          EXPECT_NEAR(at(r, "cfads", i), plain - at(r, "mra_fund", i), 1e-9);
          EXPECT_EQ(at(r, "equity_injection", i), 0.0);
          if (replaced(k)) EXPECT_NEAR(at(r, "mra_bal", i), 0.0, 1e-9);
          break;
      }
    }
    EXPECT_NEAR(total(r, "mra_fund"), c.funding == 2 ? 15000.0 : 0.0, 1e-6);
    EXPECT_NEAR(total(r, "mra_fund"), total(r, "mra_rel"), 1e-6);
  }
  // The lender sees the cover each method leaves: the year of the cells breaches both
  // covenants when the operation pays for them.
  ModelResult from_operations = run({{"repl_funding", I{1}}});
  EXPECT_EQ(from_operations.metrics.get("lockup_years"), 2.0);
  EXPECT_EQ(from_operations.metrics.get("default_years"), 2.0);
  EXPECT_NEAR(from_operations.metrics.get("min_dscr"), 0.8099, 5e-5);
}

TEST(ReplacementFunding, ComponentDepreciationFollowsEachSet) {
  ModelResult r = run();
  double book = 0;
  for (int k = 1; k <= r.a; ++k) {
    const int i = op(r, k);
    book += -at(r, "repl_cf", i) - at(r, "repl_dep", i);
    EXPECT_NEAR(at(r, "repl_nbv", i), book, 1e-9) << k;
    EXPECT_NEAR(at(r, "nbv_bs", i), i == r.last ? 0.0 : at(r, "nbv", i), 1e-9);
  }
  EXPECT_NEAR(total(r, "repl_dep"), 15000.0, 1e-9);
  EXPECT_NEAR(at(r, "repl_nbv", r.last), 0.0, 1e-9);
  // A set in the last year is written off in it; the plant's salvage is the plant's.
  ModelResult late = run({{"storage_usable_hours", 35000.0}});
  EXPECT_NEAR(at(late, "repl_dep", late.last), 3000.0, 1e-9);
  EXPECT_NEAR(late.scalar("salvage_value"), r.scalar("salvage_value"), 1e-9);
  // Cells every year, each filled the year before; the first year's in the year itself.
  ModelResult first = run({{"storage_usable_hours", 1400.0}, {"repl_funding", I{2}}, {"mra_years", I{1}}});
  for (int k = 1; k <= first.a; ++k)
    EXPECT_NEAR(at(first, "mra_fund", op(first, k)), k == 1 ? 6000.0 : k < first.a ? 3000.0 : 0.0, 1e-9) << k;
  expect_statements_tie(first);
}

TEST(Distribution, LockUpTrapsCashUntilAYearPasses) {
  // An equal-principal loan's cover rises year by year: below 1.6 until year 6.
  ModelResult r = run({{"repay_method", I{2}}, {"lockup_dscr", 1.6}});
  ModelResult free = run({{"repay_method", I{2}}});
  expect_statements_tie(r);
  ASSERT_EQ(r.metrics.get("lockup_years"), 5.0);
  double held = 0;
  for (int k = 1; k <= 6; ++k) {
    const int i = op(r, k);
    held += at(free, "cf_equity", i);
    if (k <= 5) {
      ASSERT_LT(at(r, "cfads", i) / at(r, "debt_service", i), 1.6);
      EXPECT_EQ(at(r, "distributions", i), 0.0) << k;
      EXPECT_NEAR(at(r, "trapped", i), held, 1e-6) << k;
      EXPECT_EQ(at(r, "equity_injection", i), 0.0) << k;  // year 4's cells are paid from the trap
    } else {
      EXPECT_NEAR(at(r, "distributions", i), held, 1e-6);
      EXPECT_EQ(at(r, "trapped", i), 0.0);
    }
  }
  EXPECT_LT(at(free, "cf_equity", op(r, 4)), 0.0);
  EXPECT_GT(at(r, "cash", op(r, 3)), 0.0);
  EXPECT_LT(r.metrics.get("equity_irr"), free.metrics.get("equity_irr") - 0.01);

  // A lock-up that lasts to the end of the tenor lets go with the last repayment.
  ModelResult tenor = run({{"lockup_dscr", 5.0}});
  expect_statements_tie(tenor);
  const int end = op(tenor, 10);
  EXPECT_GT(at(tenor, "trapped", end - 1), 0.0);
  EXPECT_EQ(at(tenor, "trapped", end), 0.0);
  EXPECT_GT(at(tenor, "distributions", end), at(tenor, "trapped", end - 1));
  // With the defaults no year locks up: the shareholders get each year's cash.
  ModelResult plain = run();
  EXPECT_EQ(plain.metrics.get("lockup_years"), 0.0);
  for (int i = 0; i < plain.n; ++i) EXPECT_EQ(at(plain, "trapped", i), 0.0);
}

TEST(Distribution, ShareholdersFundAShortfallSoCashIsNeverNegative) {
  struct Case {
    ParamSet o;
    int k;             // operating year with the shortfall
    double injection;  // 万元
  };
  const Case cases[] = {
      // A year's worth of debt service reserved in the first year.
      {{{"dsra_months", 12.0}}, 1, 1887.6},
      {{}, 4, 660.3},
      {{}, 9, 832.8},
  };
  for (const auto& c : cases) {
    ModelResult r = run(c.o);
    SCOPED_TRACE(c.k);
    expect_statements_tie(r);
    EXPECT_NEAR(at(r, "equity_injection", op(r, c.k)), c.injection, 0.05);
    EXPECT_EQ(at(r, "distributions", op(r, c.k)), 0.0);
  }
  ModelResult r = run({{"dsra_months", 12.0}});
  EXPECT_NEAR(at(r, "cash", op(r, 1)), at(r, "dsra_bal", op(r, 1)), 1e-9);
  EXPECT_GT(at(r, "dsra_bal", op(r, 1)), 4000.0);
}

// Random projects under every funding of the cells and every way of repaying and sizing
// the loan: the statements tie out in every year of every run that the loan allows.
TEST(Distribution, StatementsTieOverRandomProjects) {
  std::mt19937 rng(20270104);
  auto pick = [&](std::initializer_list<double> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  int ran = 0, refused = 0;
  for (int n = 0; n < 300; ++n) {
    ParamSet base;
    base.set("construct_period", static_cast<I>(pick({1, 2, 3})));
    const I oper = static_cast<I>(pick({1, 5, 12, 25, 30}));
    base.set("oper_period", oper);
    // A loan never outlives the plant: the form refuses a longer tenor.
    base.set("debt_tenor", std::min(oper, static_cast<I>(pick({1, 5, 10, 18, 25}))));
    base.set("debt_ratio", pick({0.0, 0.5, 0.7, 0.9}));
    base.set("dsra_months", pick({0.0, 6.0, 12.0}));
    base.set("benchmark_tariff", pick({0.4015, 0.25, 0.1}));
    base.set("storage_usable_hours", pick({6000.0, 3500.0, 1400.0, 35000.0}));
    base.set("lockup_dscr", pick({1.1, 1.4, 1.6, 0.0}));
    base.set("mra_years", static_cast<I>(pick({1, 3, 5})));
    base.set("reserve_rate", pick({0.0, 0.1}));
    base.set("tax_holiday_mode", static_cast<I>(pick({0, 1})));
    base.set("tariff_incl_tax", static_cast<I>(pick({0, 1})));
    base.set("other_asset_base", pick({0.0, 300.0}));
    base.set("wc_loan_ratio", pick({0.7, 0.0}));
    // Debt served by the year, the half-year or the quarter; construction drawn evenly or monthly.
    base.set("debt_periods", static_cast<I>(pick({1, 2, 4})));
    base.set("drawdown", static_cast<I>(pick({1, 2})));
    for (I funding : {0, 1, 2})
      for (const auto& [method, sizing] : {std::pair<I, I>{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}) {
        ParamSet o = base;
        o.set("repl_funding", funding);
        o.set("repay_method", method);
        o.set("debt_sizing", sizing);
        ModelResult r;
        try {
          r = run(o);
        } catch (const LoanRefused&) {
          ++refused;
          continue;
        }
        ++ran;
        SCOPED_TRACE(testing::Message() << "case " << n << " funding " << funding << " method " << method
                                        << " sizing " << sizing);
        expect_statements_tie(r);
        if (HasFatalFailure()) return;
        // The cover the lender reads is the chosen method's.
        for (int i = r.t; i < r.n; ++i) {
          const double plain = at(r, "ebitda", i) - at(r, "tax", i) - at(r, "withholding", i);
          const double less = funding == 1 ? -at(r, "repl_cf", i) : funding == 2 ? at(r, "mra_fund", i) : 0.0;
          ASSERT_NEAR(at(r, "cfads", i), plain - less, 1e-9 * std::max(1.0, std::fabs(plain)));
        }
        ASSERT_LE(r.scalar("debt_gap"), 1e-9);
      }
  }
  EXPECT_GT(ran, refused) << refused;
}

}  // namespace
}  // namespace tarvo::engine::test
