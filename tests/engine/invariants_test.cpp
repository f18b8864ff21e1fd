// Invariants over a sweep of varied inputs: every switch value, several periods,
// tenors shorter than the operation and as long as it, loss-making cases.
#include <random>

#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

struct Choice {
  const char* key;
  std::vector<Value> values;
};

const std::vector<Choice>& choices() {
  using I = std::int64_t;
  static const std::vector<Choice> c = {
      {"tariff_incl_tax", {I{0}, I{1}}},
      {"storage_rev_on", {I{0}, I{1}}},
      {"om_mode", {I{1}, I{2}}},
      {"cost_method", {I{1}, I{2}, I{3}}},
      {"om_cost_mode", {I{0}, I{1}}},
      {"insurance_method", {I{1}, I{2}}},
      {"repay_method", {I{1}, I{2}}},
      {"debt_base_mode", {I{0}, I{1}}},
      {"tax_holiday_mode", {I{0}, I{1}}},
      {"local_levy_mode", {I{0}, I{1}}},
      {"rd_method", {I{0}, I{1}}},
      {"plant_type", {I{1}, I{2}}},
      {"wacc_ccy", {std::string("CNY"), std::string("USD"), std::string("LOCAL")}},
      {"construct_period", {I{1}, I{2}, I{3}}},
      {"oper_period", {I{1}, I{2}, I{8}, I{25}, I{35}}},
      {"debt_tenor", {I{1}, I{5}, I{10}, I{30}, I{40}}},
      {"benchmark_tariff", {0.4015, 0.2, 0.05}},  // the last two lose money
      {"debt_ratio", {0.0, 0.5, 0.7, 0.95}},
      {"dsra_months", {0.0, 6.0}},
      {"reserve_rate", {0.0, 0.1}},
      {"vat_exempt_years", {I{25}, I{0}, I{3}}},
      {"warranty_years", {I{0}, I{2}}},
      {"dep_life", {I{20}, I{10}, I{40}, I{0}}},
      {"other_asset_base", {0.0, 300.0}},  // life 10 <= a, or life beyond a (see below)
      {"storage_duration", {4.0, 0.0, 2.0}},
      {"market_trade_hours", {0.0, 200.0}},
      {"wc_loan_ratio", {0.7, 0.0}},
      {"decomm_ratio", {0.0, 0.02}},
      {"sea_area_fee", {0.0, 50.0}},
  };
  return c;
}

// Every choice value appears with the defaults for everything else; then random mixes.
std::vector<ParamSet> sweep() {
  std::vector<ParamSet> cases;
  for (const auto& c : choices())
    for (const auto& v : c.values) {
      ParamSet o;
      o.set(c.key, v);
      cases.push_back(o);
    }
  std::mt19937 rng(20261218);
  for (int n = 0; n < 400; ++n) {
    ParamSet o;
    for (const auto& c : choices())
      o.set(c.key, c.values[std::uniform_int_distribution<std::size_t>(0, c.values.size() - 1)(rng)]);
    cases.push_back(o);
  }
  // A loan outliving the operation is refused (a test of its own): such a case runs
  // with the tenor cut to the operating period, so the sweep covers that end instead.
  for (ParamSet& o : cases) {
    const std::int64_t years = o.contains("oper_period") ? o.integer("oper_period") : DEFAULTS.integer("oper_period");
    const std::int64_t tenor = o.contains("debt_tenor") ? o.integer("debt_tenor") : DEFAULTS.integer("debt_tenor");
    if (tenor > years) o.set("debt_tenor", years);
  }
  return cases;
}

std::string describe(const ParamSet& o) {
  std::string s;
  for (const auto& [k, v] : o) {
    s += k + "=";
    if (auto d = std::get_if<double>(&v)) s += std::to_string(*d);
    if (auto i = std::get_if<std::int64_t>(&v)) s += std::to_string(*i);
    if (auto t = std::get_if<std::string>(&v)) s += *t;
    s += " ";
  }
  return s;
}

TEST(Invariants, Sweep) {
  for (const ParamSet& o : sweep()) {
    SCOPED_TRACE(describe(o));
    ModelResult r = run(o);
    ASSERT_EQ(r.n, r.t + r.a);
    for (std::string_view name : ModelResult::array_names()) {
      auto a = r.array(name);
      ASSERT_EQ(a.size(), static_cast<std::size_t>(r.n)) << name;
      // The loan-life cover ratios have no value where nothing is owed.
      if (name == "llcr" || name == "plcr") continue;
      for (double v : a) ASSERT_TRUE(std::isfinite(v)) << name;
    }
    const double scale = std::max(1.0, r.p.num("total_investment"));
    for (int i = 0; i < r.n; ++i) {
      EXPECT_NEAR(at(r, "cash_cf_check", i), 0.0, scale * 1e-10) << "year " << i;
      EXPECT_EQ(at(r, "dsra_target", i), at(r, "dsra_bal", i));
      EXPECT_NEAR(at(r, "bs_check", i), 0.0, scale * 1e-10) << "year " << i;
    }
    EXPECT_NEAR(r.scalar("wacc_capm"), r.p.num("discount_rate"), 1e-15);
    EXPECT_EQ(r.metrics.get("wacc_capm"), r.scalar("wacc_capm"));
    const double roe = r.metrics.get("avg_roe");
    EXPECT_TRUE(std::isnan(roe) || std::fabs(roe) < 100) << roe;
  }
}

// The same sweep under each way of sizing and repaying the loan on the cash flow: every
// run either settles to a sound loan or, ratio-sized and sculpted, is refused because the
// project cannot carry it.
TEST(Invariants, LenderTermsOverTheSweep) {
  using I = std::int64_t;
  const std::pair<I, I> lender_terms[] = {{3, 1}, {3, 2}, {1, 2}, {2, 2}};
  int refused = 0, settled = 0;
  for (const ParamSet& base : sweep())
    for (const auto& [method, sizing] : lender_terms) {
      ParamSet o = base;
      o.set("repay_method", method);
      o.set("debt_sizing", sizing);
      SCOPED_TRACE(describe(o));
      ModelResult r;
      try {
        r = run(o);
      } catch (const LoanRefused& e) {
        ASSERT_TRUE(method == 3 && sizing == 1) << e.what();
        ASSERT_EQ(e.why, LoanRefused::Why::cannot_carry) << e.what();
        ++refused;
        continue;
      }
      ++settled;
      const double debt = r.scalar("debt");
      ASSERT_GE(debt, 0.0);
      ASSERT_LE(debt, r.p.num("debt_ratio") * r.p.num("debt_base_amt") * (1 + 1e-12) + 1e-9);
      const int end = std::min<int>(r.t + static_cast<int>(r.p.integer("debt_tenor")), r.n);
      for (int i = 0; i < r.n; ++i) {
        ASSERT_GE(at(r, "principal", i), 0.0) << "year " << i;
        // A fixed schedule's last instalment may overshoot by a rounding error.
        ASSERT_GE(at(r, "closing", i), -1e-12 * debt) << "year " << i;
        ASSERT_TRUE(std::isfinite(at(r, "cfads", i)));
      }
      if (method == 3) {
        ASSERT_EQ(at(r, "closing", end - 1), 0.0);
        // A loan held down by a weak year is repaid early; the years after owe nothing.
        if (sizing == 2)
          for (int i = r.t; i < end; ++i)
            if (at(r, "debt_service", i) > 0) {
              ASSERT_GE(at(r, "cfads", i) / at(r, "debt_service", i), 1.3 - 1e-9);
            }
      }
      const double scale = std::max(1.0, r.p.num("total_investment"));
      for (int i = 0; i < r.n; ++i) ASSERT_NEAR(at(r, "bs_check", i), 0.0, scale * 1e-10) << "year " << i;
    }
  EXPECT_GT(refused, 0);
  EXPECT_GT(settled, refused);
}

}  // namespace
}  // namespace tarvo::engine::test

namespace tarvo::engine::test {
namespace {

// Any single numeric input at an extreme either runs to the end or is refused by
// name; it never crashes, hangs or reads outside an array.
TEST(Invariants, ExtremeSingleInputs) {
  const double extremes[] = {0.0, -1.0, 0.4, 1e12, -1e12, NAN, INFINITY, -INFINITY};
  for (const auto& [key, v] : DEFAULTS) {
    if (std::holds_alternative<std::string>(v)) continue;
    for (double x : extremes) {
      ParamSet o;
      o.set(key, x);
      try {
        ModelResult r = run(o);
        EXPECT_EQ(r.array("cash_cf_check").size(), static_cast<std::size_t>(r.n)) << key;
      } catch (const InvalidInput& e) {
        EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << key << ": " << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::engine::test
