// Construction money drawn month by month: the S-curve, interest during construction
// compounding monthly on what is drawn, and the loan that carries it.
#include <cmath>
#include <numeric>
#include <vector>

#include "engine/drawdown.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

TEST(Drawdown, ConstantDrawsCompoundAsTheClosedForm) {
  struct Case {
    double capex, share, rate;
    int months;
  };
  for (const Case c : {Case{42458.96, 0.7, 0.07, 12}, Case{100000.0, 0.8, 0.055, 36}, Case{5000.0, 0.5, 0.12, 1}}) {
    SCOPED_TRACE(c.months);
    std::vector<double> capex(c.months), debt(c.months), equity(c.months), interest(c.months);
    const double idc = construction_draws(c.capex, c.share, c.rate, c.months, DrawShape::even, capex, debt, equity,
                                          interest);
    // d a month, drawn at the month's end, earning i a month after: the balance is an
    // annuity's future value, d ((1 + i)^M − 1) / i, and the interest all above the draws.
    const double i = c.rate / 12, d = c.capex * c.share / c.months;
    const double closed = d * (std::pow(1 + i, c.months) - 1) / i - c.capex * c.share;
    EXPECT_NEAR(idc, closed, 1e-9 * c.capex);
    EXPECT_NEAR(std::accumulate(interest.begin(), interest.end(), 0.0), idc, 1e-9 * c.capex);
    for (int m = 0; m < c.months; ++m) {
      EXPECT_NEAR(capex[m], c.capex / c.months, 1e-9 * c.capex) << m;
      EXPECT_NEAR(debt[m] + equity[m], capex[m], 1e-9 * c.capex) << m;
      EXPECT_NEAR(debt[m], c.share * capex[m], 1e-9 * c.capex) << m;
    }
    EXPECT_EQ(interest[0], 0.0);
  }
}

TEST(Drawdown, TheSCurveIsSlowFastSlowAndDrawsItAll) {
  for (int months : {12, 24, 60}) {
    SCOPED_TRACE(months);
    double total = 0.0;
    for (int m = 1; m <= months; ++m) {
      const double w = draw_weight(DrawShape::s_curve, m, months);
      total += w;
      EXPECT_GT(w, 0.0) << m;
      // Symmetric about the middle, rising to it.
      EXPECT_NEAR(w, draw_weight(DrawShape::s_curve, months + 1 - m, months), 1e-12) << m;
      if (m <= months / 2 && m > 1) EXPECT_GT(w, draw_weight(DrawShape::s_curve, m - 1, months)) << m;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
}

TEST(Drawdown, MonthlyDrawsSetTheInterestTheLoanCarries) {
  for (std::int64_t years : {1, 2, 3}) {
    SCOPED_TRACE(years);
    ParamSet even, monthly;
    even.set("construct_period", years);
    monthly = even;
    monthly.set("drawdown", std::int64_t{2});
    const ModelResult a = run(even), b = run(monthly);
    EXPECT_EQ(a.draw_months, 0);
    EXPECT_TRUE(a.draw_array("interest").empty());
    ASSERT_EQ(b.draw_months, 12 * years);
    const auto interest = b.draw_array("interest"), capex = b.draw_array("capex"), month = b.draw_array("month");
    EXPECT_EQ(month.front(), 1.0);
    EXPECT_EQ(month.back(), 12.0 * years);
    EXPECT_NEAR(std::accumulate(capex.begin(), capex.end(), 0.0), b.p.num("fixed_asset_capex"),
                1e-9 * b.p.num("fixed_asset_capex"));
    const double idc = b.p.num("idc");
    EXPECT_NEAR(std::accumulate(interest.begin(), interest.end(), 0.0), idc, 1e-9 * idc);
    // The S-curve's timing and the monthly compounding move the interest away from the
    // even years' simple average, but not far: the curve is symmetric about the middle.
    EXPECT_NE(idc, a.p.num("idc"));
    EXPECT_NEAR(idc, a.p.num("idc"), 0.15 * a.p.num("idc"));
    // The loan is its share of a base that holds the interest it funds.
    EXPECT_NEAR(b.scalar("debt"), b.p.num("debt_ratio") * b.p.num("debt_base_amt"), 1e-9 * b.scalar("debt"));
    EXPECT_NEAR(b.p.num("dep_base"), b.p.num("fixed_asset_ex_vat") + idc, 1e-9 * idc);
    for (int y = 0; y < b.n; ++y) EXPECT_NEAR(at(b, "bs_check", y), 0.0, 1e-9 * b.p.num("total_investment")) << y;
  }
}

TEST(Drawdown, SizedOnTheCashFlowTheRoundsSettleTheInterest) {
  ParamSet o;
  o.set("drawdown", std::int64_t{2});
  o.set("construct_period", std::int64_t{2});
  o.set("debt_sizing", std::int64_t{2});
  o.set("target_dscr", 1.6);
  const ModelResult r = run(o);
  const double share = r.scalar("debt") / r.p.num("debt_base_amt");
  const double idc = construction_draws(r.p.num("fixed_asset_capex"), share, r.p.num("debt_rate"), 24,
                                        DrawShape::s_curve);
  EXPECT_NEAR(r.p.num("idc"), idc, 1e-9 * idc);
  EXPECT_NEAR(r.metrics.get("min_dscr"), 1.6, 1e-9);
}

TEST(Drawdown, OtherCodesAreRefusedByName) {
  for (std::int64_t code : {0, 3, -1}) {
    ParamSet o;
    o.set("drawdown", code);
    try {
      run(o);
      ADD_FAILURE() << code << " was accepted";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.key, "drawdown");
    }
  }
}

}  // namespace
}  // namespace tarvo::engine::test
