// The key metrics: IRRs, MIRRs, NPVs, paybacks, cover ratios over the loan tenor,
// LCOE, WACC, ROE, peak gearing, unit cost and totals; then the lender's cover ratios,
// the loan and the covenant breaches.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/blocks.hpp"
#include "engine/finance.hpp"
#include "engine/lcoe.hpp"
#include "engine/units.hpp"

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Minimum and mean over the values that are not NaN; infinities count.
struct MinMean {
  double min = INF, sum = 0.0;
  int count = 0;
  void add(double v) {
    if (std::isnan(v)) return;
    min = std::min(min, v);
    sum += v;
    ++count;
  }
  double minimum() const { return count ? min : NaN; }
  double mean() const { return count ? sum / count : NaN; }
};

}  // namespace

void metrics_block(Run& run) {
  using K = Key;
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n, a = run.a;
  const std::size_t len = static_cast<std::size_t>(n);
  const double d = p.num(K::discount_rate);
  double* m = run.r.metrics.values.data();
  auto set = [m](M key, double v) { m[static_cast<int>(key)] = v; };

  const double *cf_project = run[A::cf_project], *cf_equity = run[A::cf_equity],
               *tax_unlev = run[A::tax_unlev];
  std::span<const double> project{cf_project, len}, equity_flows{cf_equity, len};
  // The pre-tax flows go through a scratch row; tax_rate is no longer needed.
  double* pretax = run.tax_rate.data();
  for (int i = 0; i < n; ++i) pretax[i] = cf_project[i] + tax_unlev[i];
  const std::span<const double> irr_flows[] = {project, equity_flows, {pretax, len}};
  double irrs[3];
  irr_each(irr_flows, irrs);
  set(M::project_irr, irrs[0]);
  set(M::mirr_project, mirr(project, d, d));
  set(M::mirr_equity, mirr(equity_flows, d, d));
  set(M::equity_irr, irrs[1]);
  set(M::project_irr_pretax, irrs[2]);
  set(M::project_npv, npv(d, project));
  set(M::equity_npv, npv(d, equity_flows));
  set(M::project_payback, payback(project));
  set(M::equity_payback, payback(equity_flows));

  // Cover ratios over the operating years of the loan tenor.
  const double *debt_service = run[A::debt_service],
               *principal = run[A::principal], *ebit = run[A::ebit];
  const std::int64_t tenor = code(p, K::debt_tenor, 0);
  const std::int64_t window_end = std::min<std::int64_t>(t + tenor, t + a);
  if (window_end <= t) throw std::runtime_error("debt_tenor leaves no year to cover");
  MinMean dscr, icr, llcr, plcr;
  const double lockup = p.num(K::lockup_dscr), in_default = p.num(K::default_dscr);
  int lockup_years = 0, default_years = 0;
  const double* plcr_of = run[A::plcr];
  for (int i = t; i < window_end; ++i) {
    const double interest = debt_service[i] - principal[i];
    icr.add(interest > 0 ? ebit[i] / interest : NaN);
    plcr.add(plcr_of[i]);
  }
  // The DSCR and the LLCR as the lender tests them: every period of the tenor. A period
  // without debt service has no DSCR: it neither sets the minimum nor breaches a covenant.
  const double *dscr_of = run[PA::dscr], *llcr_of = run[PA::llcr];
  for (int q = t, period_end = run.tl.first_of(static_cast<int>(window_end)); q < period_end; ++q) {
    llcr.add(llcr_of[q]);
    const double cover = dscr_of[q];
    if (std::isnan(cover)) continue;
    dscr.add(cover);
    lockup_years += below_covenant(cover, lockup);
    default_years += below_covenant(cover, in_default);
  }
  set(M::min_dscr, dscr.minimum());
  set(M::avg_dscr, dscr.mean());
  set(M::min_icr, icr.minimum());
  set(M::avg_icr, icr.mean());

  // LCOE, discounted to operating year 1; the investment enters at face value.
  const double total_investment = p.num(K::total_investment);
  auto year_of = [&](A member) { return std::span<const double>{run[member], len}; };
  LcoeFlows flows{.opex = year_of(A::opex), .sales_tax = year_of(A::sales_tax), .local_levy = year_of(A::local_levy),
                  .surtax = year_of(A::surtax), .dep = year_of(A::dep), .amort = year_of(A::amort),
                  .gen = year_of(A::gen), .repl_dep = year_of(A::repl_dep), .t = t, .a = a, .tax_rate = p.num(K::tax_rate),
                  .total_investment = total_investment, .salvage_value = run.s(S::salvage_value)};
  set(M::lcoe, lcoe_parts(flows, d).lcoe);
  set(M::wacc_capm, run.s(S::wacc_capm));

  // ROE only where book equity is positive: below that the ratio has no meaning and
  // would swamp the mean.
  const double *ni = run[A::ni], *reserve_cum = run[A::reserve_cum], *re = run[A::re],
               *closing = run[A::closing], *wc_open = run[A::wc_open], *total_le = run[A::total_le],
               *revenue = run[A::revenue];
  const double equity = run.s(S::equity);
  double roe_sum = 0;
  int roe_years = 0;
  for (int i = t; i < n; ++i) {
    const double book = equity + reserve_cum[i] + re[i];
    if (book > 0) {
      roe_sum += ni[i] / book;
      ++roe_years;
    }
  }
  set(M::avg_roe, roe_years ? roe_sum / roe_years : NaN);

  double peak = -INF;
  bool any = false;
  const double* opex = run[A::opex];
  double total_revenue = 0, total_opex = 0;
  for (int i = 0; i < n; ++i) {
    if (total_le[i] > 0) {
      peak = std::max(peak, (closing[i] + wc_open[i]) / total_le[i]);
      any = true;
    }
    total_revenue += revenue[i];
    total_opex += opex[i];
  }
  set(M::peak_debt_ratio, any ? peak : NaN);
  set(M::unit_cost, total_investment * YUAN_PER_WAN / (p.num(K::cap_dc_mw) * KW_PER_MW));
  set(M::total_revenue, total_revenue);
  set(M::total_opex, total_opex);

  set(M::min_llcr, llcr.minimum());
  set(M::min_plcr, plcr.minimum());
  set(M::sculpt_dscr, run.plan.sculpt_dscr);
  set(M::debt_sized, run.s(S::debt));
  set(M::lockup_years, lockup_years);
  set(M::default_years, default_years);
}

}  // namespace tarvo::engine
