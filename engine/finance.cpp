// Financial functions. The IRR evaluates each trial rate with one division and a
// Horner pass, so no power is taken inside the bisection.
#include "engine/finance.hpp"

#include <cmath>
#include <limits>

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

double irr(std::span<const double> cfs) {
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
