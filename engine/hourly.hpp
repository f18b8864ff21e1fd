// A plant with an hourly profile: the year-by-year energy exported, curtailed and
// stored, and the storage revenue, from the storage dispatch of each operating year.
// Without a `profile` among the parameters none of this runs and the annual model
// keeps its hours.
//
// The hourly inputs travel as parameters like any other:
//   profile, prices, tod   series texts (encode_series, or CSV text)
//   grid_limit_mw          export limit; absent or empty: the AC capacity
//   storage_rte            round-trip efficiency, default 0.88
//   storage_max_cycles     stored energy a day ÷ the store's energy, default 1
//   storage_grid_charge    1 when the store may charge from the grid, default 0
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/profile.hpp"

namespace tarvo::engine {

inline constexpr double DEFAULT_STORAGE_RTE = 0.88;
inline constexpr double DEFAULT_STORAGE_MAX_CYCLES = 1.0;

// A series as the parameter text that carries it: a first line "#hourly" with the hours
// of each year, then one value a line in the shortest form that reads back exactly.
std::string encode_series(const HourlySeries& s);
// The series of a parameter text: the encoded form, or CSV text read as `kind`. Kept
// per thread, so the runs of a loop read a long profile once.
std::shared_ptr<const HourlySeries> decode_series(std::string_view text, HourlyKind kind);

// The month (0–11) of hour h of a year of `hours` hours (8784: a leap year).
int month_of(std::size_t h, std::size_t hours);

// Whether the parameters carry a profile (a non-empty `profile` text).
bool has_profile(const ParamSet& p);
// Refuses hourly inputs the dispatch cannot run with, naming the key.
void check_hourly(const ParamSet& p);

// What operating year k of the plant delivers and earns by the hour.
struct HourlyYear {
  double generation = 0, exported = 0, curtailed = 0, charge = 0, discharge = 0, stored = 0;  // kWh
  double storage_revenue = 0;  // currency: the discharge at its price less the grid charge
  double grid_charge = 0;      // kWh, part of charge
  double cycles = 0;
  double year_ratio = 1;       // the profile year's sum ÷ the first year's
  // The weight of the plant's tariff under time-of-day multipliers: Σ multiplier × energy
  // ÷ Σ energy over the plant's export alone, and over its export with the store's net
  // delivery (export + discharge − grid charge); 1 without multipliers.
  double tariff_weight = 1, tariff_weight_all = 1;
};

// What the annual model gives one year's dispatch.
struct HourlyYearArgs {
  double planned_hours, loss_factor, plant_price, storage_price;
  bool operator==(const HourlyYearArgs&) const = default;
};

// The hourly side of one run, read once from its parameters.
class HourlyPlant {
 public:
  // `gross` turns a tax-inclusive hourly price into the net price the model earns.
  HourlyPlant(const ParamSet& p, double gross);
  // Every operating year from 1, each with the plant's planned hours of that year (its
  // share of the first year's hours, degradation applied), the line loss factor
  // 1 − loss, the plant's price and the store's (net of tax, per kWh). Kept per thread:
  // the rounds that settle a loan run the same years again.
  std::vector<HourlyYear> years(std::span<const HourlyYearArgs> args) const;
  // The whole schedule of the last of these years, dispatched as `years` does (the
  // dispatch call).
  DispatchSchedule schedule(std::span<const HourlyYearArgs> args) const;

 private:
  void fill(DispatchSchedule& s, std::vector<double>& multiplier, int k, double planned_hours, double loss_factor,
            double plant_price, double storage_price) const;
  std::shared_ptr<const HourlySeries> profile_, prices_, tod_;
  StorageLimits store_;
  double kw_dc_ = 0, first_year_hours_ = 0, gross_ = 1;
};

// Years of a profile from which its inter-annual variability is taken.
inline constexpr int MIN_MEASURED_YEARS = 10;
// The inter-annual variability of a profile of at least MIN_MEASURED_YEARS years: the
// sample standard deviation of its annual sums ÷ their mean; nothing for a shorter one
// or none.
std::optional<double> profile_iav(const ParamSet& p);

// The whole hourly schedule of operating year k (from 1) of a finished run with a
// profile, from the figures the run gave that year's dispatch. Throws InvalidInput
// when the run has no profile or no such year.
DispatchSchedule year_schedule(const ModelResult& r, int k);

}  // namespace tarvo::engine
