// Goal seek: a scan for a sign change, then Boost.Math's TOMS 748 inside it.
#include "engine/goal_seek.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include <boost/math/tools/toms748_solve.hpp>

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Segments of the grid laid over a range the caller gave.
constexpr int kGridSegments = 8;
// Widening steps of the default search: half-widths of 1/4, 1/2, 1, … 256 times the
// start's size, so a target up to a few hundred times away is still found.
constexpr int kWideningSteps = 11;
// Bisection steps toward one edge of a defined stretch, and the evaluations kept back
// for the solver once a bracket is found there.
constexpr int kEdgeSteps = 40;
constexpr int kSolverReserve = 40;

struct OutOfBudget {};
struct Undefined {
  double x;
};

// Every evaluation of f, kept by x, so that no point is paid for twice and the
// bracket search sees all of them.
class Probe {
 public:
  Probe(const std::function<double(double)>& f, double target, int budget) : f_(f), target_(target), budget_(budget) {}

  // f(x) - target; NaN where f is undefined.
  double gap(double x) {
    if (auto it = seen_.find(x); it != seen_.end()) return it->second - target_;
    if (evaluations_ >= budget_) throw OutOfBudget{};
    ++evaluations_;
    const double v = f_(x);
    seen_.emplace(x, v);
    return v - target_;
  }
  // Inside the solver an undefined point ends the solve: no root bracketed there is
  // trustworthy.
  double solver_gap(double x) {
    const double g = gap(x);
    if (!std::isfinite(g)) throw Undefined{x};
    if (std::abs(g) < std::abs(best_gap_)) best_gap_ = g, best_x_ = x;
    return g;
  }

  int evaluations() const { return evaluations_; }
  int budget() const { return budget_; }
  const std::map<double, double>& seen() const { return seen_; }
  double value_at(double x) const { return seen_.at(x); }
  double best_x() const { return best_x_; }
  double best_gap() const { return best_gap_; }
  void offer_best(double x, double g) {
    if (std::abs(g) < std::abs(best_gap_)) best_gap_ = g, best_x_ = x;
  }

 private:
  const std::function<double(double)>& f_;
  double target_;
  int budget_;
  int evaluations_ = 0;
  std::map<double, double> seen_;
  double best_x_ = NaN, best_gap_ = std::numeric_limits<double>::infinity();
};

struct Bracket {
  double a, b, ga, gb;
};

// The sign change between neighbouring defined points nearest to `start`. A point
// that hits the target exactly is a bracket of width zero.
std::optional<Bracket> nearest_bracket(const Probe& probe, double target, double start) {
  std::optional<Bracket> best;
  double best_dist = std::numeric_limits<double>::infinity();
  const auto& seen = probe.seen();
  for (auto it = seen.begin(); it != seen.end(); ++it) {
    const double g = it->second - target;
    if (g == 0.0) {
      const double d = std::abs(it->first - start);
      if (d < best_dist) best_dist = d, best = Bracket{it->first, it->first, 0.0, 0.0};
      continue;
    }
    auto next = std::next(it);
    if (next == seen.end()) break;
    const double gn = next->second - target;
    if (!std::isfinite(g) || !std::isfinite(gn) || gn == 0.0 || (g < 0) == (gn < 0)) continue;
    const double d = std::abs((it->first + next->first) / 2 - start);
    if (d < best_dist) best_dist = d, best = Bracket{it->first, next->first, g, gn};
  }
  return best;
}

void note_range(const Probe& probe, SeekResult& r) {
  const auto& seen = probe.seen();
  if (seen.empty()) return;
  r.searched_lo = seen.begin()->first;
  r.searched_hi = seen.rbegin()->first;
  for (const auto& [x, v] : seen) {
    if (!std::isfinite(v)) continue;
    if (std::isnan(r.seen_min) || v < r.seen_min) r.seen_min = v;
    if (std::isnan(r.seen_max) || v > r.seen_max) r.seen_max = v;
  }
}

// Where f turns undefined between two neighbouring points (the model refuses, or the
// metric has no value), the target may still be crossed inside the defined stretch,
// close to its edge. Each such edge, nearest the start first, is closed in on by
// bisection until a defined point falls on the other side of the target, the edge is
// pinned to a few doubles, or only the solver's share of the budget is left. Every
// point probed also widens the range the metric is seen to span.
std::optional<Bracket> bracket_at_edges(Probe& probe, double target, double start) {
  struct Edge {
    double defined, undefined;
  };
  std::vector<Edge> edges;
  const auto& seen = probe.seen();
  for (auto it = seen.begin(); it != seen.end(); ++it) {
    const auto next = std::next(it);
    if (next == seen.end()) break;
    const bool here = std::isfinite(it->second), there = std::isfinite(next->second);
    if (here != there) edges.push_back(here ? Edge{it->first, next->first} : Edge{next->first, it->first});
  }
  std::stable_sort(edges.begin(), edges.end(), [start](const Edge& a, const Edge& b) {
    return std::abs((a.defined + a.undefined) / 2 - start) < std::abs((b.defined + b.undefined) / 2 - start);
  });
  for (Edge e : edges) {
    const bool below = probe.gap(e.defined) < 0;
    for (int step = 0; step < kEdgeSteps; ++step) {
      if (probe.budget() - probe.evaluations() <= kSolverReserve) return std::nullopt;
      const double mid = e.defined + (e.undefined - e.defined) / 2;
      if (mid == e.defined || mid == e.undefined) break;
      const double g = probe.gap(mid);
      if (!std::isfinite(g)) {
        e.undefined = mid;
      } else if (g == 0.0 || (g < 0) != below) {
        return nearest_bracket(probe, target, start);
      } else {
        e.defined = mid;
      }
    }
  }
  return std::nullopt;
}

std::optional<Bracket> scan_grid(Probe& probe, double target, double lo, double hi, double start) {
  for (int i = 0; i <= kGridSegments; ++i) {
    const double x = i == kGridSegments ? hi : lo + (hi - lo) * i / kGridSegments;
    probe.gap(x);
  }
  return nearest_bracket(probe, target, start);
}

std::optional<Bracket> scan_widening(Probe& probe, double target, const SeekRange& range) {
  const double start = std::clamp(range.start, range.lower_bound, range.upper_bound);
  probe.gap(start);
  const double size = std::abs(start) > 0 ? std::abs(start) : 1.0;
  for (int step = 0; step < kWideningSteps; ++step) {
    const double half = size * 0.25 * std::ldexp(1.0, step);
    const double left = std::max(start - half, range.lower_bound);
    const double right = std::min(start + half, range.upper_bound);
    probe.gap(left);
    probe.gap(right);
    if (auto b = nearest_bracket(probe, target, start)) return b;
    if (left == range.lower_bound && right == range.upper_bound) break;
  }
  return std::nullopt;
}

}  // namespace

double seek_tolerance(double target, const SeekAccuracy& accuracy) {
  return target == 0.0 ? accuracy.abs_at_zero : accuracy.rel * std::abs(target);
}

SeekResult goal_seek(const std::function<double(double)>& f, double target, const SeekRange& range,
                     const SeekAccuracy& accuracy) {
  SeekResult r;
  Probe probe(f, target, accuracy.max_evaluations);
  // Aim inside the tolerance: the caller still writes the answer as text and
  // re-runs it, and the last digits of that text move the output a little.
  const double tol = seek_tolerance(target, accuracy);
  const double aim = tol / 4;
  std::optional<Bracket> bracket;
  try {
    bracket = range.lo && range.hi ? scan_grid(probe, target, *range.lo, *range.hi, range.start)
                                   : scan_widening(probe, target, range);
    if (!bracket) bracket = bracket_at_edges(probe, target, range.start);
  } catch (const OutOfBudget&) {
    r.status = SeekStatus::budget;
  }
  note_range(probe, r);
  r.evaluations = probe.evaluations();
  if (r.status == SeekStatus::budget) return r;
  if (!bracket) {
    r.status = std::isnan(r.seen_min) ? SeekStatus::undefined : SeekStatus::unreachable;
    return r;
  }
  if (bracket->a == bracket->b) {
    r.status = SeekStatus::found;
    r.x = bracket->a;
    r.fx = probe.value_at(r.x);
    return r;
  }

  probe.offer_best(bracket->a, bracket->ga);
  probe.offer_best(bracket->b, bracket->gb);
  double lo = bracket->a, hi = bracket->b;
  try {
    if (std::abs(probe.best_gap()) > aim) {
      auto gap = [&probe](double x) { return probe.solver_gap(x); };
      // Done when some point is close enough in f, or the bracket is down to a few
      // doubles (then f steps across the target rather than passing through it).
      auto done = [&probe, aim](double a, double b) {
        return std::abs(probe.best_gap()) <= aim ||
               std::abs(b - a) <= 4 * std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(b));
      };
      std::uintmax_t iterations = static_cast<std::uintmax_t>(accuracy.max_evaluations);
      const auto ends = boost::math::tools::toms748_solve(gap, bracket->a, bracket->b, bracket->ga, bracket->gb,
                                                          done, iterations);
      lo = ends.first;
      hi = ends.second;
    }
  } catch (const OutOfBudget&) {
    r.status = SeekStatus::budget;
  } catch (const Undefined& u) {
    r.status = SeekStatus::undefined;
    r.x = u.x;
  }
  r.evaluations = probe.evaluations();
  if (r.status == SeekStatus::undefined) return r;
  if (lo != hi && probe.seen().count(lo) && probe.seen().count(hi))
    r.slope = (probe.value_at(hi) - probe.value_at(lo)) / (hi - lo);
  else
    r.slope = (bracket->gb - bracket->ga) / (bracket->b - bracket->a);
  r.x = probe.best_x();
  r.fx = probe.value_at(r.x);
  if (std::abs(probe.best_gap()) <= tol) r.status = SeekStatus::found;
  else if (r.status != SeekStatus::budget) r.status = SeekStatus::jump;
  return r;
}

}  // namespace tarvo::engine
