// Funding, the loan schedules, the working-capital loan, the DSRA, income tax and
// distribution.
#include "engine/bounds.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// One payment fixes the whole schedule: at 7% over 10 years a debt of 30449.443164 costs
// 4335.315677 a year. The first year's interest is 30449.443164 × 0.07 = 2131.461021, which leaves
// 2203.854656 for principal.
TEST(Financing, DefaultAnnuityLoan) {
  ModelResult r = run();
  EXPECT_NEAR(r.scalar("debt"), 30449.443164, 1e-6);
  EXPECT_NEAR(r.scalar("wc_loan"), 175.0, 1e-12);
  EXPECT_NEAR(r.scalar("equity"), 13124.761356, 1e-6);
  EXPECT_NEAR(at(r, "draw", 0), r.scalar("debt"), 1e-9);
  EXPECT_NEAR(at(r, "opening", 0), r.scalar("debt"), 1e-9);
  EXPECT_EQ(at(r, "interest", 0), 0.0);
  EXPECT_NEAR(at(r, "interest", op(r, 1)), 2131.461021, 1e-6);
  EXPECT_NEAR(at(r, "principal", op(r, 1)), 2203.854656, 1e-6);
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    EXPECT_NEAR(at(r, "debt_service", i), k <= 10 ? 4335.315677 : 0.0, 1e-6) << k;
    if (k >= 10) {
      EXPECT_NEAR(at(r, "closing", i), 0.0, 1e-6) << k;
    }
    // Exact zero is asked here, so a rounding residue in year 10's closing balance must not carry
    // into the later openings.
    if (k > 10) {
      EXPECT_EQ(at(r, "opening", i), 0.0);
    }
    EXPECT_EQ(at(r, "wc_int", i), 8.75);
  }
  // wc_open is the balance after the year's movement and wc_begin the one before it. Interest runs
  // on wc_begin, so the last year still pays 175 × 5% = 8.75 although it ends at zero.
  EXPECT_EQ(at(r, "wc_draw", 0), 175.0);
  EXPECT_EQ(at(r, "wc_open", 0), 175.0);
  EXPECT_EQ(at(r, "wc_begin", 0), 0.0);
  EXPECT_EQ(at(r, "wc_open", r.last), 0.0);
  EXPECT_EQ(at(r, "wc_begin", r.last), 175.0);
  EXPECT_EQ(at(r, "wc_repay", r.last), 175.0);
  EXPECT_EQ(at(r, "wc_repay", r.last - 1), 0.0);
}

// A loan longer than the operation would leave a balance no cash of the plant repays:
// refused by the tenor, whatever the repayment method, and accepted at the operation's length.
TEST(Financing, ATenorLongerThanTheOperationIsRefused) {
  const struct {
    std::int64_t tenor, oper, method;
    bool refused;
  } cases[] = {
      {26, 25, 1, true}, {30, 25, 2, true}, {25, 25, 2, false}, {30, 30, 2, false}, {11, 10, 1, true}, {10, 10, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tenor) + " over " + std::to_string(c.oper));
    const ParamSet o{{"debt_tenor", c.tenor}, {"oper_period", c.oper}, {"repay_method", c.method}};
    if (!c.refused) {
      ModelResult r = run(o);
      EXPECT_NEAR(at(r, "closing", r.last), 0.0, 1e-6);
      continue;
    }
    try {
      (void)run(o);
      ADD_FAILURE() << "accepted";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.key, "debt_tenor");
      // A null bound would be dereferenced on the next line, so this check has to stop the test.
      ASSERT_NE(e.bound, nullptr);
      EXPECT_EQ(e.bound->at_most, "oper_period");
    }
  }
}

// The reserve looks one year ahead: six months of the next year's service is 4335.315677 / 2 =
// 2167.657839. No service follows year 10, so its target falls to zero and the release comes in
// that year, not in year 11.
TEST(Financing, Dsra) {
  ModelResult r = run({{"dsra_months", 6.0}});
  const double half = 4335.315677129145 / 2;
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    EXPECT_NEAR(at(r, "dsra_target", i), k <= 9 ? half : 0.0, 1e-6) << k;
    EXPECT_EQ(at(r, "dsra_target", i), at(r, "dsra_bal", i));
    EXPECT_NEAR(at(r, "dsra_fund", i), k == 1 ? half : 0.0, 1e-6) << k;
    EXPECT_NEAR(at(r, "dsra_rel", i), k == 10 ? half : 0.0, 1e-6) << k;
  }
  EXPECT_EQ(at(r, "dsra_target", 0), 0.0);
}

TEST(Financing, TwoConstructionYears) {
  ModelResult r = run({{"construct_period", std::int64_t{2}}});
  const double debt = r.scalar("debt");
  EXPECT_DOUBLE_EQ(at(r, "draw", 0), debt / 2);
  EXPECT_DOUBLE_EQ(at(r, "draw", 1), debt / 2);
  // The opening balance already includes the draw of its own year: half the debt in column 0, all
  // of it in column 1.
  EXPECT_DOUBLE_EQ(at(r, "opening", 0), debt / 2);
  EXPECT_DOUBLE_EQ(at(r, "opening", 1), debt);
  EXPECT_EQ(at(r, "wc_draw", 0), 0.0);
  EXPECT_EQ(at(r, "wc_draw", 1), 175.0);
  EXPECT_EQ(at(r, "interest", 1), 0.0);
  EXPECT_DOUBLE_EQ(at(r, "interest", 2), debt * 0.07);
  EXPECT_EQ(at(r, "wc_int", 1), 0.0);
  EXPECT_EQ(at(r, "wc_int", 2), 8.75);
}

TEST(Financing, IncomeTaxHolidays) {
  ModelResult r = run();
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(at(r, "tax", op(r, k)), 0.0);
  EXPECT_NEAR(at(r, "tax", op(r, 11)), at(r, "taxable", op(r, 11)) * 0.1, 1e-9);
  // Without this, a zero taxable profit would satisfy the line above with no tax at all.
  EXPECT_GT(at(r, "tax", op(r, 11)), 0.0);
  ModelResult h = run({{"tax_holiday_mode", std::int64_t{1}}});
  for (int k = 1; k <= 8; ++k) {
    const int i = op(h, k);
    // Mode 1 gives three exempt years, three at half of the 10% rate, then the full rate.
    const double rate = k <= 3 ? 0.0 : k <= 6 ? 0.05 : 0.1;
    EXPECT_NEAR(at(h, "tax", i), at(h, "taxable", i) * rate, 1e-9) << k;
  }
}

TEST(Financing, LossCarryForward) {
  // Heavy losses early (full opex on a tiny tariff) and profit later: the pool is
  // drawn down before any tax is paid, whatever the year's rate.
  ModelResult r = run({{"tax_preference_years", std::int64_t{0}}, {"om_cost_mode", std::int64_t{1}},
                       {"om_cost_pct", 0.1}});
  double pool = 0, peak_pool = 0;
  for (int i = 0; i < r.n; ++i) {
    EXPECT_NEAR(at(r, "loss_open", i), pool, 1e-6);
    const double ebt = at(r, "ebt", i);
    if (i >= r.t) {
      if (ebt < 0) {
        // ebt is negative here, so subtracting it adds to the pool: a pool of 100 and a loss of 40
        // make 140.
        pool -= ebt;
        EXPECT_EQ(at(r, "tax", i), 0.0);
      } else {
        // With 140 in the pool, a profit of 60 uses 60 and pays no tax; a following profit of 100
        // uses the remaining 80 and pays 10% of 20, which is 2.
        const double use = std::min(pool, ebt);
        pool -= use;
        EXPECT_NEAR(at(r, "loss_used", i), use, 1e-6);
        EXPECT_NEAR(at(r, "tax", i), (ebt - use) * 0.1, 1e-6);
      }
    }
    EXPECT_NEAR(at(r, "loss_close", i), pool, 1e-6);
    peak_pool = std::max(peak_pool, pool);
  }
  EXPECT_GT(peak_pool, 0.0);
  EXPECT_LT(pool, peak_pool);  // some of it was used
  EXPECT_NEAR(r.scalar("loss_pool"), pool, 1e-6);
}

// A net income of 100 puts 10 in the reserve, withholds 5% of the other 90, which is 4.5, and
// leaves 85.5. A loss has neither deduction and lowers the retained earnings in full.
TEST(Financing, DistributionWithReserve) {
  ModelResult r = run({{"reserve_rate", 0.1}});
  double re = 0;
  for (int i = 0; i < r.n; ++i) {
    const double ni = at(r, "ni", i);
    EXPECT_NEAR(ni, at(r, "ebt", i) - at(r, "tax", i), 1e-9);
    const double reserve = ni > 0 ? ni * 0.1 : 0.0;
    const double withholding = std::max(ni - reserve, 0.0) * 0.05;
    EXPECT_NEAR(at(r, "reserve", i), reserve, 1e-9);
    EXPECT_NEAR(at(r, "withholding", i), withholding, 1e-9);
    EXPECT_NEAR(at(r, "distributable", i), ni - reserve - withholding, 1e-9);
    // The profit left for distribution stays in the books until it is paid out as a
    // dividend: what the shareholders got beyond the capital they took back.
    if (i > 0) re += ni - reserve - withholding;
    // The equity balance moves by injection less capital returned, so the return is solved from
    // it: a balance going from 1000 to 900 with no injection gives 0 - (900 - 1000) = 100.
    const double capital_back =
        at(r, "equity_injection", i) - (at(r, "equity_bal", i) - (i > 0 ? at(r, "equity_bal", i - 1) : 0.0));
    if (i >= r.t) re -= at(r, "distributions", i) - capital_back;
    EXPECT_NEAR(at(r, "re", i), re, 1e-6) << i;
  }
}

TEST(Financing, ZeroDebt) {
  ModelResult r = run({{"debt_ratio", 0.0}});
  for (int i = 0; i < r.n; ++i) EXPECT_EQ(at(r, "debt_service", i), 0.0);
}

}  // namespace
}  // namespace tarvo::engine::test
