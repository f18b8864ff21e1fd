// Funding split, the long-term loan schedule, the working-capital loan, the DSRA,
// the income statement with tax holiday and loss carry-forward, distribution, the
// maintenance reserve for the cell replacements and CFADS.
#include <algorithm>
#include <cmath>

#include "engine/blocks.hpp"
#include "engine/drawdown.hpp"
#include "engine/finance.hpp"

namespace tarvo::engine {

void financing_block(Run& run) {
  using K = Key;
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n, last = run.last;

  const double debt = p.num(K::debt_base_amt) * run.plan.share;
  const double wc_loan = p.num(K::working_capital) * p.num(K::wc_loan_ratio);
  run.s(S::debt) = debt;
  run.s(S::wc_loan) = wc_loan;
  run.s(S::equity) = p.num(K::total_investment) - debt - wc_loan;

  run.clear(A::draw);
  run.clear(A::principal);
  run.clear(A::wc_draw, A::wc_repay);
  run.clear(A::dsra_fund, A::dsra_rel);
  run.clear(A::loss_used);
  run.clear(A::taxable, A::tax);
  run.clear(A::mra_fund, A::mra_rel);

  // Who pays for the cells decides what the lender counts as cash for debt service:
  // the sponsors (nothing), the year's operating cash, or a reserve filled ahead.
  const std::int64_t funding = code(p, K::repl_funding, 0);
  const double* repl_cf = run[A::repl_cf];
  double *mra_fund = run[A::mra_fund], *mra_rel = run[A::mra_rel], *mra_bal = run[A::mra_bal];
  if (funding == REPL_FROM_RESERVE) {
    // Equal contributions in the mra_years operating years before each replacement, as
    // many of them as the operation has; a replacement in the first year is funded in it.
    const std::int64_t years = std::max<std::int64_t>(code(p, K::mra_years, 3), 1);
    for (int i = t; i < n; ++i) {
      if (!(repl_cf[i] < 0)) continue;
      mra_rel[i] = -repl_cf[i];
      const int from = static_cast<int>(std::max<std::int64_t>(t, i - years));
      const int to = from < i ? i : i + 1;
      for (int y = from; y < to; ++y) mra_fund[y] += -repl_cf[i] / (to - from);
    }
  }
  double held = 0.0;
  for (int i = 0; i < n; ++i) {
    held += mra_fund[i] - mra_rel[i];
    // A reserve that has paid its last set holds nothing but rounding.
    if (std::fabs(held) <= 1e-9 * mra_rel[i]) held = 0.0;
    mra_bal[i] = held;
  }

  // Working-capital loan: drawn in the last construction year, repaid in the final one.
  double *wc_draw = run[A::wc_draw], *wc_open = run[A::wc_open], *wc_begin = run[A::wc_begin],
         *wc_int = run[A::wc_int], *wc_repay = run[A::wc_repay];
  if (wc_loan > 0) {
    const double wc_rate = p.num(K::wc_loan_rate);
    wc_draw[t - 1] = wc_loan;
    for (int i = t - 1; i < last; ++i) wc_open[i] = wc_loan;
    for (int i = 1; i < n; ++i) wc_begin[i] = wc_open[i - 1];
    for (int i = t; i < n; ++i) wc_int[i] = wc_begin[i] * wc_rate;
    wc_repay[last] = wc_loan;
  }

  // Income-tax rate schedule.
  const bool holiday = code(p, K::tax_holiday_mode, 0) == 1;
  const double tax_rate = p.num(K::tax_rate), free_years = p.num(K::tax_preference_years);
  double* rk = run.tax_rate.data();
  for (int i = t; i < n; ++i) {
    const int k = i - t + 1;
    // The rate is a share in [0, 1], so 0 × rate is the plain 0 of an exempt year.
    rk[i] = tax_rate * levied_share(k, holiday, free_years);
  }

  // Long-term loan: drawn evenly during construction, repaid from operating year 1 on
  // the timeline's periods, each bearing the period rate on its opening balance.
  const Timeline& tl = run.tl;
  const int per_year = tl.per_year(), periods = tl.size();
  const double rate = p.num(K::debt_rate), rate_p = tl.period_rate(rate);
  const std::int64_t tenor = code(p, K::debt_tenor, 0);
  const std::int64_t method = code(p, K::repay_method, 1);
  const std::int64_t tenor_periods = tenor * per_year;
  double *draw = run[A::draw], *opening = run[A::opening], *principal = run[A::principal],
         *interest = run[A::interest], *closing = run[A::closing],
         *debt_service = run[A::debt_service];
  double *p_year = run[PA::year], *p_cfads = run[PA::cfads], *p_interest = run[PA::interest],
         *p_principal = run[PA::principal], *p_service = run[PA::debt_service], *p_opening = run[PA::opening],
         *p_closing = run[PA::closing], *p_dsra = run[PA::dsra_bal];
  std::fill_n(p_principal, periods, 0.0);
  for (int i = 0; i < t; ++i) draw[i] = tl.construction_share(debt);
  // Instalments that would fall after the final year are never paid (no balloon).
  const int end = repay_end(run);
  const int period_end = tl.first_of(end);
  const bool sculpted = method == 3 && debt > 0;
  if (method == 2) {
    for (int q = t; q < period_end; ++q) p_principal[q] = debt / static_cast<double>(tenor_periods);
  } else if (!sculpted) {
    const double payment = annuity_principal(debt, rate_p, tenor_periods);
    double bal = debt;
    for (int q = t; q < period_end; ++q) {
      p_principal[q] = payment - bal * rate_p;
      bal -= p_principal[q];
    }
  }
  const double sculpt_dscr = run.plan.sculpt_dscr;

  // The year's statement and the year's loan go together: a sculpted instalment is cut
  // to that year's CFADS, which its own interest moves through the tax.
  const double *revenue = run[A::revenue], *opex_ex_vat = run[A::opex_ex_vat],
               *sales_tax = run[A::sales_tax], *local_levy = run[A::local_levy],
               *surtax = run[A::surtax], *dep = run[A::dep], *amort = run[A::amort];
  double *ebitda = run[A::ebitda], *ebit = run[A::ebit], *ebt = run[A::ebt];
  double *loss_open = run[A::loss_open], *loss_used = run[A::loss_used],
         *loss_close = run[A::loss_close], *taxable = run[A::taxable], *tax = run[A::tax];
  const double reserve_rate = p.num(K::reserve_rate), withholding_rate = p.num(K::withholding_rate);
  double *ni = run[A::ni], *reserve = run[A::reserve], *withholding = run[A::withholding],
         *distributable = run[A::distributable], *cfads = run[A::cfads];
  double pool = 0.0;
  // Year i's statement from its interest, the loss pool carried in from the year before.
  auto statement = [&](int i, double pool_in) {
    pool = pool_in;
    loss_used[i] = taxable[i] = tax[i] = 0.0;
    ebitda[i] = revenue[i] - opex_ex_vat[i] - sales_tax[i] - local_levy[i] - surtax[i];
    ebit[i] = ebitda[i] - dep[i] - amort[i];
    ebt[i] = ebit[i] - interest[i] - wc_int[i];

    // Income tax: the loss pool never expires and is set off against the first positive
    // result whatever that year's rate.
    loss_open[i] = pool;
    if (i >= t) {
      if (ebt[i] < 0) {
        pool -= ebt[i];
      } else {
        const double use = std::min(pool, ebt[i]);
        pool -= use;
        loss_used[i] = use;
        taxable[i] = ebt[i] - use;
        tax[i] = taxable[i] * rk[i];
      }
    }
    loss_close[i] = pool;

    // The profit left for distribution, after the withholding it bears when paid out.
    ni[i] = ebt[i] - tax[i];
    reserve[i] = ni[i] > 0 ? ni[i] * reserve_rate : 0.0;
    withholding[i] = std::max(ni[i] - reserve[i], 0.0) * withholding_rate;
    distributable[i] = ni[i] - reserve[i] - withholding[i];
    cfads[i] = ebitda[i] - tax[i] - withholding[i];
    if (funding == REPL_FROM_OPERATIONS) cfads[i] += repl_cf[i];
    if (funding == REPL_FROM_RESERVE) cfads[i] -= mra_fund[i];
  };
  // The periods of year i from its opening balance; the year's interest.
  auto service_periods = [&](int i) {
    const int first = tl.first_of(i), last_q = first + tl.count_in(i);
    double bal = opening[i], owed = 0.0;
    for (int q = first; q < last_q; ++q) {
      p_opening[q] = bal;
      // Construction-period interest is capitalised as idc, not charged here.
      p_interest[q] = i >= t ? bal * rate_p : 0.0;
      if (sculpted && i >= t && i < end) {
        // Only positive CFADS is lent against, and a period that cannot meet its interest
        // pays interest alone: a negative instalment would be new lending.
        double pay = std::max(tl.share(cfads[i], q), 0.0) / sculpt_dscr - p_interest[q];
        // A balance rounding has taken just below zero caps the instalment at nothing.
        pay = std::clamp(pay, 0.0, std::max(bal, 0.0));
        // An instalment takes the rest that rounding leaves, so that a repaid loan leaves
        // no crumb to bear interest; a real shortfall at the end stays and is refused.
        if (bal - pay <= 1e-9 * debt) pay = bal;
        p_principal[q] = pay;
      } else if (i < t || i >= end) {
        p_principal[q] = 0.0;
      }
      owed += p_interest[q];
      bal -= p_principal[q];
    }
    return owed;
  };
  for (int i = 0; i < n; ++i) {
    if (i >= end) {
      opening[i] = 0.0;
      principal[i] = 0.0;
    } else {
      opening[i] = (i == 0 ? 0.0 : opening[i - 1] - principal[i - 1]) + draw[i];
    }
    const double pool_in = pool;
    // Interest on the balance as it opens the year; a fixed schedule's periods set it.
    interest[i] = i >= t ? opening[i] * rate_p * tl.count_in(i) : 0.0;
    if (!sculpted) interest[i] = service_periods(i);
    statement(i, pool_in);
    if (sculpted) {
      // A sculpted instalment lowers the balance of the year's later periods and so the
      // interest the statement charged: rounds until the two agree (one with one period).
      for (int round = 0; round < 100; ++round) {
        const double owed = service_periods(i);
        const bool agreed = std::fabs(owed - interest[i]) <= 1e-14 * std::max(std::fabs(owed), 1.0);
        interest[i] = owed;
        if (agreed) break;
        statement(i, pool_in);
      }
    }
    const int first = tl.first_of(i), last_q = first + tl.count_in(i);
    double repaid = 0.0;
    for (int q = first; q < last_q; ++q) {
      repaid += p_principal[q];
      p_closing[q] = p_opening[q] - p_principal[q];
      p_service[q] = p_principal[q] + p_interest[q];
      p_cfads[q] = tl.share(cfads[i], q);
      p_year[q] = tl[q].year;
    }
    principal[i] = repaid;
    closing[i] = opening[i] - principal[i];
    debt_service[i] = principal[i] + interest[i];
  }
  run.s(S::loss_pool) = pool;

  // DSRA: the service of the months that follow each operating period, held from the
  // operating period before them; a year's balance is its last period's.
  const double months = p.num(K::dsra_months);
  const double ahead = months / tl.months_per_period();  // in periods
  for (int q = 0; q < periods; ++q) {
    double covered = 0.0;
    if (tl[q].phase == Phase::operation)
      for (int h = 1; h <= per_year && q + h < periods; ++h) {
        // Whole periods first, then the part of one; reserves beyond a year scale the
        // year's last period, as the annual reserve scales the next year.
        const double w = h < per_year ? std::clamp(ahead - (h - 1), 0.0, 1.0)
                         : per_year == 1 ? ahead
                                         : std::max(ahead - (h - 1), 0.0);
        covered += w * p_service[q + h];
      }
    p_dsra[q] = covered;
  }
  double *target = run[A::dsra_target], *fund = run[A::dsra_fund], *rel = run[A::dsra_rel],
         *bal = run[A::dsra_bal];
  double prev = 0.0;
  for (int i = 0; i < n; ++i) {
    target[i] = p_dsra[tl.first_of(i) + tl.count_in(i) - 1];
    if (target[i] > prev)
      fund[i] = target[i] - prev;
    else
      rel[i] = prev - target[i];
    bal[i] = prev + fund[i] - rel[i];
    prev = bal[i];
  }

  // The month-by-month draws behind the interest during construction (derive_params).
  if (const int months = run.r.draw_months; months > 0) {
    double* rows = run.r.draws_.data();
    auto row = [&](DM m) { return std::span<double>{rows + static_cast<std::size_t>(m) * months, static_cast<std::size_t>(months)}; };
    for (int m = 0; m < months; ++m) row(DM::month)[m] = m + 1;
    construction_draws(p.num(K::fixed_asset_capex), run.plan.share, rate, months, DrawShape::s_curve,
                       row(DM::capex), row(DM::debt), row(DM::equity), row(DM::interest));
  }
}

}  // namespace tarvo::engine
