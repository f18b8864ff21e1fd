// Monte Carlo runs of the whole model: drivers sampled on a Latin hypercube, each
// row of driver values one full run, the runs spread over worker threads. The loop
// knows nothing of the model itself: the caller hands it a way to make one run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "risk/spread.hpp"

namespace tarvo::risk {

struct Driver {
  std::string key;    // the form field it moves
  double base = 0.0;  // the field's value in the form (a fraction for a percentage)
  Spread spread;
  bool whole = false;  // a field of whole numbers: sampled values are rounded
};

// The metrics a risk run keeps, in the reply's order.
inline constexpr std::array<std::string_view, 6> METRICS = {"project_irr", "equity_irr", "project_npv",
                                                            "equity_npv",  "min_dscr",   "lcoe"};
inline constexpr std::size_t METRIC_COUNT = METRICS.size();

struct Outcome {
  bool ok = false;
  std::array<double, METRIC_COUNT> values{};  // NaN where the run leaves a metric undefined
  // The run's own lock-up and default DSCR levels, NaN when the model has none.
  double lockup = std::numeric_limits<double>::quiet_NaN();
  double in_default = std::numeric_limits<double>::quiet_NaN();
  // The equity's flows add up to a loss (its IRR may then be undefined).
  bool equity_lost = false;
  // Refused because the project cannot carry its debt: the worst outcome, not a
  // missing one.
  bool cannot_carry = false;
  std::string error;    // why the model refused the run
  std::string refused;  // the input it refused, when it names one
  // Figures the caller keeps from the run beyond the metrics (a yearly series); the
  // loop only carries them to the run's slot.
  std::vector<double> extra;
};

// One full run for one row of driver values (in the drivers' order). A worker
// thread makes its own with the factory and keeps it for all its runs, so it may hold
// scratch state (a parameter set, a market-data pointer) without any sharing.
using RunFn = std::function<Outcome(std::span<const double> values)>;
using MakeRun = std::function<RunFn()>;

// The driver values of run r, from its row of probabilities.
void driver_values(const std::vector<Driver>& drivers, std::span<const double> u, std::span<double> out);

// Every run, in run order. Which thread made a run never shows in the result: the
// sample is drawn before the threads start and each outcome goes to its run's slot.
// `threads` 0 means one per core. An exception other than a run's refusal (which
// the RunFn reports as a failed Outcome) is rethrown after every thread has ended.
std::vector<Outcome> run_all(const std::vector<Driver>& drivers, std::size_t runs, std::uint64_t seed,
                             unsigned threads, const MakeRun& make_run);

// The same loop on a sample the caller drew: `u` holds runs × drivers.size()
// probabilities, row-major, as latin_hypercube lays them out. A portfolio draws part
// of each row once for all its projects and the rest per project.
std::vector<Outcome> run_sample(const std::vector<Driver>& drivers, std::size_t runs, std::span<const double> u,
                                unsigned threads, const MakeRun& make_run);

}  // namespace tarvo::risk
