// The loan on semi-annual and quarterly periods: the periods against the annual members,
// the lender's tests per period, and the timeline they stand on.
#include <algorithm>
#include <cmath>

#include "engine/finance.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

using I = std::int64_t;

// Checks the loan when an operating year is split into two or four periods, and checks that one
// period a year reproduces the annual rows exactly. Each loan test builds its overrides, runs the
// model once per case, and compares the per-period rows with the annual rows or with figures
// worked out here from the loan terms. per fetches a period row and checks that it has one entry
// for each period of the timeline, while the timeline maps years to period indices for the loops.
// The remaining tests cover the timeline alone, the debt service reserve, total interest and the
// refused period counts.
std::span<const double> per(const ModelResult& r, std::string_view name) {
  auto a = r.period_array(name);
  EXPECT_EQ(a.size(), static_cast<std::size_t>(r.timeline.size())) << name;
  return a;
}

// The end of the repayment window, in years and in periods.
int window_end(const ModelResult& r) { return std::min<int>(r.t + static_cast<int>(r.p.integer("debt_tenor")), r.n); }
// Exclusive end of the repayment periods. With 1 construction year, a tenor of 10 and quarters,
// the window ends at year index 11 and this gives 1 + 10 * 4 = 41. When the window reaches r.n,
// first_of returns the size of the timeline.
int period_end(const ModelResult& r) { return r.timeline.first_of(window_end(r)); }

// Takes the set by value, so a base set can serve many runs unchanged. These writes replace
// whatever the base holds under the same keys, and a caller wanting another reserve length has to
// set dsra_months afterwards.
ParamSet loan(ParamSet o, I periods, I method, I sizing, double target) {
  o.set("debt_periods", periods);
  o.set("repay_method", method);
  o.set("debt_sizing", sizing);
  o.set("target_dscr", target);
  o.set("dsra_months", 6.0);
  return o;
}

TEST(Timeline, SplitsOnlyTheOperatingYears) {
  struct Case {
    int t, a, per_year;
  };
  for (const Case c : {Case{1, 25, 1}, Case{2, 20, 2}, Case{3, 5, 4}}) {
    SCOPED_TRACE(c.per_year);
    Timeline tl;
    tl.build(c.t, c.a, c.per_year);
    // Construction years stay whole: 3 years of construction and 5 of operation in quarters give 3
    // + 5 * 4 = 23 periods.
    ASSERT_EQ(tl.size(), c.t + c.a * c.per_year);
    for (int y = 0; y < c.t + c.a; ++y) {
      double fractions = 0.0;
      for (int q = tl.first_of(y); q < tl.first_of(y) + tl.count_in(y); ++q) {
        EXPECT_EQ(tl.year_of(q), y);
        EXPECT_EQ(tl[q].phase, y < c.t ? Phase::construction : Phase::operation);
        // op_index counts operating years from 1 and is 0 during construction; index counts
        // periods within the year from 0.
        EXPECT_EQ(tl[q].op_index, y < c.t ? 0 : y - c.t + 1);
        EXPECT_EQ(tl[q].index, q - tl.first_of(y));
        fractions += tl[q].fraction;
      }
      // Exact equality holds because 1, 1/2 and 1/4 are exact in binary; a split into thirds could
      // not rely on it.
      EXPECT_EQ(fractions, 1.0) << "year " << y;
    }
    // One year past the last is a valid argument and gives the end index, on which period_end
    // depends.
    EXPECT_EQ(tl.first_of(c.t + c.a), tl.size());
    // The period rate is a plain division, not a compound root: 0.08 a year is 0.04 a half-year.
    EXPECT_EQ(tl.period_rate(0.08), 0.08 / c.per_year);
    EXPECT_EQ(tl.months_per_period(), 12.0 / c.per_year);
    // The last period is an operating one, so an annual amount of 100 contributes 25 to it in
    // quarters.
    EXPECT_EQ(tl.share(100.0, tl.size() - 1), 100.0 / c.per_year);
  }
}

// Every repayment method and sizing on half-year and quarter-year periods, for both
// technologies: what the periods must add up to and what the lender must find.
TEST(DebtPeriods, PeriodsAddUpAndTheLenderTestsEachOne) {
  struct Project {
    const char* name;
    ParamSet base;
    double target;  // high enough that the 70 % cap leaves a sized loan to the cash flow
  };
  const Project projects[] = {{"default PV", {}, 1.6}, {"offshore wind", scenario("海上风电"), 3.6}};
  // Two projects, two period counts, three methods and two sizings make 24 runs.
  for (const Project& project : projects)
    for (I periods : {2, 4})
      for (I method : {1, 2, 3})
        for (I sizing : {1, 2}) {
          SCOPED_TRACE(::testing::Message() << project.name << ", " << periods << " periods, method " << method
                                            << ", sizing " << sizing);
          const ModelResult r = run(loan(project.base, periods, method, sizing, project.target));
          const Timeline& tl = r.timeline;
          ASSERT_EQ(tl.per_year(), periods);
          ASSERT_EQ(tl.size(), r.t + r.a * static_cast<int>(periods));
          const double debt = r.scalar("debt"), rate = r.p.num("debt_rate");
          // Fatal, because a run without a loan would leave the repayment and cover checks below
          // with nothing to test.
          ASSERT_GT(debt, 0.0);
          const auto year = per(r, "year"), cfads = per(r, "cfads"), interest = per(r, "interest"),
                     principal = per(r, "principal"), service = per(r, "debt_service"), opening = per(r, "opening"),
                     closing = per(r, "closing"), dscr = per(r, "dscr"), dsra = per(r, "dsra_bal");
          // The tolerance scales with the project: a total investment of 43749.2 allows a
          // difference of about 4.4e-5.
          const double money = 1e-9 * r.p.num("total_investment");

          for (int y = 0; y < r.n; ++y) {
            // A construction year has a single period, so first and last coincide there.
            const int first = tl.first_of(y), last = first + tl.count_in(y) - 1;
            double sum_cfads = 0, sum_interest = 0, sum_principal = 0, sum_service = 0;
            for (int q = first; q <= last; ++q) {
              EXPECT_EQ(year[q], y + 1);
              sum_cfads += cfads[q];
              sum_interest += interest[q];
              sum_principal += principal[q];
              sum_service += service[q];
              // Each period bears the period rate on its own opening balance.
              EXPECT_NEAR(interest[q], y < r.t ? 0.0 : opening[q] * rate / periods, money) << "period " << q;
              // Carries the balance from period to period within a year, and the condition also
              // keeps q - 1 from reaching -1 at q = 0. The joints between years are covered by
              // comparing opening and closing with the annual rows below.
              if (q > first) EXPECT_NEAR(opening[q], closing[q - 1], money) << "period " << q;
              EXPECT_GE(principal[q], 0.0) << "period " << q;
            }
            // Flows add up over the year. Balances do not: the annual opening is that of the first
            // period, while closing and the reserve are those of the last.
            EXPECT_NEAR(sum_cfads, at(r, "cfads", y), money) << "year " << y;
            EXPECT_NEAR(sum_interest, at(r, "interest", y), money) << "year " << y;
            EXPECT_NEAR(sum_principal, at(r, "principal", y), money) << "year " << y;
            EXPECT_NEAR(sum_service, at(r, "debt_service", y), money) << "year " << y;
            EXPECT_NEAR(opening[first], at(r, "opening", y), money) << "year " << y;
            EXPECT_NEAR(closing[last], at(r, "closing", y), money) << "year " << y;
            EXPECT_NEAR(dsra[last], at(r, "dsra_bal", y), money) << "year " << y;
            EXPECT_NEAR(at(r, "bs_check", y), 0.0, money) << "year " << y;
          }

          // Repaid at the last period of the tenor, and nothing owed after it.
          const int end = period_end(r);
          EXPECT_NEAR(closing[end - 1], 0.0, 1e-9 * debt);
          EXPECT_GT(principal[end - 1], 0.0);
          for (int q = end; q < tl.size(); ++q) EXPECT_EQ(service[q], 0.0) << "period " << q;

          // The cover metrics are the periods'.
          double lowest = INFINITY;
          // r.t serves as a period index here because each construction year is one period, which
          // makes it the first operating period.
          for (int q = r.t; q < end; ++q) {
            // A NaN has to stop the case: std::min(lowest, NaN) returns lowest, so the gap would
            // vanish from the minimum unnoticed.
            ASSERT_FALSE(std::isnan(dscr[q])) << "period " << q;
            EXPECT_DOUBLE_EQ(dscr[q], cfads[q] / service[q]) << "period " << q;
            lowest = std::min(lowest, dscr[q]);
          }
          EXPECT_EQ(r.metrics.get("min_dscr"), lowest);
          const bool sized = sizing == 2 && r.scalar("debt_cap_binds") == 0.0;
          // Without this check a binding cap would turn sized off and quietly skip the comparison
          // with the target.
          if (sizing == 2) EXPECT_EQ(r.scalar("debt_cap_binds"), 0.0) << "the case is meant to size on the cash flow";
          if (sized) EXPECT_NEAR(lowest, project.target, 1e-9 * project.target);
          if (method == 3) {
            // Sculpted: the same cover in every serviced period, the target when sized.
            const double held = sized ? project.target : r.metrics.get("sculpt_dscr");
            for (int q = r.t; q < end; ++q) EXPECT_NEAR(dscr[q], held, 1e-9 * held) << "period " << q;
          }
          // Equal principal: a tenor of 10 years in quarters repays 1/40 of the loan each period.
          if (method == 2) {
            for (int q = r.t; q < end; ++q)
              EXPECT_NEAR(principal[q], debt / (r.p.integer("debt_tenor") * periods), money) << "period " << q;
          }
          if (method == 1) {
            // Level service: interest and principal together stay constant, computed with the
            // period rate and the number of periods instead of the annual ones.
            const double level = annuity_principal(debt, rate / periods, r.p.integer("debt_tenor") * periods);
            for (int q = r.t; q < end; ++q) EXPECT_NEAR(service[q], level, money) << "period " << q;
          }
          // Six months of service held: the next half-year's, or the next two quarters'.
          for (int q = r.t; q + static_cast<int>(periods) / 2 < tl.size(); ++q) {
            double next = 0.0;
            for (int h = 1; h <= periods / 2; ++h) next += service[q + h];
            EXPECT_NEAR(dsra[q], next, money) << "period " << q;
          }
        }
}

TEST(DebtPeriods, TheReserveHoldsTheServiceOfTheMonthsAhead) {
  struct Case {
    I periods;
    double months;
    std::vector<double> weights;  // of the next periods' service
  };
  // The weights are the reserve months divided by the months in a period. Nine months over
  // half-years is 1.5 periods, hence {1, 0.5}; 4.5 months over quarters gives the same.
  const Case cases[] = {
      {2, 3, {0.5}},       {2, 6, {1}},       {2, 9, {1, 0.5}}, {2, 12, {1, 1}},
      {4, 3, {1}},         {4, 4.5, {1, 0.5}}, {4, 9, {1, 1, 1}}, {4, 12, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.periods << " periods, " << c.months << " months");
    ParamSet o = loan({}, c.periods, 2, 1, 1.3);
    // Has to follow loan(), which sets six months.
    o.set("dsra_months", c.months);
    const ModelResult r = run(o);
    const auto service = per(r, "debt_service"), dsra = per(r, "dsra_bal");
    const int reach = static_cast<int>(c.weights.size());
    for (int q = 0; q + reach < r.timeline.size(); ++q) {
      double held = 0.0;
      // The reserve is expected to be empty throughout construction, including the last period
      // before service begins.
      if (q >= r.t)
        for (int h = 1; h <= reach; ++h) held += c.weights[h - 1] * service[q + h];
      EXPECT_NEAR(dsra[q], held, 1e-9 * r.scalar("debt")) << "period " << q;
    }
  }
}

// With one period a year the periods are the years, to the bit.
TEST(DebtPeriods, AnnualPeriodsAreTheYears) {
  for (I method : {1, 2, 3}) {
    SCOPED_TRACE(method);
    const ModelResult r = run(loan({}, 1, method, 2, 1.6));
    ASSERT_EQ(r.timeline.size(), r.n);
    const std::pair<const char*, const char*> rows[] = {
        {"cfads", "cfads"},     {"interest", "interest"}, {"principal", "principal"}, {"debt_service", "debt_service"},
        {"opening", "opening"}, {"closing", "closing"},   {"llcr", "llcr"},           {"dsra_bal", "dsra_bal"}};
    for (const auto& [period_row, annual_row] : rows)
      for (int y = r.t; y < r.n; ++y) {
        // With one period a year the period index equals the year index, so y addresses both rows.
        const double p = r.period_array(period_row)[y], a = at(r, annual_row, y);
        // NaN never equals NaN, so a year without a figure is matched by testing both sides.
        if (std::isnan(a))
          EXPECT_TRUE(std::isnan(p)) << period_row << " year " << y;
        else
          EXPECT_EQ(p, a) << period_row << " year " << y;
      }
  }
}

TEST(DebtPeriods, ShorterPeriodsCostLessInterest) {
  // The same loan repaid in equal principal: interest on a balance that falls twice or
  // four times a year is less than on one that falls once.
  double before = INFINITY;
  // The counts have to rise, because each total is compared with the one before; INFINITY lets the
  // first pass.
  for (I periods : {1, 2, 4}) {
    const ModelResult r = run(loan({}, periods, 2, 1, 1.3));
    double total = 0;
    // Sums the annual row, which covers the same years whatever the period count.
    for (double v : r.array("interest")) total += v;
    EXPECT_LT(total, before) << periods;
    before = total;
  }
}

TEST(DebtPeriods, OtherCountsAreRefusedByName) {
  // Values on either side of the accepted 1, 2 and 4, among them 12, which also divides a year
  // evenly.
  for (I periods : {0, 3, 12, -2}) {
    ParamSet o;
    o.set("debt_periods", periods);
    try {
      run(o);
      ADD_FAILURE() << periods << " was accepted";
    } catch (const InvalidInput& e) {
      // The exception carries the key as a field of its own, apart from the message text.
      EXPECT_EQ(e.key, "debt_periods");
      EXPECT_NE(std::string(e.what()).find("debt_periods"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarvo::engine::test
