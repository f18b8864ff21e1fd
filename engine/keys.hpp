// Every parameter key the engine knows, as one table: the defaults in their order of
// writing, then the keys the derivation chain and the cash-flow block add.
// The same rows give DEFAULTS its values and the engine its compile-time key ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// X(key, value): one row per default, in DEFAULTS order. Values are built with
// real(), whole() and text() so that integers stay integers. The lender's sizing and
// covenant rows come last so that every earlier key keeps its place in a run's set.
#define TARVO_DEFAULT_KEYS(X) \
  X(project_name, text("吉尔吉斯斯坦共和国100MW光伏发电项目（含储能）")) \
  X(project_name_en, text("Kyrgyzstan 100MW PV Project (with BESS)")) \
  X(scenario, text("基准")) \
  X(gen_type, text("pv")) \
  X(plant_type, whole(1)) \
  X(battery_type, text("磷酸铁锂")) \
  X(start_year, whole(2027)) \
  X(construct_period, whole(1)) \
  X(oper_period, whole(25)) \
  X(tariff_incl_tax, whole(0)) \
  X(storage_rev_on, whole(1)) \
  X(om_mode, whole(1)) \
  X(cost_method, whole(1)) \
  X(om_cost_mode, whole(1)) \
  X(insurance_method, whole(2)) \
  X(repay_method, whole(1)) \
  X(debt_base_mode, whole(0)) \
  X(tax_holiday_mode, whole(0)) \
  X(local_levy_mode, whole(0)) \
  X(vat_refund, whole(0)) \
  X(rd_method, whole(1)) \
  X(wacc_ccy, text("CNY")) \
  X(wacc_country, text("Kyrgyzstan")) \
  X(wacc_sector, text("Green & Renewable Energy")) \
  X(cap_ac_mw, real(100.0)) \
  X(cap_dc_mw, real(125.0)) \
  X(actual_gen_hours, real(1542.0)) \
  X(line_loss, real(0.0)) \
  X(market_trade_hours, real(0.0)) \
  X(overgen_hours, real(0.0)) \
  X(first_year_haircut, real(0.01)) \
  X(annual_degradation, real(0.004)) \
  X(gen_sigma_iav, real(0.04)) \
  X(gen_sigma_unc, real(0.05)) \
  X(benchmark_tariff, real(0.4015)) \
  X(grid_fee, real(0.0)) \
  X(ancillary_fee, real(0.0)) \
  X(guarantee_discount, real(0.0)) \
  X(subsidy_price, real(0.0)) \
  X(subsidy_years, whole(25)) \
  X(market_price, real(0.4015)) \
  X(overgen_price, real(0.4015)) \
  X(storage_elec_price, real(0.0)) \
  X(storage_lease_price, real(0.0)) \
  X(tariff, real(0.35)) \
  X(storage_ratio, real(0.15)) \
  X(storage_duration, real(4.0)) \
  X(storage_days, real(350.0)) \
  X(storage_usable_hours, real(6000.0)) \
  X(storage_efficiency, real(1.0)) \
  X(storage_unit_price, real(0.5)) \
  X(replace_cost, real(0.5)) \
  X(owner_mgmt_rate_stor, real(0.029)) \
  X(storage_staff_per_100mwh, real(0.0)) \
  X(storage_outsource_per_100mw, real(0.0)) \
  X(storage_self_mat_in, real(0.0)) \
  X(storage_self_mat_out, real(0.0)) \
  X(storage_self_rep_in, real(0.0)) \
  X(storage_self_rep_out, real(0.0)) \
  X(storage_out_mat_in, real(0.0)) \
  X(storage_out_mat_out, real(0.0)) \
  X(storage_out_rep_in, real(0.0)) \
  X(storage_out_rep_out, real(0.0)) \
  X(storage_self_other_in, real(0.0)) \
  X(storage_self_other_out, real(0.0)) \
  X(storage_out_other_in, real(0.0)) \
  X(storage_out_other_out, real(0.0)) \
  X(storage_opex, real(0.0)) \
  X(epc_price_station, real(2.8976)) \
  X(owner_mgmt_rate_stn, real(0.018)) \
  X(predev_price_per_w, real(0.2)) \
  X(wc_per_kw, real(20.0)) \
  X(other_asset_base, real(0.0)) \
  X(other_asset_life, whole(10)) \
  X(dep_life, whole(20)) \
  X(salvage_rate, real(0.05)) \
  X(decomm_ratio, real(0.0)) \
  X(om_self_mat_in, real(10.0)) \
  X(om_self_mat_out, real(10.0)) \
  X(om_self_rep_in, real(4.0)) \
  X(om_self_rep_out, real(9.2)) \
  X(om_out_mat_in, real(0.225)) \
  X(om_out_mat_out, real(0.47)) \
  X(om_out_rep_in, real(0.262)) \
  X(om_out_rep_out, real(2.081)) \
  X(om_self_other_in, real(0.0)) \
  X(om_self_other_out, real(0.0)) \
  X(om_out_other_in, real(0.0)) \
  X(om_out_other_out, real(0.0)) \
  X(self_rep_rate_in, real(0.003)) \
  X(self_rep_rate_out, real(0.007)) \
  X(out_rep_rate_in, real(0.015)) \
  X(out_rep_rate_out, real(0.025)) \
  X(om_out_annual, real(0.0)) \
  X(warranty_years, whole(0)) \
  X(om_cost_pct, real(0.012)) \
  X(staff_per_50mw, real(1.3)) \
  X(outsource_per_50mw, real(1.0)) \
  X(avg_salary, real(15.62)) \
  X(benefits_ratio, real(0.6)) \
  X(other_cost_rate, real(8.5)) \
  X(cpi, real(0.001)) \
  X(insurance_rate, real(0.001)) \
  X(ins_rate2, real(0.002)) \
  X(ins_rate3, real(0.003)) \
  X(ins_rate4, real(0.004)) \
  X(ins_rate5, real(0.005)) \
  X(insurance_fixed_rate, real(0.005)) \
  X(property_tax_rate, real(0.0)) \
  X(sea_area_fee, real(0.0)) \
  X(land_area, real(1232.7)) \
  X(land_rent_usd, real(180.0)) \
  X(exchange_rate, real(7.0)) \
  X(land_compensation, real(0.0)) \
  X(land_comp_annual, real(0.0)) \
  X(land_tax_base, real(0.0)) \
  X(land_tax_rate, real(0.0)) \
  X(land_tax, real(0.0)) \
  X(debt_ratio, real(0.7)) \
  X(debt_rate, real(0.07)) \
  X(debt_tenor, whole(10)) \
  X(dsra_months, real(0.0)) \
  X(wc_loan_rate, real(0.05)) \
  X(wc_loan_ratio, real(0.7)) \
  X(tax_rate, real(0.1)) \
  X(tax_preference_years, whole(10)) \
  X(withholding_rate, real(0.05)) \
  X(reserve_rate, real(0.0)) \
  X(vat_rate, real(0.12)) \
  X(vat_exempt_years, whole(25)) \
  X(sales_tax_rate, real(0.01)) \
  X(sales_tax_exempt_years, whole(0)) \
  X(local_levy_rate, real(0.01)) \
  X(local_levy_amount, real(0.0)) \
  X(city_constr_tax, real(0.0)) \
  X(edu_surcharge, real(0.0)) \
  X(beta_u, real(0.55)) \
  X(erp, real(0.0423)) \
  X(crp, real(0.0841)) \
  X(country_def_spread, real(0.0552)) \
  X(credit_spread, real(0.0275)) \
  X(risk_free_rate_usd, real(0.0524)) \
  X(risk_free_rate_cny, real(0.01679)) \
  X(risk_free_rate_local, real(0.16)) \
  X(risk_free_rate, real(0.01679)) \
  X(wacc_rd, real(0.0995)) \
  X(wacc_dscr, real(1.836)) \
  X(dt_pv_module, real(0.8)) \
  X(dt_pv_box, real(0.1)) \
  X(dt_pv_inverter, real(0.11)) \
  X(dt_pv_bracket, real(0.13)) \
  X(dt_pv_pile, real(0.09)) \
  X(dt_pv_cable, real(0.2)) \
  X(dt_pv_comms, real(0.01)) \
  X(dt_pv_install_equip, real(0.145)) \
  X(dt_pv_install_elec, real(0.1)) \
  X(dt_pv_debug, real(0.005)) \
  X(dt_pv_foundation, real(0.008)) \
  X(dt_pv_fence, real(0.008)) \
  X(dt_pv_booster, real(0.346)) \
  X(dt_pv_survey, real(0.05)) \
  X(dt_pv_freight, real(0.2)) \
  X(dt_pv_tax, real(0.047)) \
  X(dt_pv_other, real(0.034)) \
  X(dt_wind_turbine, real(1.9)) \
  X(dt_wind_tower, real(0.25)) \
  X(dt_wind_elec, real(0.4)) \
  X(dt_wind_civil, real(0.42)) \
  X(dt_wind_install, real(0.21)) \
  X(dt_wind_road, real(0.15)) \
  X(dt_wind_grid, real(0.1)) \
  X(dt_wind_hoist, real(0.35)) \
  X(dt_wind_commission, real(0.183)) \
  X(dt_wind_booster, real(0.22)) \
  X(dt_wind_survey, real(0.075)) \
  X(dt_wind_freight, real(0.25)) \
  X(dt_wind_tax, real(0.04)) \
  X(dt_wind_other, real(0.034)) \
  X(debt_sizing, whole(1)) \
  X(target_dscr, real(1.3)) \
  X(lockup_dscr, real(1.1)) \
  X(default_dscr, real(1.0)) \
  X(repl_funding, whole(0)) \
  X(mra_years, whole(3)) \
  X(debt_periods, whole(1)) \
  X(drawdown, whole(1))

// X(key): keys the derivation chain writes that have no default, in the chain's
// order, then the two that the cash-flow block writes last.
#define TARVO_DERIVED_KEYS(X) \
  X(beta_l) \
  X(cost_equity) \
  X(discount_rate) \
  X(storage_hours) \
  X(stor_replace_unit) \
  X(stor_replace_count) \
  X(stor_initial_inv) \
  X(epce_station) \
  X(station_mgmt_fee) \
  X(station_invest) \
  X(storage_epc) \
  X(storage_mgmt_fee) \
  X(storage_initial_invest) \
  X(owner_mgmt_fee) \
  X(predev) \
  X(fixed_asset_capex) \
  X(capex_per_kw) \
  X(working_capital) \
  X(idc) \
  X(epc_vat_incl) \
  X(input_vat_capex) \
  X(fixed_asset_ex_vat) \
  X(dep_base) \
  X(total_investment) \
  X(cf_initial_capex) \
  X(debt_base_amt) \
  X(insurance_base) \
  X(property_tax_base) \
  X(op_hours_y1) \
  X(staff_count) \
  X(payroll) \
  X(land_rent) \
  X(other_y1) \
  X(stor_replace_pv) \
  X(storage_invest)

namespace tarvo::engine {

// Compile-time id of a known key: its row in the two tables above.
enum class Key : int {
// The rows of the two tables differ in shape: a default row passes a key and a value, a derived
// row only a key. The trailing ... lets one macro take both and drops the value unused, so real(),
// whole() and text() need not be declared where this header is included. X(scenario, text("基准"))
// becomes just scenario, and X(beta_l) becomes beta_l,. The comma after each name joins one table
// to the next and the last row to count_. A key must therefore be a valid C++ identifier, since it
// is pasted in as an enumerator.
#define TARVO_KEY_ID(name, ...) name,
  // Ids run from 0 in row order with no gaps: project_name is 0, project_name_en 1, scenario 2,
  // and the first derived key, beta_l, takes the id right after drawdown, the last default. A row
  // inserted in the middle raises the id of each row below it, and a new default raises the ids of
  // the whole derived table, so an id holds only within one build and should not be stored as a
  // number. A key belongs in one table only: the same name in both would define an enumerator
  // twice and fail to compile.
  TARVO_DEFAULT_KEYS(TARVO_KEY_ID) TARVO_DERIVED_KEYS(TARVO_KEY_ID)
#undef TARVO_KEY_ID
  count_
};

// count_ stands after the last row without a value of its own, so it equals the number of rows and
// grows with the tables; nothing here needs editing when a key is added. Valid ids are 0 to
// KNOWN_KEY_COUNT − 1: storage_invest, the last derived row, is KNOWN_KEY_COUNT − 1 and
// stor_replace_pv is KNOWN_KEY_COUNT − 2. An array of this length can be indexed by
// static_cast<int>(key) for each real key, but not by count_, which is one past the end and names
// no parameter.
inline constexpr int KNOWN_KEY_COUNT = static_cast<int>(Key::count_);

// Name of a known key; the id of a name, or -1 when the engine does not know it.
std::string_view key_name(Key k);
// The return type is int and not Key because −1 has no enumerator. Test the result for a negative
// value before casting it to Key, and do not test it for truth: 0 is a real id, that of
// project_name, while −1 would count as true. Code that knows its key when it is written can use
// the enumerator, where a misspelling stops the build; a misspelt string shows up only at run
// time, as −1. This look-up is for names that arrive as text.
int known_key(std::string_view name);

}  // namespace tarvo::engine
