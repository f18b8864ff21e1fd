// Unlevered tax, battery-cell replacements, project and equity cash flows,
// the balance sheet and the cash-flow statement.
#include <algorithm>
#include <cmath>

#include "engine/blocks.hpp"
#include "engine/finance.hpp"

namespace tarvo::engine {

namespace {

// Index of the j-th replacement: t + round-half-even(j * interval) - 1.
double replacement_index(int t, double j, double interval) {
  return t + std::nearbyint(j * interval) - 1;
}

// Adds -unit to repl_cf at every replacement j = 1..count that lands in an operating
// year. The indices never decrease with j, so each year's replacements are one run of
// j; finding the runs by bisection keeps absurdly short cell lives from looping for ever.
void place_replacements(Run& run, double count, double interval, double unit) {
  double* repl = run[A::repl_cf];
  const int t = run.t, last = run.last;
  // First j in [1, count + 1] whose index reaches at least `index`.
  auto first_j = [&](double index) {
    double lo = 1, hi = count + 1;
    if (replacement_index(t, lo, interval) >= index) return lo;
    while (hi - lo > 1) {
      double mid = std::floor((lo + hi) / 2);
      if (replacement_index(t, mid, interval) >= index)
        hi = mid;
      else
        lo = mid;
    }
    return hi;
  };
  if (count <= 64) {
    for (double j = 1; j <= count; ++j) {
      double idx = replacement_index(t, j, interval);
      if (idx > last) break;
      if (idx >= t) repl[static_cast<int>(idx)] -= unit;
    }
    return;
  }
  for (int i = t; i <= last; ++i) {
    double hits = first_j(i + 1) - first_j(i);
    repl[i] -= unit * hits;
  }
}

}  // namespace

void cashflow_block(Run& run) {
  using K = Key;
  ParamSet& p = run.r.p;
  const int t = run.t, n = run.n, last = run.last;

  const double *ebit = run[A::ebit], *withholding = run[A::withholding], *dep = run[A::dep], *amort = run[A::amort],
               *vat_cash_net = run[A::vat_cash_net], *ni = run[A::ni],
               *principal = run[A::principal], *wc_repay = run[A::wc_repay],
               *dsra_fund = run[A::dsra_fund], *dsra_rel = run[A::dsra_rel],
               *dsra_bal = run[A::dsra_bal], *nbv = run[A::nbv],
               *vat_credit_close = run[A::vat_credit_close], *closing = run[A::closing],
               *wc_open = run[A::wc_open], *reserve = run[A::reserve], *re = run[A::re];
  const double* rk = run.tax_rate.data();

  // No interest and no loss carry-forward in the unlevered view. CFADS comes with the
  // income statement, where a sculpted loan needs it.
  double* tax_unlev = run[A::tax_unlev];
  for (int i = 0; i < n; ++i) tax_unlev[i] = i >= t ? std::max(ebit[i], 0.0) * rk[i] : 0.0;

  run.clear(A::repl_cf);
  run.clear(A::equity_cf);

  // Cell replacements: cash flows only, never expensed nor capitalised.
  const double storage_hours = p.num(K::storage_hours);
  const double interval = storage_hours != 0 ? p.num(K::storage_usable_hours) / storage_hours : 0.0;
  if (p.num(K::storage_duration) != 0 && interval > 0) {
    // Beyond 2^50 the count has no whole-number steps left to bisect.
    const double count = std::min(std::trunc(p.num(K::stor_replace_count)), 0x1p50);
    if (count >= 1) place_replacements(run, count, interval, p.num(K::stor_replace_unit));
  }
  const double* repl_cf = run[A::repl_cf];
  const double d = p.num(K::discount_rate);
  const double stor_replace_pv = -npv(d, {repl_cf, static_cast<std::size_t>(n)});
  p.set(K::stor_replace_pv, stor_replace_pv);
  p.set(K::storage_invest, p.num(K::storage_initial_invest) + stor_replace_pv);

  const double cf_initial_capex = p.num(K::cf_initial_capex), idc = p.num(K::idc);
  const double working_capital = p.num(K::working_capital);
  const double salvage = run.s(S::salvage_value);
  const double equity = run.s(S::equity), debt = run.s(S::debt), wc_loan = run.s(S::wc_loan);
  const double fixed_asset_capex = p.num(K::fixed_asset_capex);
  const double fixed_asset_ex_vat = p.num(K::fixed_asset_ex_vat);
  const double other_asset_base = p.num(K::other_asset_base);
  const double other_asset_life = p.num(K::other_asset_life);
  const double input_vat_capex = p.num(K::input_vat_capex);

  double *cf_project = run[A::cf_project], *cf_equity = run[A::cf_equity],
         *equity_cf = run[A::equity_cf], *wc = run[A::wc], *cip = run[A::cip],
         *nbv_bs = run[A::nbv_bs], *amort_bs = run[A::amort_bs], *debt_bal = run[A::debt_bal],
         *equity_bal = run[A::equity_bal], *reserve_cum = run[A::reserve_cum],
         *vat_asset = run[A::vat_asset], *assets_fixed = run[A::assets_fixed],
         *total_le = run[A::total_le], *cfo = run[A::cfo], *cfi = run[A::cfi], *cff = run[A::cff],
         *cash_cf = run[A::cash_cf], *cash = run[A::cash], *total_assets = run[A::total_assets],
         *bs_check = run[A::bs_check], *cash_cf_check = run[A::cash_cf_check];

  double amort_run = 0.0, reserve_run = 0.0, cash_run = 0.0;
  for (int i = 0; i < n; ++i) {
    const bool constr = i < t;
    const int k = constr ? 0 : i - t + 1;
    const double share = static_cast<double>(i + 1) / t;  // built so far, construction years

    if (constr) {
      cf_project[i] = -(cf_initial_capex + idc) / t;
      cf_equity[i] = -equity / t;
      equity_cf[i] = -equity / t;
    } else {
      cf_project[i] = ebit[i] - tax_unlev[i] + dep[i] + amort[i] + vat_cash_net[i] + repl_cf[i];
      cf_equity[i] = ni[i] - withholding[i] + dep[i] + amort[i] - principal[i] - wc_repay[i] -
                     dsra_fund[i] + dsra_rel[i] + vat_cash_net[i] + repl_cf[i];
    }
    if (i == t - 1) cf_project[i] -= working_capital;
    if (i == last) {
      cf_project[i] += working_capital + salvage;
      cf_equity[i] += working_capital + salvage;
    }

    // Balance sheet at the year end; the final year's assets leave against the salvage.
    wc[i] = i >= t - 1 && i < last ? working_capital : 0.0;
    cip[i] = constr ? (fixed_asset_ex_vat + idc + other_asset_base) * share : 0.0;
    nbv_bs[i] = !constr && i != last ? nbv[i] : 0.0;
    if (!constr && k <= other_asset_life) amort_run += amort[i];
    amort_bs[i] = !constr && i != last ? other_asset_base - amort_run : 0.0;
    vat_asset[i] = constr ? input_vat_capex * share : vat_credit_close[i];
    assets_fixed[i] = cip[i] + nbv_bs[i] + amort_bs[i] + wc[i] + dsra_bal[i] + vat_asset[i];
    debt_bal[i] = constr ? debt * share : closing[i];
    equity_bal[i] = constr ? equity * share : equity;
    reserve_run += reserve[i];
    reserve_cum[i] = reserve_run;
    total_le[i] = debt_bal[i] + wc_open[i] + equity_bal[i] + reserve_cum[i] + re[i];

    // Cash-flow statement.
    if (constr) {
      cfi[i] = -(fixed_asset_capex + other_asset_base) / t;
      cff[i] = debt / t + equity / t - idc / t;
      cfo[i] = 0.0;
    } else {
      cfi[i] = -dsra_fund[i] + dsra_rel[i];
      cff[i] = -principal[i];
      cfo[i] = ni[i] + dep[i] + amort[i] - withholding[i] + vat_cash_net[i];
    }
    if (i == t - 1) {
      cfi[i] -= working_capital;
      if (wc_loan > 0) cff[i] += wc_loan;
    }
    if (i == last) {
      cfi[i] += salvage;
      if (wc_loan > 0) cff[i] -= wc_loan;
      cfo[i] += working_capital;
    }
    cash_run += cfo[i] + cfi[i] + cff[i];
    cash_cf[i] = cash_run;
    cash[i] = cash_cf[i];
    total_assets[i] = cash[i] + assets_fixed[i];
    bs_check[i] = total_assets[i] - total_le[i];
    cash_cf_check[i] = cash[i] - cash_cf[i];
  }

  // CAPM discount rate, with the same zero-leverage rule as the derivation chain.
  const double e = 1 - p.num(K::debt_ratio), tax_rate = p.num(K::tax_rate);
  const double beta_u = p.num(K::beta_u);
  const double beta_l = e > 0 ? beta_u * (1 + (1 - tax_rate) * (1 - e) / e) : beta_u;
  const double cost_equity = p.num(K::risk_free_rate) + beta_l * p.num(K::erp) + p.num(K::crp);
  run.s(S::beta_l) = beta_l;
  run.s(S::cost_equity) = cost_equity;
  run.s(S::wacc_capm) = (1 - e) * p.num(K::wacc_rd) * (1 - tax_rate) + e * cost_equity;
}

}  // namespace tarvo::engine
