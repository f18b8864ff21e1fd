// What a risk run found, in one record that the page's reply and the workbook's Risk
// sheet are both written from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "risk/monte_carlo.hpp"
#include "risk/statistics.hpp"

namespace tarvo::risk {

struct MetricSpread {
  std::string_view metric;  // a name of METRICS
  Summary summary;
  Histogram hist;
};

// The chances a risk run answers, in the reply's order; one whose level the model
// lacks (no lock-up, no default level) is left out of the reply.
inline constexpr std::array<std::string_view, 5> CHANCE_NAMES = {
    "min_dscr_below_1", "min_dscr_below_lockup", "min_dscr_below_default", "equity_irr_below_hurdle",
    "project_npv_below_0"};

// The share of all the runs in which something happened; NaN without runs.
struct Chance {
  std::string_view name;  // "min_dscr_below_1", "min_dscr_below_lockup", ...
  double share;
};

struct RiskReport {
  std::size_t runs = 0, failed = 0;
  std::size_t cannot_carry = 0;  // of the failed runs, those whose debt the project cannot carry
  std::uint64_t seed = 0;
  double hurdle = std::numeric_limits<double>::quiet_NaN();
  double lockup = std::numeric_limits<double>::quiet_NaN();  // NaN: the model has none
  std::vector<Driver> drivers;
  std::vector<MetricSpread> metrics;  // in METRICS order
  std::vector<Chance> chances;        // in the reply's order
};

}  // namespace tarvo::risk
