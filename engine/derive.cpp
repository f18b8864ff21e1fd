// The derivation chain: every figure that is a formula of other parameters. Each
// step writes its key unconditionally except the four noted, in this order.
#include <cmath>

#include "engine/blocks.hpp"
#include "engine/drawdown.hpp"
#include "engine/finance.hpp"
#include "engine/units.hpp"

namespace tarvo::engine {

// Works through p in place from top to bottom: financing rates, storage, capital cost, interest
// during construction, tax bases, then first-year operating figures. Later steps reuse the locals
// or keys that earlier ones produced, so moving a step above its inputs would pick up stale
// values. loan_share affects only the construction interest and the totals built on it.
void derive_params(ParamSet& p, double loan_share) {
  using K = Key;
  auto P = [&](Key k) { return p.num(k); };
  const double t = static_cast<double>(code(p, K::construct_period, 0));

  // Risk-free rate of the WACC currency; an absent selected key leaves the rate alone.
  std::string ccy = p.text("wacc_ccy");
  if (ccy.empty()) ccy = "CNY";
  // Any currency other than USD or LOCAL, not just an empty one, takes the CNY rate.
  if (ccy == "USD") {
    if (p.find(K::risk_free_rate_usd)) p.set(K::risk_free_rate, P(K::risk_free_rate_usd));
  } else if (ccy == "LOCAL") {
    const Value* local = p.find(K::risk_free_rate_local);
    // A local rate of 0 counts as not given and falls through to the USD rate.
    if (local != nullptr && P(K::risk_free_rate_local) != 0)
      p.set(K::risk_free_rate, P(K::risk_free_rate_local));
    else if (p.find(K::risk_free_rate_usd))
      p.set(K::risk_free_rate, P(K::risk_free_rate_usd));
  } else if (p.find(K::risk_free_rate_cny)) {
    p.set(K::risk_free_rate, P(K::risk_free_rate_cny));
  }
  // Read back only after the selection above, because both the cost of debt and the cost of equity
  // start from it.
  const double rf = P(K::risk_free_rate);

  // Method 1, also the default, builds the cost of debt from the risk-free rate plus two spreads;
  // any other method keeps the wacc_rd already in p.
  if (code(p, K::rd_method, 1) == 1)
    p.set(K::wacc_rd, rf + num_or_zero(p, K::country_def_spread) + num_or_zero(p, K::credit_spread));
  const double rd = P(K::wacc_rd);

  const double debt_ratio = P(K::debt_ratio), tax_rate = P(K::tax_rate), beta_u = P(K::beta_u);
  // Relevers the asset beta for debt and tax: beta_u 0.5, debt ratio 0.7 and tax 0.25 give 0.5 ×
  // (1 + 0.75 × 0.7 / 0.3) = 1.375. At a debt ratio of 1 or more the divisor would be zero or
  // negative, so the unlevered beta stands.
  const double beta_l = 1 - debt_ratio > 0
                            ? beta_u * (1 + (1 - tax_rate) * debt_ratio / (1 - debt_ratio))
                            : beta_u;
  p.set(K::beta_l, beta_l);
  const CapmWacc capm = capm_wacc(rf, beta_l, P(K::erp), P(K::crp), rd, debt_ratio, tax_rate);
  p.set(K::cost_equity, capm.cost_equity);
  p.set(K::discount_rate, capm.wacc);

  const double cap_ac = P(K::cap_ac_mw), cap_dc = P(K::cap_dc_mw);
  const double duration = P(K::storage_duration), ratio = P(K::storage_ratio);
  const double storage_hours = P(K::storage_days) * duration;
  p.set(K::storage_hours, storage_hours);
  // Sized from AC capacity like the initial investment below, with the replacement cost in place
  // of the purchase price.
  p.set(K::stor_replace_unit, cap_ac / PER_KW_ON_MW * P(K::replace_cost) * duration * ratio * WH_PER_KWH);
  double count = 0.0;
  if (storage_hours != 0) {
    // Years one set of storage lasts. With 6000 usable hours and 660 hours a year it is about
    // 9.09, so 25 operating years need 2.75 replacements; the fraction is kept. Either zero leaves
    // the count at 0.
    const double interval = P(K::storage_usable_hours) / storage_hours;
    if (interval != 0) count = P(K::oper_period) / interval;
  }
  p.set(K::stor_replace_count, count);
  const double stor_initial_inv = cap_ac / PER_KW_ON_MW * P(K::storage_unit_price) * duration * ratio * WH_PER_KWH;
  p.set(K::stor_initial_inv, stor_initial_inv);

  const double epce_station = cap_dc * P(K::epc_price_station) * PER_W_ON_MW;
  p.set(K::epce_station, epce_station);
  const double station_mgmt_fee = epce_station * P(K::owner_mgmt_rate_stn);
  p.set(K::station_mgmt_fee, station_mgmt_fee);
  const double station_invest = epce_station + station_mgmt_fee;
  p.set(K::station_invest, station_invest);
  const double storage_epc = stor_initial_inv;
  p.set(K::storage_epc, storage_epc);
  const double storage_mgmt_fee = storage_epc * P(K::owner_mgmt_rate_stor);
  p.set(K::storage_mgmt_fee, storage_mgmt_fee);
  const double storage_initial_invest = storage_epc + storage_mgmt_fee;
  p.set(K::storage_initial_invest, storage_initial_invest);
  p.set(K::owner_mgmt_fee, station_mgmt_fee + storage_mgmt_fee);
  const double predev = P(K::predev_price_per_w) * cap_dc * PER_W_ON_MW;
  p.set(K::predev, predev);
  const double fixed_asset_capex = station_invest + storage_initial_invest + predev;
  p.set(K::fixed_asset_capex, fixed_asset_capex);
  // No DC capacity gives 0 instead of a division by zero.
  p.set(K::capex_per_kw, cap_dc == 0 ? 0.0 : fixed_asset_capex * PER_KW_ON_MW / cap_dc);
  const double working_capital = cap_dc * P(K::wc_per_kw) / PER_KW_ON_MW;
  p.set(K::working_capital, working_capital);
  // NaN marks a share that was not given; 0 is a real share, meaning no loan.
  const double share = std::isnan(loan_share) ? debt_ratio : loan_share;
  // Drawn evenly, the loan's balance averages half of it over the construction years;
  // drawn monthly, the interest compounds on what is drawn, interest included.
  const double idc = code(p, K::drawdown, DRAW_EVEN_PER_YEAR) == DRAW_MONTHLY_S_CURVE
                         ? construction_draws(fixed_asset_capex, share, P(K::debt_rate), static_cast<int>(12 * t),
                                              DrawShape::s_curve)
                         : fixed_asset_capex * share * P(K::debt_rate) * t / 2;
  // Evenly drawn, 1000 of capex at a 0.7 share, 5 % and 2 years gives 35. The base is fixed-asset
  // capex alone, which keeps the interest out of its own calculation.
  p.set(K::idc, idc);
  const double epc_vat_incl = epce_station + storage_epc;
  p.set(K::epc_vat_incl, epc_vat_incl);
  const double vat_rate = P(K::vat_rate);
  // Takes the tax out of a price that includes it: 1130 at 13 % holds 130. Management fees and
  // predev are outside the base.
  const double input_vat_capex =
      code(p, K::tariff_incl_tax, 0) != 0 ? epc_vat_incl * vat_rate / (1 + vat_rate) : 0.0;
  p.set(K::input_vat_capex, input_vat_capex);
  const double fixed_asset_ex_vat = fixed_asset_capex - input_vat_capex;
  p.set(K::fixed_asset_ex_vat, fixed_asset_ex_vat);
  const double dep_base = fixed_asset_ex_vat + idc;
  p.set(K::dep_base, dep_base);
  const double other_asset_base = P(K::other_asset_base);
  // Uses capex with its VAT, whereas dep_base above is net of it.
  const double total_investment = fixed_asset_capex + idc + working_capital + other_asset_base;
  p.set(K::total_investment, total_investment);
  p.set(K::cf_initial_capex, fixed_asset_capex + other_asset_base);
  // Mode 1 lends against the total; every other mode uses dep_base, which leaves out working
  // capital, other assets and input VAT.
  p.set(K::debt_base_amt, code(p, K::debt_base_mode, 0) == 1 ? total_investment : dep_base);
  p.set(K::insurance_base, dep_base);
  p.set(K::property_tax_base, dep_base);

  // 0 hours is a plant that makes nothing, not a plant of the default hours; only a
  // value left empty falls back, to the default hours rather than a scenario's.
  const Value* given = p.find(K::actual_gen_hours);
  // Only a stored empty string counts as empty; an absent key does not, and goes through
  // num_or_zero.
  const bool empty = given && std::holds_alternative<std::string>(*given) && std::get<std::string>(*given).empty();
  p.set(K::op_hours_y1, empty ? 1542.0 : num_or_zero(p, K::actual_gen_hours));

  // Rounds to whole staff, halves upward: 3 per 50 MW at 120 MW is 7.2, so 7; at 125 MW it is 7.5,
  // so 8. Payroll uses the rounded count.
  const double staff_count = std::trunc(P(K::staff_per_50mw) * cap_dc / 50 + 0.5);
  p.set(K::staff_count, staff_count);
  p.set(K::payroll, staff_count * P(K::avg_salary) * (1 + P(K::benefits_ratio)));
  const double land_area = P(K::land_area), fx = P(K::exchange_rate);
  p.set(K::land_rent, land_area * P(K::land_rent_usd) * fx / YUAN_PER_WAN);
  const double compensation = num_or_zero(p, K::land_compensation);
  // With no compensation the key is not written, so whatever p already holds stays.
  if (compensation != 0) p.set(K::land_comp_annual, land_area * compensation * fx / YUAN_PER_WAN);
  // Hectares x 元/m² x rate is already 万元: 10,000 m² per hectare, 10,000 元 per 万元.
  const double land_tax_base = num_or_zero(p, K::land_tax_base);
  if (land_tax_base != 0) p.set(K::land_tax, land_area * land_tax_base * P(K::land_tax_rate));
  // Year one already carries one year of cpi.
  p.set(K::other_y1, P(K::other_cost_rate) * cap_dc / PER_KW_ON_MW * (1 + P(K::cpi)));
}

}  // namespace tarvo::engine
