// The pieces of a risk run on their own: the Latin hypercube, the inverse
// distribution functions, the summaries and the loop over worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "risk/energy_cases.hpp"
#include "risk/latin_hypercube.hpp"
#include "risk/monte_carlo.hpp"
#include "risk/spread.hpp"
#include "risk/statistics.hpp"

namespace tarvo::risk {
namespace {

// The sample is one flat array, run by run, so dimension d of run r sits at r * dims + d. With 997
// values in 997 strata, a set of size 997 means no stratum was hit twice, and so none was missed.
TEST(LatinHypercube, EveryStratumOnceInEveryDimension) {
  const std::size_t runs = 997, dims = 4;
  const auto u = latin_hypercube(runs, dims, 42);
  ASSERT_EQ(u.size(), runs * dims);
  for (std::size_t d = 0; d < dims; ++d) {
    std::set<std::size_t> strata;
    for (std::size_t r = 0; r < runs; ++r) {
      const double v = u[r * dims + d];
      ASSERT_GT(v, 0.0);
      ASSERT_LT(v, 1.0);
      // Multiplying by runs and truncating gives the stratum index: 0.5 × 997 = 498.5 falls in
      // stratum 498.
      strata.insert(static_cast<std::size_t>(v * runs));
    }
    EXPECT_EQ(strata.size(), runs) << "dimension " << d;
  }
}

TEST(LatinHypercube, SeedDecidesTheSample) {
  EXPECT_EQ(latin_hypercube(500, 3, 7), latin_hypercube(500, 3, 7));
  EXPECT_NE(latin_hypercube(500, 3, 7), latin_hypercube(500, 3, 8));
  // Dimensions are not copies of one another.
  const auto u = latin_hypercube(500, 2, 7);
  std::size_t same = 0;
  // Two unrelated shuffles of 500 strata agree in about one place on average, so the limit of 10
  // leaves room for chance while copied columns would give 500.
  for (std::size_t r = 0; r < 500; ++r) same += static_cast<int>(u[2 * r] * 500) == static_cast<int>(u[2 * r + 1] * 500);
  EXPECT_LT(same, 10u);
}

TEST(Spread, InverseDistributionFunctions) {
  struct Case {
    Spread s;
    double u, change;
  };
  // A Spread lists the distribution, the sd, then lo, mode and hi, all in percent; the sd is 0
  // where it is not used. The uniform from −10 to 30 at u = 0.25 gives −10 + 0.25 × 40 = 0. The
  // triangular case gives −10 + sqrt(56.25) = −2.5. Cases with zero width must return their single
  // value, not divide by the range.
  const Case cases[] = {
      {{Dist::normal, 5.0}, 0.5, 0.0},
      {{Dist::normal, 5.0}, 0.975, 5.0 * 1.959963984540054},
      {{Dist::normal, 5.0}, 0.1, -5.0 * 1.2815515655446004},
      {{Dist::normal, 0.0}, 0.999, 0.0},
      {{Dist::uniform, 0, -10, 0, 30}, 0.25, 0.0},
      {{Dist::uniform, 0, 7, 7, 7}, 0.9, 7.0},
      {{Dist::triangular, 0, -10, 0, 10}, 0.5, 0.0},
      // Below the mode: lo + sqrt(u (hi − lo)(mode − lo)).
      {{Dist::triangular, 0, -10, 5, 20}, 0.125, -10.0 + std::sqrt(0.125 * 30.0 * 15.0)},
      {{Dist::triangular, 0, 3, 3, 3}, 0.2, 3.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(change_at(c.s, c.u), c.change, 1e-9) << "u " << c.u;
  EXPECT_DOUBLE_EQ(moved(1500.0, -10.0), 1350.0);
}

TEST(Statistics, PercentilesAndSummary) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Percentiles interpolate between sorted values at position p × (n − 1): 0.10 gives index 1,
  // value 2, and 0.95 gives position 9.5, halfway between 10 and 11.
  EXPECT_DOUBLE_EQ(percentile(v, 0.10), 2.0);
  EXPECT_DOUBLE_EQ(percentile(v, 0.50), 6.0);
  EXPECT_DOUBLE_EQ(percentile(v, 0.95), 10.5);
  EXPECT_DOUBLE_EQ(percentile(v, 1.0), 11.0);
  const Summary s = summarise(v);
  EXPECT_EQ(s.n, 11u);
  EXPECT_DOUBLE_EQ(s.mean, 6.0);
  // Squared deviations from 6 add up to 110, and dividing by n − 1 = 10 gives 11, so this is the
  // sample standard deviation.
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(11.0));
  EXPECT_DOUBLE_EQ(s.min, 1.0);
  EXPECT_DOUBLE_EQ(s.max, 11.0);
  // An empty sample has no mean: it is NaN with n = 0, not a zero that could pass for a result.
  EXPECT_TRUE(std::isnan(summarise({}).mean));
  EXPECT_EQ(summarise({}).n, 0u);
  // Equal values give that value exactly, whatever their size.
  const std::vector<double> same(1000, 0.1324660355981588);
  const Summary e = summarise(same);
  // The comparison is exact on purpose: adding 1000 copies and dividing can be off in the last
  // digits, which would also leave a tiny sd.
  for (double x : {e.mean, e.p10, e.p50, e.p90, e.min, e.max}) EXPECT_EQ(x, same[0]);
  EXPECT_EQ(e.sd, 0.0);
}

TEST(Statistics, Histogram) {
  std::vector<double> v;
  // Quarters are exact in binary, so the values run from 0 to exactly 99.75 and the outer edges
  // can be compared with EXPECT_EQ.
  for (int i = 0; i < 400; ++i) v.push_back(i * 0.25);
  const Histogram h = histogram(v);
  ASSERT_EQ(h.edges.size(), 41u);
  ASSERT_EQ(h.counts.size(), 40u);
  EXPECT_EQ(h.edges.front(), 0.0);
  EXPECT_EQ(h.edges.back(), 99.75);
  std::size_t total = 0;
  for (auto c : h.counts) total += c;
  // The largest value lies on the last edge, so the last bin has to include its upper edge or the
  // total would be 399.
  EXPECT_EQ(total, v.size());
  EXPECT_TRUE(std::is_sorted(h.edges.begin(), h.edges.end()));

  // Equal values span no width, so the edges have to be spread around the value. All five land in
  // bin 20, which starts at the middle one of the 41 edges.
  const Histogram one = histogram(std::vector<double>(5, 2.0));
  EXPECT_LT(one.edges.front(), 2.0);
  EXPECT_GT(one.edges.back(), 2.0);
  EXPECT_EQ(one.counts[20], 5u);
  EXPECT_EQ(histogram({}).edges.size(), 0u);
}

TEST(EnergyCases, HoursFromTheTwoUncertainties) {
  ASSERT_EQ(ENERGY_CASES.size(), 4u);
  const double iav = 0.04, unc = 0.05, p50 = 1542.0;
  // Only the iav variance shrinks with the averaging period; unc stays whole. That gives s1 =
  // 0.0640 and s10 = sqrt(0.00016 + 0.0025) = 0.0516.
  const double s1 = std::sqrt(0.04 * 0.04 + 0.05 * 0.05), s10 = std::sqrt(0.04 * 0.04 / 10 + 0.05 * 0.05);
  // The order must match ENERGY_CASES. The factors are normal quantiles rounded to four decimals,
  // and the 1e-9 tolerance holds only if case_hours uses the same rounded ones.
  const double expected[] = {p50, p50 * (1 - 1.2816 * s10), p50 * (1 - 1.2816 * s1), p50 * (1 - 2.3263 * s1)};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(case_hours(ENERGY_CASES[i], p50, iav, unc), expected[i], 1e-9) << ENERGY_CASES[i].name_en;
  EXPECT_NEAR(sigma_over(iav, unc, 1), 0.0640312423743285, 1e-15);
  EXPECT_EQ(case_hours(ENERGY_CASES[3], p50, 0, 0), p50);
}

// A run that reports its driver values as its metrics, so the sample itself shows.
MakeRun echo() {
  // A MakeRun is a factory: calling it returns the function that does a run. Neither lambda
  // captures anything, so runs share no state.
  return [] {
    return [](std::span<const double> v) {
      Outcome o;
      o.ok = v[0] >= 0.0;
      if (!o.ok) o.error = "refused";
      // Driver values repeat until every metric is filled: with three drivers, metrics 0 to 2 are
      // a, b and c, and metric 3 would be a again. At least one driver is needed.
      for (std::size_t i = 0; i < METRIC_COUNT; ++i) o.values[i] = v[i % v.size()];
      return o;
    };
  };
}

std::vector<Driver> drivers() {
  // The spreads are percentages of the base: a has sd 5, b runs from 1.6 to 2.8 and c from 5 to
  // 15. The final flag makes c a whole number.
  return {{"a", 100.0, {Dist::normal, 5.0}, false},
          {"b", 2.0, {Dist::triangular, 0, -20, 0, 40}, false},
          {"c", 10.0, {Dist::uniform, 0, -50, 0, 50}, true}};
}

TEST(MonteCarlo, SameSampleWhateverTheThreadCount) {
  const auto one = run_all(drivers(), 3001, 9, 1, echo());
  // 3001 divides by neither 2 nor 7, so the threads cannot get equal shares. Results must still
  // match run by run, in order.
  for (unsigned threads : {2u, 7u, 0u}) {
    const auto many = run_all(drivers(), 3001, 9, threads, echo());
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t r = 0; r < one.size(); ++r) ASSERT_EQ(many[r].values, one[r].values) << threads << " threads, run " << r;
  }
  // The whole-number driver stays whole.
  for (const auto& o : one) EXPECT_EQ(o.values[2], std::nearbyint(o.values[2]));
}

TEST(MonteCarlo, ACallersSampleRunsAsItsOwnRows) {
  // run_all is run_sample on the seed's hypercube; another sample gives other values,
  // each run's driver values read from its own row.
  const std::vector<double> u = latin_hypercube(500, 3, 4);
  const auto sampled = run_sample(drivers(), 500, u, 3, echo());
  const auto all = run_all(drivers(), 500, 4, 2, echo());
  ASSERT_EQ(sampled.size(), all.size());
  for (std::size_t r = 0; r < all.size(); ++r) ASSERT_EQ(sampled[r].values, all[r].values) << r;
  std::vector<double> row(3);
  // Run 7 starts at element 21 of the flat sample. The output row is sized beforehand, one slot
  // per driver.
  driver_values(drivers(), std::span<const double>(u).subspan(7 * 3, 3), row);
  EXPECT_EQ(sampled[7].values[0], row[0]);
  const auto other = run_sample(drivers(), 500, latin_hypercube(500, 3, 5), 3, echo());
  EXPECT_NE(other[7].values, sampled[7].values);
  // 501 runs of three drivers need 1503 numbers but u holds 1500, so the size mismatch is
  // rejected.
  EXPECT_THROW(run_sample(drivers(), 501, u, 1, echo()), std::invalid_argument);
}

TEST(MonteCarlo, NormalDriverKeepsItsMeanAndSpread) {
  const auto runs = run_all(drivers(), 20000, 3, 0, echo());
  double sum = 0, ss = 0;
  for (const auto& o : runs) sum += o.values[0];
  const double mean = sum / runs.size();
  for (const auto& o : runs) ss += (o.values[0] - mean) * (o.values[0] - mean);
  const double sd = std::sqrt(ss / (runs.size() - 1));
  EXPECT_NEAR(mean, 100.0, 100.0 * 0.02);
  EXPECT_NEAR(sd, 5.0, 5.0 * 0.02);
}

TEST(MonteCarlo, RefusedRunsAreKeptAndOtherFailuresRethrown) {
  // Uniform −150 %…+50 % of 1: a quarter of the runs go below zero and are refused.
  const std::vector<Driver> d = {{"a", 1.0, {Dist::uniform, 0, -150, 0, 50}, false}};
  const auto runs = run_all(d, 1000, 1, 0, echo());
  // The count is exact, not approximate: a value is negative when u < 0.25, and that bound falls
  // between strata 249 and 250 of 1000. Refused runs stay in the result with ok false.
  EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](const Outcome& o) { return !o.ok; }), 250);

  const MakeRun throws = [] {
    return [](std::span<const double> v) -> Outcome {
      // With mean 100 and sd 5, about a fifth of the runs exceed 104, so several workers can throw
      // in the same call. An exception leaving a std::thread ends the program, so it must be
      // caught there and rethrown to the caller.
      if (v[0] > 104.0) throw std::logic_error("not a refusal");
      return Outcome{};
    };
  };
  EXPECT_THROW(run_all(drivers(), 2000, 1, 4, throws), std::logic_error);
  EXPECT_THROW(run_all(drivers(), 2000, 1, 1, throws), std::logic_error);
}

}  // namespace
}  // namespace tarvo::risk
