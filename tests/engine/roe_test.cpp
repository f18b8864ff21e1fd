// Average ROE counts only the operating years whose book equity is positive.
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

double expected_roe(const ModelResult& r) {
  double sum = 0;
  int years = 0;
  for (int i = r.t; i < r.n; ++i) {
    const double book = r.scalar("equity") + at(r, "reserve_cum", i) + at(r, "re", i);
    if (book > 0) {
      sum += at(r, "ni", i) / book;
      ++years;
    }
  }
  return years ? sum / years : NAN;
}

TEST(AverageRoe, DefaultEveryYearCounts) {
  ModelResult r = run();
  double sum = 0;
  for (int i = r.t; i < r.n; ++i)
    sum += at(r, "ni", i) / (r.scalar("equity") + at(r, "reserve_cum", i) + at(r, "re", i));
  EXPECT_NEAR(r.metrics.get("avg_roe"), sum / 25, 1e-15);
}

TEST(AverageRoe, LossesThatWipeOutEquityAreLeftOut) {
  // Losses push book equity below zero part-way through the operation.
  ModelResult r = run({{"benchmark_tariff", 0.1}, {"market_price", 0.1}});
  int negative = 0;
  for (int i = r.t; i < r.n; ++i)
    negative += r.scalar("equity") + at(r, "reserve_cum", i) + at(r, "re", i) <= 0;
  ASSERT_GT(negative, 0);
  ASSERT_LT(negative, r.a);
  const double roe = r.metrics.get("avg_roe");
  EXPECT_NEAR(roe, expected_roe(r), 1e-15);
  EXPECT_LT(std::fabs(roe), 10.0);  // a floor of 1e-9 under book equity gave about -4e11
}

TEST(AverageRoe, NaNWhenBookEquityIsNeverPositive) {
  // Fully debt-funded including working capital: equity is negative from the start and
  // losses keep it there.
  ModelResult r = run({{"debt_ratio", 1.0}, {"debt_base_mode", std::int64_t{1}}, {"benchmark_tariff", 0.05},
                       {"market_price", 0.05}});
  ASSERT_LT(r.scalar("equity"), 0.0);
  for (int i = r.t; i < r.n; ++i)
    ASSERT_LE(r.scalar("equity") + at(r, "reserve_cum", i) + at(r, "re", i), 0.0);
  EXPECT_TRUE(std::isnan(r.metrics.get("avg_roe")));
}

}  // namespace
}  // namespace tarvo::engine::test
