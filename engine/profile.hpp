// Hourly series that an analyst brings from other tools: a generation profile, an
// hourly price curve and a time-of-day table of tariff multipliers. Read from CSV
// text or taken from a list of numbers, checked the same way either way.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::engine {

inline constexpr int HOURS_PER_DAY = 24;
inline constexpr int HOURS_PER_YEAR = 8760;       // 365 days
inline constexpr int HOURS_PER_LEAP_YEAR = 8784;  // 366 days
inline constexpr int MAX_PROFILE_YEARS = 30;
inline constexpr int TOD_MONTHS = 12;
inline constexpr int TOD_CELLS = TOD_MONTHS * HOURS_PER_DAY;
// A profile is kWh per kWp per hour: above this it is almost surely in kW or MW.
inline constexpr double PROFILE_PEAK_LIMIT = 1.5;

// What a series is; also the form key it travels under.
enum class HourlyKind { profile, prices, tod };
std::string_view kind_key(HourlyKind kind);              // "profile", "prices", "tod"
bool kind_from_key(std::string_view key, HourlyKind& out);  // false for another text

struct HourlySeries {
  HourlyKind kind = HourlyKind::profile;
  std::vector<double> values;      // every year one after the other; tod: month-major 12 × 24
  std::vector<int> year_hours;     // hours of each year (8760 or 8784); tod: {288}
  int years() const { return static_cast<int>(year_hours.size()); }
  std::span<const double> year(int i) const;  // the values of year i (from 0)
  double year_sum(int i) const;
  double peak() const;  // the largest value; 0 for an empty series
};

// A series refused: `key` is the form key, `line` the CSV line at fault (from 1; 0 when
// the fault is the file as a whole or the series came as a list, where `index`, from 1,
// names the value at fault, 0 for the list as a whole).
struct HourlyRefused : InvalidInput {
  HourlyRefused(const std::string& what, HourlyKind kind, int line, int index)
      : InvalidInput(what, std::string(kind_key(kind))), line(line), index(index) {}
  int line, index;
};

// CSV text: one value per line, or a timestamp column and a value column (separated by
// a comma, a semicolon or a tab); a header line is optional; numbers with a decimal
// point. A time-of-day table may also come as 12 rows of 24 values. Where timestamps
// begin with a four-digit year, the years of a profile are split by them (so that leap
// years may sit anywhere); otherwise by the count of values.
HourlySeries read_hourly_csv(std::string_view text, HourlyKind kind);

// The same checks on a list of numbers (the form's values, a project file).
HourlySeries hourly_from_values(std::vector<double> values, HourlyKind kind);
// The same on a list whose years are known (each 8760 or 8784 hours): a series read
// back from its own encoding, where a leap year may sit among several.
HourlySeries hourly_from_years(std::vector<double> values, std::vector<int> year_hours, HourlyKind kind);

}  // namespace tarvo::engine
