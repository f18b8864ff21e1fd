// Generation and revenue: the hour buckets, degradation, energy, net prices, revenue
// and the revenue taxes (output VAT, sales tax, local levy).
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/blocks.hpp"
#include "engine/hourly.hpp"
#include "engine/units.hpp"

namespace tarvo::engine {

void revenue_block(Run& run) {
  using K = Key;
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n;

  const double H = p.num(K::op_hours_y1);
  const double L = 1 - p.num(K::line_loss);
  const double kw_dc = p.num(K::cap_dc_mw) * KW_PER_MW, kw_ac = p.num(K::cap_ac_mw) * KW_PER_MW;
  const double ratio = p.num(K::storage_ratio), duration = p.num(K::storage_duration);

  const double S0 = ratio * p.num(K::storage_days) * duration;
  run.s(S::stor_eq_hours) = S0;
  const bool storage_sold = code(p, K::storage_rev_on, 1) == 1;
  // With an hourly profile, each year's energy and storage come from its dispatch
  // (hourly.cpp) instead of the storage hours.
  const bool by_hour = has_profile(p);
  // Storage not sold on its own stays inside the plant's hours at the plant's price.
  const double S_asked = storage_sold && !by_hour ? S0 : 0.0;
  // The buckets come out of the hours the plant makes, market first, then excess, then
  // storage; what is left is guaranteed. A bucket never takes more than is left, so no
  // more energy is billed than the plant produces.
  double left = std::max(0.0, H);
  auto take = [&left](double asked) {
    const double got = std::clamp(asked, 0.0, left);
    left -= got;
    return got;
  };
  const double M = take(num_or_zero(p, K::market_trade_hours));
  const double O = take(num_or_zero(p, K::overgen_hours));
  const double Sh = take(S_asked);
  const double base = left;
  const double haircut = p.num(K::first_year_haircut), degradation = p.num(K::annual_degradation);

  const bool incl_tax = code(p, K::tariff_incl_tax, 0) != 0;
  const double vat_rate = p.num(K::vat_rate), sales_tax_rate = p.num(K::sales_tax_rate);
  const double gross = incl_tax ? 1 + vat_rate + sales_tax_rate : 1.0;
  run.s(S::tax_gross) = gross;
  const std::optional<HourlyPlant> hourly = by_hour ? std::optional<HourlyPlant>(std::in_place, p, gross) : std::nullopt;
  auto px = [gross](double x) { return x / gross; };

  const double benchmark = p.num(K::benchmark_tariff);
  const double net = benchmark - p.num(K::grid_fee) - p.num(K::ancillary_fee);
  const double discount = p.num(K::guarantee_discount), subsidy = p.num(K::subsidy_price);
  const double subsidy_years = p.num(K::subsidy_years);
  const double p_guar_in = px(net * (1 - discount) + subsidy), p_guar_after = px(net);
  const double p_over = px(p.num(K::overgen_price)), p_mkt = px(p.num(K::market_price));
  run.s(S::p_over) = p_over;
  run.s(S::p_mkt) = p_mkt;
  const double storage_elec_price = num_or_zero(p, K::storage_elec_price);
  const double p_subsidy = px(subsidy);
  const double lease_price = p.num(K::storage_lease_price);
  const double gen_lease = kw_ac * ratio * duration / KWH_PER_WAN_KWH;

  const bool holiday = code(p, K::tax_holiday_mode, 0) == 1;
  const double vat_exempt_years = p.num(K::vat_exempt_years);
  const bool sales_taxed = code(p, K::tariff_incl_tax, 0) == 1;
  const double sales_tax_exempt_years = p.num(K::sales_tax_exempt_years);
  const bool levy_fixed = code(p, K::local_levy_mode, 0) == 1;
  const double levy_amount = num_or_zero(p, K::local_levy_amount);
  const double levy_rate = num_or_zero(p, K::local_levy_rate);

  double *hours = run[A::hours], *h_guar = run[A::h_guar], *h_mkt = run[A::h_mkt],
         *h_over = run[A::h_over], *h_storage = run[A::h_storage], *h_plant = run[A::h_plant],
         *gen_guar = run[A::gen_guar], *gen_mkt = run[A::gen_mkt], *gen_over = run[A::gen_over],
         *gen_storage = run[A::gen_storage], *gen_plant = run[A::gen_plant], *gen = run[A::gen],
         *gen_lease_a = run[A::gen_lease], *p_guar = run[A::p_guar],
         *rev_guaranteed = run[A::rev_guaranteed], *rev_subsidy = run[A::rev_subsidy],
         *rev_market = run[A::rev_market], *rev_overgen = run[A::rev_overgen],
         *rev_storage_gen = run[A::rev_storage_gen], *rev_storage_lease = run[A::rev_storage_lease],
         *rev_storage = run[A::rev_storage], *revenue = run[A::revenue],
         *output_vat = run[A::output_vat], *sales_tax = run[A::sales_tax],
         *revenue_incl = run[A::revenue_incl], *local_levy = run[A::local_levy];
  double *e_exported = run[A::e_exported], *e_curtailed = run[A::e_curtailed], *e_stored = run[A::e_stored],
         *e_planned = run[A::e_planned], *p_store = run[A::p_store];
  double* f = run.vat_relief.data();
  // Every row but p_guar starts in operating year 1.
  run.clear_construction(A::hours, A::local_levy);
  run.clear_construction(A::e_exported, A::p_store);

  // The haircut applies once from year 2; degradation is linear in base from year 3.
  auto plant_of = [&](int k) { return k == 1 ? base : base * (1 - haircut) - degradation * base * (k - 2); };
  auto p_guar_of = [&](int k) { return k <= subsidy_years ? p_guar_in : p_guar_after; };
  // A storage price of its own holds in the subsidy years, then the plain PPA tariff.
  auto p_storage_of = [&](int k) {
    return storage_elec_price > 0 ? (k <= subsidy_years ? px(storage_elec_price) : px(benchmark)) : p_guar_of(k);
  };
  // Every operating year's dispatch at once, each year starting from the last.
  std::vector<HourlyYear> by_hour_years;
  if (hourly) {
    thread_local std::vector<HourlyYearArgs> args;
    args.clear();
    for (int k = 1; k <= n - t; ++k)
      args.push_back({plant_of(k) + M + O, L, p_guar_of(k), storage_sold ? p_storage_of(k) : p_guar_of(k)});
    by_hour_years = hourly->years(args);
  }

  for (int i = 0; i < n; ++i) {
    const int k = i < t ? 0 : i - t + 1;
    const bool in_subsidy = k <= subsidy_years;
    p_guar[i] = p_guar_of(k);
    if (i < t) continue;

    const double plant = plant_of(k);
    const double p_storage = p_storage_of(k);
    double tariff_weight = 1.0;
    if (hourly) {
      const double planned = plant + M + O;
      e_planned[i] = planned;
      p_store[i] = storage_sold ? p_storage : p_guar[i];
      const HourlyYear& y = by_hour_years[static_cast<std::size_t>(k - 1)];
      // The share of the planned energy that reached the grid as the plant's (all of it,
      // in the profile year's proportion, where nothing was curtailed or stored). A store
      // not sold on its own delivers inside the plant's energy.
      const double delivered = y.exported + (storage_sold ? 0.0 : y.discharge - y.grid_charge);
      const double planned_kwh = planned * L * kw_dc;
      const double share = y.curtailed == 0 && y.charge == 0 ? y.year_ratio
                           : planned_kwh > 0                 ? delivered / planned_kwh
                                                             : 0.0;
      tariff_weight = storage_sold ? y.tariff_weight : y.tariff_weight_all;
      h_guar[i] = plant * L * share;
      h_mkt[i] = M * L * share;
      h_over[i] = O * L * share;
      h_storage[i] = storage_sold && kw_ac > 0 ? y.discharge / kw_ac : 0.0;
      hours[i] = planned * share + (L > 0 ? h_storage[i] / L : 0.0);
      e_exported[i] = (y.exported + y.discharge) / KWH_PER_WAN_KWH;
      e_curtailed[i] = y.curtailed / KWH_PER_WAN_KWH;
      e_stored[i] = y.charge / KWH_PER_WAN_KWH;
      rev_storage_gen[i] = storage_sold ? y.storage_revenue / KWH_PER_WAN_KWH : 0.0;
    } else {
      hours[i] = plant + Sh + M + O;
      h_guar[i] = plant * L;
      h_mkt[i] = M * L;
      h_over[i] = O * L;
      h_storage[i] = Sh * L;
    }
    h_plant[i] = h_guar[i] + h_mkt[i] + h_over[i];
    gen_guar[i] = h_guar[i] * kw_dc / KWH_PER_WAN_KWH;
    gen_mkt[i] = h_mkt[i] * kw_dc / KWH_PER_WAN_KWH;
    gen_over[i] = h_over[i] * kw_dc / KWH_PER_WAN_KWH;
    gen_storage[i] = h_storage[i] * kw_ac / KWH_PER_WAN_KWH;
    gen_plant[i] = gen_guar[i] + gen_mkt[i] + gen_over[i];
    gen[i] = gen_plant[i] + gen_storage[i];
    gen_lease_a[i] = gen_lease;
    if (!hourly) {
      e_exported[i] = gen[i];
      e_curtailed[i] = 0.0;
      e_stored[i] = 0.0;
      e_planned[i] = 0.0;
      p_store[i] = 0.0;
      rev_storage_gen[i] = gen_storage[i] * p_storage;
    }

    rev_guaranteed[i] = gen_guar[i] * p_guar[i] * tariff_weight;
    rev_subsidy[i] = in_subsidy ? gen_guar[i] * p_subsidy : 0.0;
    rev_market[i] = gen_mkt[i] * p_mkt;
    rev_overgen[i] = gen_over[i] * p_over;
    rev_storage_lease[i] = gen_lease * lease_price;
    rev_storage[i] = rev_storage_gen[i] + rev_storage_lease[i];
    revenue[i] = rev_guaranteed[i] + rev_overgen[i] + rev_market[i] + rev_storage_gen[i] +
                 rev_storage_lease[i];

    f[i] = levied_share(k, holiday, vat_exempt_years);
    output_vat[i] = incl_tax ? revenue[i] * vat_rate * f[i] : 0.0;
    sales_tax[i] = sales_taxed && k > sales_tax_exempt_years ? revenue[i] * sales_tax_rate : 0.0;
    local_levy[i] = levy_fixed ? levy_amount : revenue[i] * levy_rate;
    revenue_incl[i] = revenue[i] + output_vat[i] + sales_tax[i];
  }
}

}  // namespace tarvo::engine
