// The five financial functions on the worked flows.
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
  };
  for (const auto& c : cases) {
    double r = irr(c.cfs);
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

TEST(Finance, Mirr) {
  EXPECT_NEAR(mirr(Flows{-100, 50, 70}, 0.1, 0.1), std::sqrt(1.25) - 1, 1e-12);
  EXPECT_NEAR(mirr(Flows{-100, 50, 70}, 0.1, 0.1), 0.118034, 1e-6);
  for (const Flows& f : {Flows{-100}, Flows{100, 50}, Flows{-100, -50}, Flows{0, 0}, Flows{}})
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
