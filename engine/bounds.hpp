// The ranges outside which an input makes the model meaningless (a debt ratio of
// 150 % gives negative equity; a year has 8,760 hours), as one table. The engine
// refuses a run on any of them before it starts; the form, its checks on the page
// and the risk runs read the same rows.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo::engine {

enum class BoundKind {
  share,          // a part of a whole: 0 to 100 %
  hours_per_year, // 0 to 8,760 h
  days_per_year,  // 0 to 366 days
  positive,       // above 0, and at most hi
  non_negative,   // 0 or more
  whole_years,    // a whole number of years in [lo, hi], after truncation
  cover_ratio,    // cash over debt service, in times, in [lo, hi]
  rate,           // an interest, discount or inflation rate: a fraction in [lo, hi], below 0 allowed
  range,          // a figure in the field's own unit (MW, 元/kWh, months) in [lo, hi]
};

// One bounded input, in engine units (shares as fractions). An open end refuses
// the limit itself; an infinite end is no limit.
struct InputBound {
  std::string_view key;
  BoundKind kind;
  double lo, hi;
  bool lo_open = false, hi_open = false;
  // Another input this one may not exceed (a loan repaid within the operating period);
  // empty for none. Checked where a run's parameters hold both.
  std::string_view at_most = {};

  // Whether v lies inside [lo, hi]; NaN never does. The cross-input limit is not part of it.
  bool admits(double v) const;
};

extern const std::span<const InputBound> INPUT_BOUNDS;

class ParamSet;

// Throws InvalidInput (key, row and value set) for the first value of `p`, in table
// order, that its row refuses; keys `p` does not hold are not checked, nor a limit by
// another input that `p` does not hold.
void check_bounds(const ParamSet& p);

// The limits by another input over `overrides` laid on the defaults, for a set that is
// to be run on them (a form): a tenor of 30 alone is refused against the default
// operating period. Throws as check_bounds does.
void check_limits_on_defaults(const ParamSet& overrides);

// The row of a key; nullptr for an input without bounds.
const InputBound* input_bound(std::string_view key);

inline constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();

}  // namespace tarvo::engine
