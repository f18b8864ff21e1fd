// The five financial functions on the worked flows.
#include <random>
#include <vector>

#include "engine/finance.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

using Flows = std::vector<double>;

TEST(Finance, Npv) {
  EXPECT_NEAR(npv(0.1, Flows{-100, 110}), 0.0, 1e-12);
  EXPECT_NEAR(npv(0.0, Flows{1, 2, 3}), 6.0, 1e-15);
  EXPECT_NEAR(npv(0.05, Flows{100, 105, 110.25}), 300.0, 1e-12);
  EXPECT_EQ(npv(0.1, Flows{}), 0.0);
}

TEST(Finance, Irr) {
  struct Case {
    Flows cfs;
    double expected;  // NaN: no bracket
  };
  const Case cases[] = {
      {{-100, 110}, 0.1},
      {{-100, 60, 60}, 0.130662386291808},
      {{-100, -50}, NAN},
      {{100, 50}, NAN},
      {{-1000, 0, 0, 1331}, 0.1},
      // Flows that overflowed or lost their value have no rate, never a bound of the
      // search (an investment of 1e308 once showed 1,000 %).
      {{-INFINITY, NAN, NAN}, NAN},
      {{-INFINITY, 110, 110}, NAN},
      {{-100, 60, INFINITY}, NAN},
      {{-100, NAN, 60, 60}, NAN},
  };
  for (const auto& c : cases) {
    double r = irr(c.cfs);
    EXPECT_TRUE(std::isnan(irr_bisect(c.cfs)) == std::isnan(c.expected));
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_NEAR(r, c.expected, 1e-9);
      EXPECT_LT(std::fabs(npv(r, c.cfs)), 1e-9);
    }
  }
}

TEST(Finance, IrrOfAnEngineLengthSeriesMatchesItsNpvRoot) {
  Flows cfs(26, 7000.0);
  cfs[0] = -43749.2;
  double r = irr(cfs);
  EXPECT_LT(std::fabs(npv(r, cfs)), 1e-9);
  EXPECT_GT(r, 0.1);
}

// The fast IRR must give bisection's answer: the same root where flows have several,
// NaN where it gives NaN, and within 1e-12 relative elsewhere, or within what
// bisection itself resolves where its stop at 1e-10 in value is the coarser one
// (flows of a few units). The shapes are the ones
// a model run produces (investment then income, cell replacements dipping below zero,
// a loss-making tail) and some it should not, over scales from cents to billions.
TEST(Finance, IrrMatchesBisectionOverASweep) {
  struct Shape {
    const char* name;
    int years;
    double dip_chance;   // chance that an income year turns into a loss year
    double dip_depth;    // size of such a loss against the year's income
    double sign_flip;    // chance that the whole series is negated (a lender's view)
  };
  const Shape shapes[] = {
      {"conventional", 26, 0.0, 0.0, 0.0},      {"replacement dips", 26, 0.15, 1.5, 0.0},
      {"deep dips", 26, 0.3, 4.0, 0.0},         {"long", 38, 0.1, 2.0, 0.0},
      {"short", 3, 0.2, 2.0, 0.0},              {"negated", 26, 0.15, 1.5, 1.0},
      {"erratic", 12, 0.5, 3.0, 0.5},
  };
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 2000; ++trial) {
      const double scale = std::pow(10.0, -2.0 + 11.0 * unit(rng));
      const int build_years = 1 + static_cast<int>(unit(rng) * 3);
      Flows cfs(shape.years);
      const double income = scale * (0.02 + 0.3 * unit(rng));
      for (int i = 0; i < shape.years; ++i) {
        if (i < build_years && i < shape.years - 1) {
          cfs[i] = -scale * (0.5 + unit(rng)) / build_years;
        } else {
          cfs[i] = income * (0.8 + 0.4 * unit(rng));
          if (unit(rng) < shape.dip_chance) cfs[i] -= shape.dip_depth * income * unit(rng);
        }
      }
      if (unit(rng) < shape.sign_flip)
        for (double& c : cfs) c = -c;
      const double fast = irr(cfs), reference = irr_bisect(cfs);
      SCOPED_TRACE(::testing::Message() << shape.name << " trial " << trial);
      ASSERT_EQ(std::isnan(fast), std::isnan(reference)) << fast << " vs " << reference;
      if (std::isnan(reference)) continue;
      ++compared;
      double slope = 0.0;  // d(present value) / d(rate) at the root
      for (std::size_t i = 1; i < cfs.size(); ++i)
        slope -= static_cast<double>(i) * cfs[i] / std::pow(1 + reference, static_cast<double>(i) + 1);
      const double resolved = 2e-10 / std::fabs(slope);
      EXPECT_NEAR(fast, reference, std::max(1e-12 * std::max(std::fabs(reference), 1e-3), resolved));
    }
  }
  // The sweep means something only if most series have a root.
  EXPECT_GT(compared, 7000);
}

// Model runs over the scenarios and a spread of tariffs, costs and periods: every IRR
// metric is bisection's to 1e-12 relative.
TEST(Finance, EngineIrrsMatchBisection) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (const auto& [name, scenario_overrides] : SCENARIOS) {
    for (int trial = 0; trial < 60; ++trial) {
      ParamSet o = scenario_overrides;
      if (trial > 0) {
        o.set("benchmark_tariff", 0.15 + 0.4 * unit(rng));
        o.set("epc_price_station", 2.0 + 3.0 * unit(rng));
        o.set("debt_ratio", 0.9 * unit(rng));
        o.set("oper_period", static_cast<std::int64_t>(15 + unit(rng) * 20));
        o.set("cap_dc_mw", std::pow(10.0, -1.0 + 4.0 * unit(rng)));
      }
      ModelResult r = compute(o);
      auto project = r.array("cf_project"), equity = r.array("cf_equity"), tax = r.array("tax_unlev");
      std::vector<double> pretax(project.begin(), project.end());
      for (std::size_t i = 0; i < pretax.size(); ++i) pretax[i] += tax[i];
      const std::pair<const char*, double> cases[] = {
          {"project_irr", irr_bisect(project)},
          {"equity_irr", irr_bisect(equity)},
          {"project_irr_pretax", irr_bisect(pretax)},
      };
      for (const auto& [metric, reference] : cases) {
        const double fast = r.metrics.get(metric);
        SCOPED_TRACE(::testing::Message() << name << " trial " << trial << " " << metric);
        ASSERT_EQ(std::isnan(fast), std::isnan(reference));
        if (std::isnan(reference)) continue;
        ++compared;
        EXPECT_NEAR(fast, reference, 1e-12 * std::max(std::fabs(reference), 1e-3));
      }
    }
  }
  EXPECT_GT(compared, 500);
}

// Solved side by side, each series gets its own IRR bit for bit, whichever way it is
// settled (Newton in few or many steps, bisection for several roots, NaN without a
// sign change) and however many series share the pass.
TEST(Finance, IrrEachIsEachSeriesIrr) {
  const Flows series[] = {
      {-100, 60, 60},
      {-43749.2, 6900, 6900, 6900, 6900, 6900, 6900, 6900, 6900, 6900},
      {-100, 230, -132, 0, 0, 0, 0, 0, 0, 0},  // two roots: bisection's pick
      {100, 50, 50, 50, 50, 50, 50, 50, 50, 50},
      {-1e9, 1, 1, 1, 1, 1, 1, 1, 1, 1e10},
      {-100, 0, 0, 0, 0, 0, 0, 0, 0, 100.0000001},
      {-5, 1, 1, 1, 1, 1, 1, 1, 1, 1},
  };
  std::vector<std::span<const double>> same_length;
  for (const Flows& f : series)
    if (f.size() == 10) same_length.emplace_back(f);
  for (std::size_t count = 1; count <= same_length.size(); ++count) {
    std::vector<double> out(count);
    irr_each({same_length.data(), count}, out);
    for (std::size_t j = 0; j < count; ++j) {
      const double alone = irr(same_length[j]);
      EXPECT_TRUE(std::isnan(alone) ? std::isnan(out[j]) : out[j] == alone) << count << " series, #" << j;
    }
  }
  double one = 0.0;
  const std::span<const double> first{series[0]};
  irr_each({&first, 1}, {&one, 1});
  EXPECT_EQ(one, irr(series[0]));
}

TEST(Finance, Mirr) {
  EXPECT_NEAR(mirr(Flows{-100, 50, 70}, 0.1, 0.1), std::sqrt(1.25) - 1, 1e-12);
  EXPECT_NEAR(mirr(Flows{-100, 50, 70}, 0.1, 0.1), 0.118034, 1e-6);
  for (const Flows& f : {Flows{-100}, Flows{100, 50}, Flows{-100, -50}, Flows{0, 0}, Flows{},
                         Flows{-INFINITY, 50, 70}, Flows{-100, NAN, 70}})
    EXPECT_TRUE(std::isnan(mirr(f, 0.1, 0.1)));
  // Finance and reinvestment rates act on their own sides.
  EXPECT_NEAR(mirr(Flows{-100, -100, 300}, 0.0, 0.5), std::sqrt(300.0 / 200.0) - 1, 1e-12);
  EXPECT_NEAR(mirr(Flows{-100, 100, 100}, 0.5, 0.0), std::sqrt(200.0 / 100.0) - 1, 1e-12);
}

TEST(Finance, Payback) {
  struct Case {
    Flows cfs;
    double expected;
  };
  const Case cases[] = {
      {{-100, 60, 60}, 2 + 40.0 / 60},
      {{-100, 100}, 2.0},
      {{-100, 50}, NAN},
      {{0, 10}, 1.0},
      {{5, 10}, 1 + (-5.0) / 10},
      {{-100, 0, 100}, 3.0},
      {{}, NAN},
  };
  for (const auto& c : cases) {
    double r = payback(c.cfs);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(r));
    else
      EXPECT_NEAR(r, c.expected, 1e-12);
  }
}

TEST(Finance, AnnuityPrincipal) {
  EXPECT_DOUBLE_EQ(annuity_principal(1000, 0.0, 10), 100.0);
  EXPECT_DOUBLE_EQ(annuity_principal(1000, -0.01, 10), 100.0);
  EXPECT_NEAR(annuity_principal(1000, 0.05, 10), 129.504575, 1e-6);
  EXPECT_NEAR(annuity_principal(30449.443164, 0.07, 10), 4335.315677, 1e-6);
}

}  // namespace
}  // namespace tarvo::engine::test
