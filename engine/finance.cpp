// Financial functions. The IRR evaluates each trial rate with one division and a
// Horner pass, so no power is taken inside the root search.
#include "engine/finance.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Present value at discount factor x = 1 / (1 + r): sum of c[i] * x^i. Horner's
// rule on blocks of four flows in x^4, so that the four products of a block do not
// wait on each other.
double pv_at(std::span<const double> cfs, double x) {
  const std::size_t n = cfs.size();
  const double x2 = x * x, x3 = x2 * x, x4 = x2 * x2;
  std::size_t blocks = n / 4;
  double v = 0.0;
  for (std::size_t i = n; i-- > blocks * 4;) v = v * x + cfs[i];
  for (std::size_t b = blocks; b-- > 0;) {
    const double* c = cfs.data() + b * 4;
    v = v * x4 + ((c[0] + c[1] * x) + (c[2] * x2 + c[3] * x3));
  }
  return v;
}

// True when the present value has at most one root for rates above -1, so that any
// bracketing method lands on the root bisection would find. For a discount factor
// x in (0, 1) the present value is (1 - x) times a power series whose coefficients
// are the running sums of the flows, then the total for ever: one sign change there
// means at most one root (Descartes' rule for series). For x >= 1 it is the total
// plus (x - 1) times a polynomial in the tail sums, so tail sums of the total's sign
// leave no root. Sums too close to zero to trust their sign answer false.
bool single_root(std::span<const double> cfs) {
  double scale = 0.0, total = 0.0;
  for (double c : cfs) {
    scale += std::fabs(c);
    total += c;
  }
  const double eps = 1e-12 * scale;
  if (!(std::fabs(total) > eps)) return false;
  int changes = 0;
  double run = 0.0;
  bool positive = false;
  for (std::size_t i = 0; i < cfs.size(); ++i) {
    run += cfs[i];
    if (!(std::fabs(run) > eps)) return false;
    if (i > 0 && (run > 0) != positive && ++changes > 1) return false;
    positive = run > 0;
  }
  if (changes != 1) return false;
  const double sign = total > 0 ? 1.0 : -1.0;
  double tail = 0.0;
  for (std::size_t i = cfs.size(); i-- > 1;) {
    tail += cfs[i];
    if (!(sign * tail > eps)) return false;
  }
  return true;
}

// The present value at rate r and its derivative in r, from one Horner pass in the
// discount factor x = 1 / (1 + r), where d/dr = -x^2 d/dx.
std::pair<double, double> pv_and_slope(std::span<const double> cfs, double r) {
  const double x = 1.0 / (1.0 + r);
  double v = 0.0, dv = 0.0;
  for (std::size_t i = cfs.size(); i-- > 0;) {
    dv = dv * x + v;
    v = v * x + cfs[i];
  }
  return {v, -x * x * dv};
}

}  // namespace

double npv(double rate, std::span<const double> cfs) {
  double sum = 0.0, growth = 1.0;
  const double step = 1.0 + rate;
  for (double c : cfs) {
    sum += c / growth;
    growth *= step;
  }
  return sum;
}

double irr_bisect(std::span<const double> cfs) {
  double lo = -0.95, hi = 10.0;
  double f_lo = pv_at(cfs, 1.0 / (1.0 + lo));
  double f_hi = pv_at(cfs, 1.0 / (1.0 + hi));
  if (f_lo * f_hi > 0) return NaN;
  for (int iter = 0; iter < 300; ++iter) {
    double mid = (lo + hi) / 2;
    // Once the bracket is two neighbouring doubles every further halving repeats this
    // state, so the remaining iterations would end where this one ends.
    if (mid == lo || mid == hi) break;
    double f_mid = pv_at(cfs, 1.0 / (1.0 + mid));
    if (std::fabs(f_mid) < 1e-10) return mid;
    if (f_lo * f_mid < 0) {
      hi = mid;
      f_hi = f_mid;
    } else {
      lo = mid;
      f_lo = f_mid;
    }
  }
  return (lo + hi) / 2;
}

double irr(std::span<const double> cfs) {
  double lo = -0.95, hi = 10.0;
  double f_lo = pv_at(cfs, 1.0 / (1.0 + lo));
  const double f_hi = pv_at(cfs, 1.0 / (1.0 + hi));
  if (f_lo * f_hi > 0) return NaN;
  // Where several roots may exist the one reported stays the one bisection picks.
  if (!(f_lo * f_hi < 0) || !std::isfinite(f_lo) || !std::isfinite(f_hi) || !single_root(cfs))
    return irr_bisect(cfs);
  // Newton from a typical project return, kept inside the bracket: a step that would
  // leave it halves the bracket instead.
  const bool rising = f_lo < 0;
  double r = 0.1;
  for (int iter = 0; iter < 300; ++iter) {
    const auto [f, slope] = pv_and_slope(cfs, r);
    if (f == 0) return r;
    if ((f < 0) == rising)
      lo = r;
    else
      hi = r;
    double next = r - f / slope;
    if (!(next > lo && next < hi)) next = lo + (hi - lo) / 2;
    // Steps this small are the rounding of the present value itself.
    if (std::fabs(next - r) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(next) ||
        next == lo || next == hi)
      return next;
    r = next;
  }
  return r;
}

double mirr(std::span<const double> cfs, double finance, double reinvest) {
  const std::size_t n = cfs.size();
  if (n < 2) return NaN;
  double fv = 0.0, pv = 0.0;
  bool any_pos = false, any_neg = false;
  // fv compounds to the last year: walk backwards so the factor grows by one step.
  double grow = 1.0;
  for (std::size_t i = n; i-- > 0;) {
    if (cfs[i] > 0) {
      fv += cfs[i] * grow;
      any_pos = true;
    }
    grow *= 1.0 + reinvest;
  }
  double disc = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cfs[i] < 0) {
      pv += cfs[i] / disc;
      any_neg = true;
    }
    disc *= 1.0 + finance;
  }
  if (!any_pos || !any_neg) return NaN;
  if (pv >= 0) return NaN;
  return std::pow(fv / -pv, 1.0 / static_cast<double>(n - 1)) - 1.0;
}

double payback(std::span<const double> cfs) {
  double cum = 0.0;
  for (std::size_t i = 0; i < cfs.size(); ++i) {
    double prev = cum;
    cum += cfs[i];
    if (i > 0 && cum >= 0) {
      if (cfs[i] == 0) return static_cast<double>(i);
      return static_cast<double>(i) + (-prev) / cfs[i];
    }
  }
  return NaN;
}

double annuity_principal(double balance, double rate, std::int64_t n) {
  if (rate <= 0) return balance / static_cast<double>(n);
  double g = std::pow(1.0 + rate, static_cast<double>(n));
  return balance * rate * g / (g - 1.0);
}

}  // namespace tarvo::engine
