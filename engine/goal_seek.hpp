// Goal seek: the input value at which a model output reaches a target. The model
// is a black box here (a function of one number, NaN where the output is
// undefined); the caller owns what a run means. A seek either finds a bracketed
// root to the accuracy asked for or says why not; it never hands back a nearest
// miss as an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace tarvo::engine {

// Where to look. With `lo` and `hi` the whole range is scanned on a grid; without
// them the search starts at `start` and widens step by step, never past the bounds.
struct SeekRange {
  double start = 0.0;
  std::optional<double> lo, hi;
  double lower_bound = -std::numeric_limits<double>::infinity();
  double upper_bound = std::numeric_limits<double>::infinity();
};

struct SeekAccuracy {
  double rel = 1e-9;          // |f(x) - target| <= rel * |target| ...
  double abs_at_zero = 1e-9;  // ... or this, for a zero target
  int max_evaluations = 120;
};

enum class SeekStatus {
  found,        // |f(x) - target| within the accuracy
  unreachable,  // no sign change of f - target anywhere searched
  undefined,    // f undefined (NaN) at every point searched
  jump,         // f - target changes sign across a step with no root in it
  budget,       // the evaluation budget ran out first
};

struct SeekResult {
  SeekStatus status = SeekStatus::unreachable;
  double x = std::numeric_limits<double>::quiet_NaN();   // the root (found), or where it failed (jump, budget)
  double fx = std::numeric_limits<double>::quiet_NaN();  // f at x
  double slope = std::numeric_limits<double>::quiet_NaN();  // secant of f over the last bracket
  int evaluations = 0;
  // The search range actually covered and the finite values of f seen on it: what
  // an "unreachable" answer tells the user.
  double searched_lo = 0.0, searched_hi = 0.0;
  double seen_min = std::numeric_limits<double>::quiet_NaN();
  double seen_max = std::numeric_limits<double>::quiet_NaN();
};

// The tolerance on f that `accuracy` allows around `target`.
double seek_tolerance(double target, const SeekAccuracy& accuracy = {});

// Scans `range` for a sign change of f - target (closest to the start first), across
// defined and undefined stretches alike: where f turns undefined, the defined side is
// searched up to its edge. Then closes in with TOMS 748 (Alefeld, Potra and Shi).
SeekResult goal_seek(const std::function<double(double)>& f, double target, const SeekRange& range,
                     const SeekAccuracy& accuracy = {});

}  // namespace tarvo::engine
