// Time as a value: the periods of a run, each with its year, its fraction of that
// year, its phase and its operating index, and the conversions between annual figures
// and a period's. Construction years are one period each; every operating year splits
// into `per_year` periods of equal length, the grid lenders service and test debt on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::engine {

enum class Phase : std::uint8_t { construction, operation };

struct Period {
  int year;         // model year from 1
  int index;        // the period's place inside its year, from 0
  double fraction;  // of its year
  Phase phase;
  int op_index;     // operating year from 1; 0 in construction
};

// The debt-service frequencies the form offers (debt_periods): a year, a half, a quarter.
inline constexpr std::int64_t DEBT_PERIOD_CHOICES[] = {1, 2, 4};

class Timeline {
 public:
  // Lays out t construction years, then a operating years of `per_year` periods each;
  // keeps the storage of an earlier grid.
  void build(int t, int a, int per_year);

  std::span<const Period> periods() const { return periods_; }
  int size() const { return static_cast<int>(periods_.size()); }
  const Period& operator[](int i) const { return periods_[static_cast<std::size_t>(i)]; }
  int construction_years() const { return t_; }
  int operating_years() const { return a_; }
  int years() const { return t_ + a_; }
  int per_year() const { return per_year_; }
  // The first period of year index y (from 0) and how many periods it has.
  int first_of(int y) const { return y < t_ ? y : t_ + (y - t_) * per_year_; }
  int count_in(int y) const { return y < t_ ? 1 : per_year_; }
  // The year index (from 0) of period i.
  int year_of(int i) const { return periods_[static_cast<std::size_t>(i)].year - 1; }

  // An annual rate as the rate of one operating period: simple division, as loan
  // agreements quote a nominal rate paid per period.
  double period_rate(double annual) const { return annual / per_year_; }
  // A year's amount spread over its periods: period i's share (an even split).
  double share(double annual, int i) const { return annual * periods_[static_cast<std::size_t>(i)].fraction; }
  // An amount spread evenly over the construction years: one year's part.
  double construction_share(double total) const { return total / t_; }
  // The months one operating period lasts.
  double months_per_period() const { return 12.0 / per_year_; }

 private:
  std::vector<Period> periods_;
  int t_ = 0, a_ = 0, per_year_ = 1;
};

}  // namespace tarvo::engine
