// Unlevered tax, project and equity cash flows, what the shareholders are paid and
// what they put in, the balance sheet and the cash-flow statement.
#include <algorithm>
#include <cmath>

#include "engine/blocks.hpp"
#include "engine/finance.hpp"
#include "engine/finance.hpp"

namespace tarvo::engine {

void cashflow_block(Run& run) {
  using K = Key;
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n, last = run.last;

  const double *ebit = run[A::ebit], *withholding = run[A::withholding], *dep = run[A::dep], *amort = run[A::amort],
               *vat_cash_net = run[A::vat_cash_net], *ni = run[A::ni],
               *principal = run[A::principal], *wc_repay = run[A::wc_repay],
               *dsra_fund = run[A::dsra_fund], *dsra_rel = run[A::dsra_rel],
               *dsra_bal = run[A::dsra_bal], *nbv = run[A::nbv],
               *vat_credit_close = run[A::vat_credit_close], *closing = run[A::closing],
               *wc_open = run[A::wc_open], *reserve = run[A::reserve];
  const double* rk = run.tax_rate.data();

  // No interest and no loss carry-forward in the unlevered view. CFADS comes with the
  // income statement, where a sculpted loan needs it.
  double* tax_unlev = run[A::tax_unlev];
  for (int i = 0; i < n; ++i) tax_unlev[i] = i >= t ? std::max(ebit[i], 0.0) * rk[i] : 0.0;

  run.clear(A::equity_cf);
  run.clear(A::distributions, A::trapped);
  const double* repl_cf = run[A::repl_cf];
  const double *mra_fund = run[A::mra_fund], *mra_rel = run[A::mra_rel], *mra_bal = run[A::mra_bal],
               *cfads = run[A::cfads], *debt_service = run[A::debt_service], *distributable = run[A::distributable];

  const double cf_initial_capex = p.num(K::cf_initial_capex), idc = p.num(K::idc);
  const double working_capital = p.num(K::working_capital);
  const double salvage = run.s(S::salvage_value);
  const double equity = run.s(S::equity), debt = run.s(S::debt), wc_loan = run.s(S::wc_loan);
  const double fixed_asset_capex = p.num(K::fixed_asset_capex);
  const double fixed_asset_ex_vat = p.num(K::fixed_asset_ex_vat);
  const double other_asset_base = p.num(K::other_asset_base);
  const double other_asset_life = p.num(K::other_asset_life);
  const double input_vat_capex = p.num(K::input_vat_capex);
  const double lockup = p.num(K::lockup_dscr);
  const int end = repay_end(run);

  double *cf_project = run[A::cf_project], *cf_equity = run[A::cf_equity],
         *equity_cf = run[A::equity_cf], *distributions = run[A::distributions],
         *injection = run[A::equity_injection], *trapped = run[A::trapped], *wc = run[A::wc], *cip = run[A::cip],
         *nbv_bs = run[A::nbv_bs], *amort_bs = run[A::amort_bs], *debt_bal = run[A::debt_bal],
         *equity_bal = run[A::equity_bal], *reserve_cum = run[A::reserve_cum], *re = run[A::re],
         *vat_asset = run[A::vat_asset], *assets_fixed = run[A::assets_fixed],
         *total_le = run[A::total_le], *cfo = run[A::cfo], *cfi = run[A::cfi], *cff = run[A::cff],
         *cash_cf = run[A::cash_cf], *cash = run[A::cash], *total_assets = run[A::total_assets],
         *bs_check = run[A::bs_check], *cash_cf_check = run[A::cash_cf_check];

  double amort_run = 0.0, reserve_run = 0.0, cash_run = 0.0;
  double held = 0.0, paid_in = 0.0, retained = 0.0;
  for (int i = 0; i < n; ++i) {
    const bool constr = i < t;
    const int k = constr ? 0 : i - t + 1;
    const double share = static_cast<double>(i + 1) / t;  // built so far, construction years

    if (constr) {
      cf_project[i] = -(cf_initial_capex + idc) / t;
      cf_equity[i] = -equity / t;
      equity_cf[i] = -equity / t;
      paid_in = equity * share;
    } else {
      cf_project[i] = ebit[i] - tax_unlev[i] + dep[i] + amort[i] + vat_cash_net[i] + repl_cf[i];
      // What the year leaves for the shareholders once the loans and the reserves have
      // had theirs.
      double free = ni[i] - withholding[i] + dep[i] + amort[i] - principal[i] - wc_repay[i] - dsra_fund[i] +
                    dsra_rel[i] - mra_fund[i] + mra_rel[i] + vat_cash_net[i] + repl_cf[i];
      if (i == last) free += working_capital + salvage;
      // Cash trapped by a lock-up meets a shortfall first; the shareholders fund the rest,
      // so the project never holds less than nothing. The lock-up lapses with the loan.
      double pool = held + free;
      if (pool < 0) {
        injection[i] = -pool;
        pool = 0.0;
      }
      const bool locked = i < end - 1 && debt_service[i] > 0 && below_covenant(cfads[i] / debt_service[i], lockup);
      if (locked) {
        held = pool;
      } else {
        distributions[i] = pool;
        held = 0.0;
      }
      trapped[i] = held;
      cf_equity[i] = distributions[i] - injection[i];
      // A distribution is a dividend as far as the profit left for distribution goes,
      // and a return of the shareholders' capital beyond it.
      retained += distributable[i];
      const double dividend = std::clamp(retained, 0.0, distributions[i]);
      retained -= dividend;
      paid_in += injection[i] - (distributions[i] - dividend);
    }
    if (i == t - 1) cf_project[i] -= working_capital;
    if (i == last) cf_project[i] += working_capital + salvage;

    // Balance sheet at the year end; the final year's assets leave against the salvage.
    wc[i] = i >= t - 1 && i < last ? working_capital : 0.0;
    cip[i] = constr ? (fixed_asset_ex_vat + idc + other_asset_base) * share : 0.0;
    nbv_bs[i] = !constr && i != last ? nbv[i] : 0.0;
    if (!constr && k <= other_asset_life) amort_run += amort[i];
    amort_bs[i] = !constr && i != last ? other_asset_base - amort_run : 0.0;
    // Other assets that the operation leaves unamortised have no buyer: like the plant
    // against its salvage, they leave the books at the end, here against the capital
    // sunk in them, so the income statement and the returns stay as they were.
    if (i == last && !constr) paid_in -= other_asset_base - amort_run;
    vat_asset[i] = constr ? input_vat_capex * share : vat_credit_close[i];
    assets_fixed[i] = cip[i] + nbv_bs[i] + amort_bs[i] + wc[i] + vat_asset[i];
    debt_bal[i] = constr ? debt * share : closing[i];
    equity_bal[i] = paid_in;
    reserve_run += reserve[i];
    reserve_cum[i] = reserve_run;
    re[i] = retained;
    total_le[i] = debt_bal[i] + wc_open[i] + equity_bal[i] + reserve_cum[i] + re[i];

    // Cash-flow statement; the reserve accounts are cash the project holds.
    if (constr) {
      cfi[i] = -(fixed_asset_capex + other_asset_base) / t;
      cff[i] = debt / t + equity / t - idc / t;
      cfo[i] = 0.0;
    } else {
      cfi[i] = repl_cf[i];
      cff[i] = -principal[i] - distributions[i] + injection[i];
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
    // The balance sheet's cash is counted from the accounts that hold it, not carried
    // over from the statement, so the two tie out only when every flow has its place:
    // during construction, the equity paid in ahead of the working capital it funds.
    cash[i] = constr ? (i < t - 1 ? (working_capital - wc_loan) * share : 0.0) : dsra_bal[i] + mra_bal[i] + trapped[i];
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
