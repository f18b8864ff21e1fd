// The lender's view of a project: a loan sized on the cash flow to a target DSCR under
// a debt-ratio cap, the sculpting cover that repays a given loan, and the loan-life and
// project-life cover ratios.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/blocks.hpp"
#include "engine/finance.hpp"

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Repayment codes and sizing codes as the form offers them.
constexpr std::int64_t EQUAL_PRINCIPAL = 2, SCULPTED = 3;
constexpr std::int64_t BY_TARGET_DSCR = 2;

// Present value, at the start of period `from`, of the positive CFADS paid at the ends
// of the periods from .. end − 1: the convention of a balance that bears interest for
// the whole period and is paid down at its end (the cover ratios below discount the
// same way).
double pv_positive_cfads(const double* cfads, int from, int end, double rate) {
  double v = 0.0;
  for (int i = end; i-- > from;) v = (v + std::max(cfads[i], 0.0)) / (1 + rate);
  return v;
}

}  // namespace

int repay_end(const Run& run) {
  const std::int64_t tenor = code(run.p(), Key::debt_tenor, 0);
  return static_cast<int>(std::min<std::int64_t>(run.t + tenor, run.n));
}

bool debt_follows_cash(const ParamSet& p) {
  return code(p, Key::repay_method, 1) == SCULPTED || code(p, Key::debt_sizing, 1) == BY_TARGET_DSCR;
}

DebtPlan first_plan(const ParamSet& p) {
  // The cap and the target are where a bankable project ends up; the rounds move on
  // from there.
  return {p.num(Key::debt_ratio), p.num(Key::target_dscr)};
}

DebtPlan next_plan(const Run& run, bool& cap_binds) {
  using K = Key;
  const ParamSet& p = run.p();
  const Timeline& tl = run.tl;
  // The lender tests every period of the tenor: operating periods t .. period_end − 1.
  const int t = run.t, period_end = tl.first_of(repay_end(run));
  const double base = p.num(K::debt_base_amt), ratio = p.num(K::debt_ratio);
  const double rate = tl.period_rate(p.num(K::debt_rate)), target = p.num(K::target_dscr);
  const std::int64_t method = code(p, K::repay_method, 1);
  const std::int64_t tenor = code(p, K::debt_tenor, 0) * tl.per_year();
  const double* cfads = run[PA::cfads];
  const double cap = std::max(ratio * base, 0.0);
  const double pv = pv_positive_cfads(cfads, t, period_end, rate);

  double debt = cap;
  cap_binds = false;
  if (code(p, K::debt_sizing, 1) == BY_TARGET_DSCR) {
    double carried;
    if (method == SCULPTED) {
      carried = pv / target;
      // A period whose CFADS at the target cannot meet its interest would pay interest
      // alone, below the target: the loan is held to what keeps every period's interest
      // inside its sculpted service, and is then repaid before the tenor ends. The
      // opening balance of period j is g × debt − paid.
      double g = 1.0, paid = 0.0;
      for (int i = t; i < period_end && rate > 0; ++i) {
        const double service = std::max(cfads[i], 0.0) / target;
        carried = std::min(carried, (service / rate + paid) / g);
        paid = paid * (1 + rate) + service;
        g *= 1 + rate;
      }
    } else {
      // Debt service is proportional to the loan for a fixed schedule shape, so the
      // loan is set by the period with the least cover per unit of debt.
      carried = std::numeric_limits<double>::infinity();
      const double level = annuity_principal(1.0, rate, tenor);
      for (int i = t; i < period_end; ++i) {
        const double j = i - t, T = static_cast<double>(tenor);
        const double per_unit = method == EQUAL_PRINCIPAL ? 1 / T + rate * (1 - j / T) : level;
        carried = std::min(carried, cfads[i] / (target * per_unit));
      }
    }
    // A cash flow that carries nothing is lent nothing, never a negative loan.
    if (!(carried > 0)) carried = 0.0;
    cap_binds = carried >= cap && cap > 0;
    debt = std::min(carried, cap);
  }

  DebtPlan next{base > 0 ? debt / base : 0.0, NaN};
  if (method == SCULPTED && debt > 0)
    next.sculpt_dscr = code(p, K::debt_sizing, 1) == BY_TARGET_DSCR && !cap_binds ? target : pv / debt;
  return next;
}

void lender_block(Run& run) {
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n, end = repay_end(run);
  const double rate = p.num(Key::debt_rate);
  const double *cfads = run[A::cfads], *opening = run[A::opening];
  double *llcr = run[A::llcr], *plcr = run[A::plcr];
  // Walked backwards, one discounting step a year for both ratios.
  double to_maturity = 0.0, to_end = 0.0;
  for (int i = n; i-- > t;) {
    to_end = (to_end + cfads[i]) / (1 + rate);
    if (i < end) to_maturity = (to_maturity + cfads[i]) / (1 + rate);
    const bool owed = i < end && opening[i] > 1e-9;
    llcr[i] = owed ? to_maturity / opening[i] : NaN;
    plcr[i] = owed ? to_end / opening[i] : NaN;
  }
  for (int i = 0; i < t; ++i) llcr[i] = plcr[i] = NaN;

  // The same cover period by period, as the lender tests it, at the period rate.
  const Timeline& tl = run.tl;
  const int periods = tl.size(), period_end = tl.first_of(end);
  const double rate_p = tl.period_rate(rate);
  const double *p_cfads = run[PA::cfads], *p_opening = run[PA::opening], *p_service = run[PA::debt_service];
  double *p_llcr = run[PA::llcr], *p_dscr = run[PA::dscr];
  to_maturity = 0.0;
  for (int q = periods; q-- > 0;) {
    const bool serviced = q >= t && q < period_end;
    if (serviced) to_maturity = (to_maturity + p_cfads[q]) / (1 + rate_p);
    p_llcr[q] = serviced && p_opening[q] > 1e-9 ? to_maturity / p_opening[q] : NaN;
    // A period without debt service has no DSCR (a loan repaid early, or none at all).
    p_dscr[q] = serviced && p_service[q] > DEBT_SERVICE_FLOOR ? p_cfads[q] / p_service[q] : NaN;
  }
}

}  // namespace tarvo::engine
