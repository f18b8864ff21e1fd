// Goal seek on functions whose roots are known: what it finds, and how it says no.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/goal_seek.hpp"

namespace tarvo::engine {
namespace {

// Runs goal_seek on small functions with known roots and checks the status, the point reported and
// the number of evaluations. One helper gives a start and an optional floor and leaves the ends to
// the search; the other fixes both ends. The table test wraps each function in a counter, so the
// search's own count is held against the real one. The later tests each look at one search that
// finds nothing: the interval covered, a hole around the root, and a spent budget.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

SeekRange around(double start, double lower_bound = -std::numeric_limits<double>::infinity()) {
  SeekRange r;
  r.start = start;
  r.lower_bound = lower_bound;
  return r;
}
SeekRange given(double start, double lo, double hi) {
  SeekRange r;
  r.start = start;
  r.lo = lo;
  r.hi = hi;
  return r;
}

struct SeekCase {
  std::string name;
  std::function<double(double)> f;
  double target;
  SeekRange range;
  SeekStatus status;
  double root;  // the root expected when found (NaN: any root will do)
};

TEST(GoalSeek, FindsOrRefusesByCase) {
  const SeekRange near_one = around(1.0);
  const SeekCase cases[] = {
      {"linear", [](double x) { return 3 * x - 1; }, 5.0, near_one, SeekStatus::found, 2.0},
      {"steep exponential", [](double x) { return std::exp(8 * x); }, 1e6, near_one, SeekStatus::found, std::log(1e6) / 8},
      {"zero target", [](double x) { return x * x - 4; }, 0.0, near_one, SeekStatus::found, 2.0},
      // Not monotone: the parabola is back above the target on both sides, so no
      // end-to-end bracket exists; the scan finds the root nearest the start.
      {"parabola, root nearer the start", [](double x) { return (x - 3) * (x - 3); }, 1.0, around(3.5),
       SeekStatus::found, 4.0},
      {"far target, widening", [](double x) { return x; }, 90.0, near_one, SeekStatus::found, 90.0},
      {"bounded below", [](double x) { return x; }, -1.0, around(1.0, 0.0),
       SeekStatus::unreachable, NaN},
      {"never reaches", [](double x) { return std::atan(x); }, 2.0, near_one, SeekStatus::unreachable, NaN},
      {"undefined everywhere", [](double) { return NaN; }, 1.0, near_one, SeekStatus::undefined, NaN},
      {"undefined on the left", [](double x) { return x < 0.8 ? NaN : x; }, 1.2, near_one, SeekStatus::found, 1.2},
      {"step across the target", [](double x) { return x < 1.7 ? 0.0 : 1.0; }, 0.5, near_one, SeekStatus::jump, NaN},
      {"given range", [](double x) { return std::sin(x); }, 0.0, given(1.0, 2.0, 4.0),
       SeekStatus::found, M_PI},
      {"given range misses", [](double x) { return x; }, 10.0, given(1.0, 0.0, 5.0),
       SeekStatus::unreachable, NaN},
      // The target lies between the last defined point of the scan and an undefined one:
      // a payback that grows without bound toward the tariff where it stops, a cover
      // ratio whose loan is refused beyond some price.
      {"undefined below, target at the edge", [](double x) { return x < 0.09 ? NaN : 1 / (x - 0.08); }, 9.0,
       around(0.4015, 0.0), SeekStatus::found, 0.08 + 1.0 / 9},
      {"refused above, target at the edge", [](double x) { return x > 20 ? NaN : 30 / x; }, 1.6, around(3.0, 0.0),
       SeekStatus::found, 18.75},
      {"undefined on a given range's grid", [](double x) { return x < 0.6 ? NaN : x; }, 0.7, given(1.0, 0.0, 4.0),
       SeekStatus::found, 0.7},
      {"undefined stretch, target beyond its edge", [](double x) { return x < 0.6 ? NaN : x; }, 0.3,
       given(1.0, 0.0, 4.0), SeekStatus::unreachable, NaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto counted = [&](double x) { return ++calls, c.f(x); };
    const SeekResult r = goal_seek(counted, c.target, c.range);
    ASSERT_EQ(r.status, c.status) << "x=" << r.x << " fx=" << r.fx;
    EXPECT_EQ(r.evaluations, calls);
    if (r.status == SeekStatus::found) {
      EXPECT_LE(std::abs(r.fx - c.target), seek_tolerance(c.target));
      EXPECT_EQ(r.fx, c.f(r.x));
      if (!std::isnan(c.root)) {
        EXPECT_NEAR(r.x, c.root, 1e-6);
      }
    }
  }
}

TEST(GoalSeek, UnreachableReportsWhatWasSeen) {
  // 2x = -5 needs x = -2.5, below the floor of 0, so the search must stop at 0, where the smallest
  // value seen is 0.
  const SeekResult r = goal_seek([](double x) { return 2 * x; }, -5.0, around(4.0, 0.0));
  ASSERT_EQ(r.status, SeekStatus::unreachable);
  EXPECT_EQ(r.searched_lo, 0.0);
  EXPECT_EQ(r.seen_min, 0.0);
  EXPECT_GT(r.searched_hi, 4.0);
  EXPECT_EQ(r.seen_max, 2 * r.searched_hi);
}

TEST(GoalSeek, UnreachableBesideAnUndefinedStretchReportsTheSpanUpToItsEdge) {
  // Defined from 0.6 on: the scan's grid sees 1.0 at least, the edge search gets close to 0.6.
  const SeekResult r = goal_seek([](double x) { return x < 0.6 ? NaN : x; }, 0.3, given(1.0, 0.0, 4.0));
  ASSERT_EQ(r.status, SeekStatus::unreachable);
  EXPECT_NEAR(r.seen_min, 0.6, 1e-6);
  EXPECT_EQ(r.seen_max, 4.0);
}

TEST(GoalSeek, UndefinedInsideTheBracketIsNotAnAnswer) {
  // The sign changes between 1 and 1.25, but the function has a hole there.
  auto f = [](double x) { return x > 1.05 && x < 1.2 ? NaN : x - 1.1; };
  // f(1) = -0.1 and f(1.25) = 0.15, but the crossing at 1.1 lies in the hole from 1.05 to 1.2.
  const SeekResult r = goal_seek(f, 0.0, around(1.0));
  EXPECT_NE(r.status, SeekStatus::found);
}

TEST(GoalSeek, BudgetRunsOut) {
  SeekAccuracy tight;
  tight.max_evaluations = 3;
  const SeekResult r = goal_seek([](double x) { return x; }, 1000.0, around(1.0), tight);
  EXPECT_EQ(r.status, SeekStatus::budget);
  EXPECT_EQ(r.evaluations, 3);
}

}  // namespace
}  // namespace tarvo::engine
