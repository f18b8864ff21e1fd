/*
 * Lays the periods out in time order, which first_of relies on: with t = 2 and per_year = 4, year
 * index 3 starts at period 6.
 */
#include "engine/timeline.hpp"

namespace tarvo::engine {

void Timeline::build(int t, int a, int per_year) {
  t_ = t;
  a_ = a;
  // Kept at 1 or more because it is a divisor below.
  per_year_ = per_year < 1 ? 1 : per_year;
  periods_.clear();
  periods_.reserve(static_cast<std::size_t>(t + a * per_year_));
  for (int y = 1; y <= t; ++y) periods_.push_back({y, 0, 1.0, Phase::construction, 0});
  const double fraction = 1.0 / per_year_;
  for (int k = 1; k <= a; ++k)
    for (int j = 0; j < per_year_; ++j) periods_.push_back({t + k, j, fraction, Phase::operation, k});
}

}  // namespace tarvo::engine
