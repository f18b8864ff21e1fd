// Loans sized on the cash flow to a target DSCR under the debt-ratio cap, sculpted
// repayment, the loan-life and project-life cover ratios and the covenant counts.
#include "engine/blocks.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

using I = std::int64_t;

ParamSet terms(ParamSet o, I method, I sizing, double target = 1.3) {
  o.set("repay_method", method);
  o.set("debt_sizing", sizing);
  o.set("target_dscr", target);
  return o;
}

// Indices of the repayment years.
int window_end(const ModelResult& r) {
  return std::min<int>(r.t + static_cast<int>(r.p.integer("debt_tenor")), r.n);
}

double dscr(const ModelResult& r, int i) { return at(r, "cfads", i) / at(r, "debt_service", i); }

double cap(const ModelResult& r) { return r.p.num("debt_ratio") * r.p.num("debt_base_amt"); }

// What every loan that follows the cash flow must keep: no new lending inside the
// tenor, never above the cap, and statements that still balance.
void expect_sound_loan(const ModelResult& r) {
  const double debt = r.scalar("debt");
  EXPECT_GE(debt, 0.0);
  EXPECT_LE(debt, cap(r) * (1 + 1e-12));
  EXPECT_EQ(r.metrics.get("debt_sized"), debt);
  for (int i = 0; i < r.n; ++i) {
    EXPECT_GE(at(r, "principal", i), 0.0) << "year " << i;
    // A fixed schedule's last instalment may overshoot by a rounding error.
    EXPECT_GE(at(r, "closing", i), -1e-12 * debt) << "year " << i;
    EXPECT_NEAR(at(r, "bs_check", i), 0.0, 1e-10 * r.p.num("total_investment")) << "year " << i;
  }
  if (r.p.integer("repay_method") == 3) {
    EXPECT_EQ(at(r, "closing", window_end(r) - 1), 0.0);
  }
}

struct Project {
  const char* name;
  ParamSet base;
  double target;  // high enough that the 70 % cap leaves the loan to the cash flow
};

const std::vector<Project>& projects() {
  static const std::vector<Project> p = {{"default PV", {}, 1.6}, {"offshore wind", scenario("海上风电"), 3.6}};
  return p;
}

TEST(Lender, DscrSizedSculptedLoanHoldsTheTargetEveryYear) {
  for (const auto& project : projects()) {
    SCOPED_TRACE(project.name);
    ModelResult r = run(terms(project.base, 3, 2, project.target));
    expect_sound_loan(r);
    ASSERT_EQ(r.scalar("debt_cap_binds"), 0.0);
    EXPECT_LT(r.scalar("debt"), cap(r));
    EXPECT_EQ(r.metrics.get("sculpt_dscr"), project.target);
    for (int i = r.t; i < window_end(r); ++i) {
      EXPECT_NEAR(dscr(r, i), project.target, 1e-9) << "year " << i;
      // A sculpted loan is worth exactly the cash flow left to pay it.
      EXPECT_NEAR(at(r, "llcr", i), project.target, 1e-9) << "year " << i;
      EXPECT_GT(at(r, "plcr", i), at(r, "llcr", i));
    }
    EXPECT_NEAR(r.metrics.get("min_llcr"), project.target, 1e-9);
    EXPECT_EQ(r.metrics.get("lockup_years"), 0.0);
  }
}

TEST(Lender, RatioSizedSculptedLoanKeepsOneCover) {
  for (const auto& project : projects()) {
    SCOPED_TRACE(project.name);
    const ModelResult plain = run(project.base);
    ModelResult r = run(terms(project.base, 3, 1));
    expect_sound_loan(r);
    // The ratio decides the loan, the cash flow only its repayment.
    EXPECT_DOUBLE_EQ(r.scalar("debt"), plain.scalar("debt"));
    EXPECT_DOUBLE_EQ(r.p.num("idc"), plain.p.num("idc"));
    const double s = r.metrics.get("sculpt_dscr");
    EXPECT_GT(s, 1.0);
    for (int i = r.t; i < window_end(r); ++i) EXPECT_NEAR(dscr(r, i), s, 1e-9) << "year " << i;
    EXPECT_NEAR(r.metrics.get("min_dscr"), s, 1e-9);
    EXPECT_NEAR(r.metrics.get("avg_dscr"), s, 1e-9);
  }
}

TEST(Lender, LevelAndEqualPrincipalLoansSizedToTheTarget) {
  for (const auto& project : projects())
    for (I method : {I{1}, I{2}}) {
      SCOPED_TRACE(std::string(project.name) + ", repay_method " + std::to_string(method));
      ModelResult r = run(terms(project.base, method, 2, project.target));
      expect_sound_loan(r);
      ASSERT_EQ(r.scalar("debt_cap_binds"), 0.0);
      EXPECT_NEAR(r.metrics.get("min_dscr"), project.target, 1e-9);
      EXPECT_TRUE(std::isnan(r.metrics.get("sculpt_dscr")));
      // More debt would break the target: the tightest year sits on it.
      double tightest = INFINITY;
      for (int i = r.t; i < window_end(r); ++i) tightest = std::min(tightest, dscr(r, i));
      EXPECT_NEAR(tightest, project.target, 1e-9);
    }
}

TEST(Lender, CapBindsWhereTheCashFlowCarriesMore) {
  for (const auto& project : projects()) {
    SCOPED_TRACE(project.name);
    const ModelResult plain = run(project.base);
    ModelResult sculpted = run(terms(project.base, 3, 2, 1.3));
    expect_sound_loan(sculpted);
    EXPECT_EQ(sculpted.scalar("debt_cap_binds"), 1.0);
    EXPECT_DOUBLE_EQ(sculpted.scalar("debt"), plain.scalar("debt"));
    EXPECT_GT(sculpted.metrics.get("sculpt_dscr"), 1.3);
    EXPECT_NEAR(sculpted.metrics.get("min_dscr"), sculpted.metrics.get("sculpt_dscr"), 1e-9);

    // A capped annuity is the annuity the ratio gives: the same run, figure for figure.
    ModelResult level = run(terms(project.base, 1, 2, 1.3));
    EXPECT_EQ(level.scalar("debt_cap_binds"), 1.0);
    for (std::size_t m = 0; m < Metrics::names().size(); ++m) {
      if (Metrics::names()[m] == "sculpt_dscr") continue;
      EXPECT_EQ(level.metrics.values[m], plain.metrics.values[m]) << Metrics::names()[m];
    }
  }
}

TEST(Lender, YearsThatCannotMeetInterestHoldTheLoanDown) {
  // Five years of heavy insurance leave CFADS below any interest at the target.
  ParamSet o{{"om_cost_mode", I{0}}, {"insurance_rate", 0.15}, {"ins_rate2", 0.001}};
  ModelResult r = run(terms(o, 3, 2));
  expect_sound_loan(r);
  EXPECT_GT(r.scalar("debt"), 0.0);
  EXPECT_NEAR(r.metrics.get("min_dscr"), 1.3, 1e-9);
  EXPECT_EQ(r.metrics.get("default_years"), 0.0);
  // Repaid before the tenor ends, and no crumb left to bear interest.
  const int end = window_end(r);
  EXPECT_EQ(at(r, "debt_service", end - 1), 0.0);
  EXPECT_EQ(at(r, "interest", end - 1), 0.0);

  // With the loan the ratio gives, the same years pay interest alone and breach.
  ParamSet carried = o;
  carried.set("debt_ratio", 0.2);
  ModelResult ratio = run(terms(carried, 3, 1));
  expect_sound_loan(ratio);
  int interest_only = 0;
  for (int i = ratio.t; i < end; ++i) interest_only += at(ratio, "principal", i) == 0.0 && at(ratio, "opening", i) > 0;
  EXPECT_GT(interest_only, 0);
  EXPECT_EQ(ratio.metrics.get("default_years"), interest_only);
}

TEST(Lender, CashFlowThatCarriesNoDebtGetsNone) {
  const ParamSet no_sales{{"benchmark_tariff", 0.0}, {"market_price", 0.0}, {"overgen_price", 0.0}};
  for (I method : {I{1}, I{2}, I{3}}) {
    SCOPED_TRACE("repay_method " + std::to_string(method));
    ModelResult r = run(terms(no_sales, method, 2));
    expect_sound_loan(r);
    EXPECT_EQ(r.scalar("debt"), 0.0);
    EXPECT_EQ(r.p.num("idc"), 0.0);
    EXPECT_DOUBLE_EQ(r.scalar("equity"), r.p.num("total_investment") - r.scalar("wc_loan"));
    EXPECT_TRUE(std::isnan(r.metrics.get("sculpt_dscr")));
    EXPECT_EQ(r.metrics.get("lockup_years"), 0.0);
  }
}

TEST(Lender, TenorTheProjectCannotCarryIsRefused) {
  for (const auto& project : projects())
    for (I tenor : {I{1}, I{2}}) {
      ParamSet o = terms(project.base, 3, 1);
      o.set("debt_tenor", tenor);
      try {
        run(o);
        ADD_FAILURE() << project.name << ": a " << tenor << "-year tenor gave a result";
      } catch (const LoanRefused& e) {
        const std::string why = e.what();
        EXPECT_EQ(e.why, LoanRefused::Why::cannot_carry);
        EXPECT_EQ(e.key, "debt_tenor");
        EXPECT_EQ(e.terms.years, tenor);
        EXPECT_LT(e.cover, 1.0);
        EXPECT_NE(why.find("debt_tenor " + std::to_string(tenor)), std::string::npos) << why;
      }
      // Sized by the target instead, the same tenor carries a smaller loan.
      ModelResult sized = run(terms(o, 3, 2));
      expect_sound_loan(sized);
      EXPECT_LT(sized.scalar("debt"), cap(sized));
    }
}

TEST(Lender, UnsettledLoanIsAnErrorNeverAResult) {
  const ParamSet o = terms({}, 3, 2, 1.6);
  EXPECT_GT(run(o).scalar("debt_rounds"), 2.0);
  try {
    compute_within(o, 2);
    ADD_FAILURE() << "two rounds gave a result";
  } catch (const LoanRefused& e) {
    EXPECT_EQ(e.why, LoanRefused::Why::unsettled);
    EXPECT_EQ(e.key, "debt_sizing");
    EXPECT_EQ(e.rounds, 2);
    const std::string why = e.what();
    for (const char* input : {"did not settle", "debt_ratio", "debt_tenor", "target_dscr", "repay_method"})
      EXPECT_NE(why.find(input), std::string::npos) << input << " in " << why;
  }
}

TEST(Lender, CoverLevelsOutsideTheirRangeAreRefusedByName) {
  struct Case {
    const char* key;
    double value;
    bool refused;
  };
  const Case cases[] = {
      {"target_dscr", 0.99, true}, {"target_dscr", 5.01, true}, {"target_dscr", NAN, true},
      {"target_dscr", 1.0, false}, {"target_dscr", 5.0, false}, {"lockup_dscr", -0.1, true},
      {"lockup_dscr", 6.0, true},  {"default_dscr", -1.0, true}, {"default_dscr", 0.0, false},
  };
  for (const auto& c : cases) {
    ParamSet o{{c.key, c.value}};
    if (c.refused) {
      try {
        run(o);
        ADD_FAILURE() << c.key << " " << c.value << " was accepted";
      } catch (const InvalidInput& e) {
        EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(run(o)) << c.key << " " << c.value;
    }
  }
}

TEST(Lender, CovenantYearsCountRepaymentYearsBelowTheLevel) {
  // The default annuity's DSCR runs from 1.493 (its last year) upwards, 1.502 the year before.
  struct Case {
    double lockup, in_default;
    double lockup_years, default_years;
  };
  const Case cases[] = {{1.10, 1.00, 0, 0}, {1.50, 1.00, 1, 0}, {5.0, 1.00, 10, 0}, {5.0, 5.0, 10, 10}};
  for (const auto& c : cases) {
    ModelResult r = run({{"lockup_dscr", c.lockup}, {"default_dscr", c.in_default}});
    EXPECT_EQ(r.metrics.get("lockup_years"), c.lockup_years) << c.lockup;
    EXPECT_EQ(r.metrics.get("default_years"), c.default_years) << c.in_default;
  }
  // No loan, no breach, however high the level.
  ModelResult none = run({{"debt_ratio", 0.0}, {"lockup_dscr", 5.0}});
  EXPECT_EQ(none.metrics.get("lockup_years"), 0.0);
  EXPECT_TRUE(std::isnan(none.metrics.get("min_llcr")));
}

TEST(Lender, CoverRatiosOutsideTheLoanAreUndefined) {
  ModelResult r = run();
  for (int i = 0; i < r.n; ++i) {
    const bool owed = i >= r.t && i < window_end(r);
    EXPECT_EQ(std::isnan(at(r, "llcr", i)), !owed) << "year " << i;
    EXPECT_EQ(std::isnan(at(r, "plcr", i)), !owed) << "year " << i;
  }
  // An annuity's last instalment is its last year's CFADS ÷ DSCR, discounted one year.
  const int last = window_end(r) - 1;
  EXPECT_NEAR(at(r, "llcr", last), dscr(r, last), 1e-12);
}

TEST(Lender, PlainLoansRunOnce) {
  for (const auto& project : projects())
    for (I method : {I{1}, I{2}}) EXPECT_EQ(run(terms(project.base, method, 1)).scalar("debt_rounds"), 1.0);
}

}  // namespace
}  // namespace tarvo::engine::test
