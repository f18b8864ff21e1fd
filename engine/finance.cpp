// Financial functions. The IRR evaluates each trial rate with one division and a
// Horner pass, so no power is taken inside the root search.
#include "engine/finance.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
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

bool all_finite(std::span<const double> cfs) {
  for (double c : cfs)
    if (!std::isfinite(c)) return false;
  return true;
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
  if (!all_finite(cfs)) return NaN;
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

namespace {

// The root search of one series: a bracket and a Newton iterate inside it.
struct Search {
  std::span<const double> cfs;
  double lo = 0.0, hi = 0.0, r = 0.0;
  bool rising = false;
  double* out = nullptr;
};

// Sets up a search; false when the series is settled without Newton (no sign change,
// or a series that may have several roots).
bool start_search(Search& s) {
  // An overflowed or undefined flow has no present value to solve: the bracket's sign
  // test would otherwise pass a bound off as the root.
  if (!all_finite(s.cfs)) {
    *s.out = NaN;
    return false;
  }
  s.lo = -0.95;
  s.hi = 10.0;
  const double f_lo = pv_at(s.cfs, 1.0 / (1.0 + s.lo));
  const double f_hi = pv_at(s.cfs, 1.0 / (1.0 + s.hi));
  if (f_lo * f_hi > 0) {
    *s.out = NaN;
    return false;
  }
  // Where several roots may exist the one reported stays the one bisection picks.
  if (!(f_lo * f_hi < 0) || !std::isfinite(f_lo) || !std::isfinite(f_hi) || !single_root(s.cfs)) {
    *s.out = irr_bisect(s.cfs);
    return false;
  }
  // Newton from a typical project return, kept inside the bracket: a step that would
  // leave it halves the bracket instead.
  s.rising = f_lo < 0;
  s.r = 0.1;
  return true;
}

// One Newton step from the present value f and its slope in r at s.r; false once the
// search has its answer in *s.out.
bool newton_step(Search& s, double f, double slope) {
  if (f == 0) {
    *s.out = s.r;
    return false;
  }
  if ((f < 0) == s.rising)
    s.lo = s.r;
  else
    s.hi = s.r;
  double next = s.r - f / slope;
  if (!(next > s.lo && next < s.hi)) next = s.lo + (s.hi - s.lo) / 2;
  // Steps this small are the rounding of the present value itself.
  if (std::fabs(next - s.r) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(next) || next == s.lo ||
      next == s.hi) {
    *s.out = next;
    return false;
  }
  s.r = next;
  return true;
}

// The Horner passes of M searches side by side.
template <std::size_t M>
void horner(const double* const* c, std::size_t len, const double* x, double* v, double* dv) {
  double vv[M], dd[M];
  for (std::size_t j = 0; j < M; ++j) vv[j] = dd[j] = 0.0;
  for (std::size_t i = len; i-- > 0;)
    for (std::size_t j = 0; j < M; ++j) {
      dd[j] = dd[j] * x[j] + vv[j];
      vv[j] = vv[j] * x[j] + c[j][i];
    }
  for (std::size_t j = 0; j < M; ++j) {
    v[j] = vv[j];
    dv[j] = dd[j];
  }
}

}  // namespace

void irr_each(std::span<const std::span<const double>> series, std::span<double> out) {
  constexpr std::size_t WIDTH = 4;
  for (std::size_t from = 0; from < series.size(); from += WIDTH) {
    Search open[WIDTH];
    std::size_t m = 0;
    for (std::size_t j = from; j < std::min(series.size(), from + WIDTH); ++j) {
      open[m] = {.cfs = series[j], .out = &out[j]};
      if (start_search(open[m])) ++m;
    }
    const std::size_t len = m ? open[0].cfs.size() : 0;
    for (std::size_t j = 0; j < m; ++j)
      if (open[j].cfs.size() != len) throw std::invalid_argument("irr_each: series of different lengths");
    for (int iter = 0; iter < 300 && m > 0; ++iter) {
      // The present value and its slope from one Horner pass in the discount factor
      // x = 1 / (1 + r), where d/dr = -x^2 d/dx; the searches' chains interleave.
      double x[WIDTH], v[WIDTH] = {}, dv[WIDTH] = {};
      const double* c[WIDTH];
      for (std::size_t j = 0; j < m; ++j) {
        x[j] = 1.0 / (1.0 + open[j].r);
        c[j] = open[j].cfs.data();
      }
      switch (m) {
        case 1: horner<1>(c, len, x, v, dv); break;
        case 2: horner<2>(c, len, x, v, dv); break;
        case 3: horner<3>(c, len, x, v, dv); break;
        default: horner<4>(c, len, x, v, dv); break;
      }
      std::size_t still = 0;
      for (std::size_t j = 0; j < m; ++j)
        if (newton_step(open[j], v[j], -x[j] * x[j] * dv[j])) open[still++] = open[j];
      m = still;
    }
    for (std::size_t j = 0; j < m; ++j) *open[j].out = open[j].r;
  }
}

double irr(std::span<const double> cfs) {
  double out;
  irr_each({&cfs, 1}, {&out, 1});
  return out;
}

double mirr(std::span<const double> cfs, double finance, double reinvest) {
  const std::size_t n = cfs.size();
  if (n < 2 || !all_finite(cfs)) return NaN;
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

CapmWacc capm_wacc(double risk_free, double beta_levered, double erp, double crp, double cost_of_debt,
                   double debt_ratio, double tax_rate) {
  const double cost_equity = risk_free + beta_levered * erp + crp;
  return {cost_equity, (1 - debt_ratio) * cost_equity + debt_ratio * cost_of_debt * (1 - tax_rate)};
}

bool below_covenant(double cover, double level) {
  return cover < level - COVENANT_REL_TOL * std::fabs(level);
}

double annuity_principal(double balance, double rate, std::int64_t n) {
  if (rate <= 0) return balance / static_cast<double>(n);
  double g = std::pow(1.0 + rate, static_cast<double>(n));
  return balance * rate * g / (g - 1.0);
}

}  // namespace tarvo::engine
