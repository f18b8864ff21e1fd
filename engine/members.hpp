// The result members of a run, in the order the blocks add them: annual arrays and
// scalars. One table drives the names, the storage rows and the engine's ids.
#pragma once

#define TARVO_ARRAY_MEMBERS(X) \
  /* generation and revenue */ \
  X(hours) X(h_guar) X(h_mkt) X(h_over) X(h_storage) X(h_plant) \
  X(gen_guar) X(gen_mkt) X(gen_over) X(gen_storage) X(gen_plant) X(gen) X(gen_lease) \
  X(p_guar) \
  X(rev_guaranteed) X(rev_subsidy) X(rev_market) X(rev_overgen) X(rev_storage_gen) \
  X(rev_storage_lease) X(rev_storage) X(revenue) X(output_vat) X(sales_tax) X(revenue_incl) \
  X(local_levy) \
  /* depreciation, operating costs and VAT */ \
  X(dep) X(repl_dep) X(nbv) X(repl_nbv) X(amort) \
  X(payroll) X(stor_payroll) X(maint) X(material) X(other) X(other_fee) X(insurance) \
  X(ins_rate) X(land) X(property_tax) X(storage_opex) X(stor_detail) X(stor_other) \
  X(sea_fee) X(decomm) X(opex) X(input_vat_op) X(opex_ex_vat) \
  X(vat_credit_open) X(vat_credit_used) X(vat_credit_close) X(vat_payable) X(surtax) \
  X(vat_cash_net) \
  /* financing, income tax and distribution */ \
  X(draw) X(opening) X(principal) X(interest) X(closing) X(debt_service) \
  X(wc_draw) X(wc_open) X(wc_begin) X(wc_int) X(wc_repay) \
  X(dsra_target) X(dsra_fund) X(dsra_rel) X(dsra_bal) X(mra_fund) X(mra_rel) X(mra_bal) \
  X(ebitda) X(ebit) X(ebt) X(loss_open) X(loss_used) X(loss_close) X(taxable) X(tax) \
  X(ni) X(reserve) X(withholding) X(distributable) X(re) \
  /* cash flows and statements */ \
  X(tax_unlev) X(cfads) X(repl_cf) X(cf_project) X(cf_equity) X(equity_cf) \
  X(distributions) X(equity_injection) X(trapped) \
  X(wc) X(cip) X(nbv_bs) X(amort_bs) X(debt_bal) X(equity_bal) X(reserve_cum) \
  X(vat_asset) X(assets_fixed) X(total_le) X(cfo) X(cfi) X(cff) X(cash_cf) X(cash) \
  X(total_assets) X(bs_check) X(cash_cf_check) \
  /* the lender's view: cover ratios over the loan life and the project life */ \
  X(llcr) X(plcr) \
  /* energy by the hour (万kWh): to the grid, curtailed, into the store; the hours the */ \
  /* year's dispatch was given and the price a discharged kWh earned (0 without a profile) */ \
  X(e_exported) X(e_curtailed) X(e_stored) X(e_planned) X(p_store)

#define TARVO_SCALAR_MEMBERS(X) \
  X(stor_eq_hours) X(tax_gross) X(p_over) X(p_mkt) \
  X(dep_rate) X(salvage_value) X(amort_rate) \
  X(debt) X(wc_loan) X(equity) X(loss_pool) \
  X(wacc_capm) X(beta_l) X(cost_equity) \
  X(debt_cap_binds) X(debt_rounds) X(debt_gap)

#define TARVO_METRICS(X) \
  X(project_irr) X(mirr_project) X(mirr_equity) X(equity_irr) X(project_irr_pretax) \
  X(project_npv) X(equity_npv) X(project_payback) X(equity_payback) \
  X(min_dscr) X(avg_dscr) X(min_icr) X(avg_icr) X(lcoe) X(wacc_capm) X(avg_roe) \
  X(peak_debt_ratio) X(unit_cost) X(total_revenue) X(total_opex) \
  X(min_llcr) X(min_plcr) X(sculpt_dscr) X(debt_sized) X(lockup_years) X(default_years)

// The debt schedule on the timeline's periods.
#define TARVO_PERIOD_MEMBERS(X) \
  X(year) X(cfads) X(interest) X(principal) X(debt_service) X(opening) X(closing) X(dscr) X(llcr) X(dsra_bal)

// The construction draws by month (with drawdown along the monthly S-curve).
#define TARVO_DRAW_MEMBERS(X) X(month) X(capex) X(debt) X(equity) X(interest)

namespace tarvo::engine {

#define TARVO_MEMBER_ID(name) name,
enum class A : int { TARVO_ARRAY_MEMBERS(TARVO_MEMBER_ID) count_ };
enum class S : int { TARVO_SCALAR_MEMBERS(TARVO_MEMBER_ID) count_ };
enum class M : int { TARVO_METRICS(TARVO_MEMBER_ID) count_ };
enum class PA : int { TARVO_PERIOD_MEMBERS(TARVO_MEMBER_ID) count_ };
enum class DM : int { TARVO_DRAW_MEMBERS(TARVO_MEMBER_ID) count_ };
#undef TARVO_MEMBER_ID

inline constexpr int ARRAY_COUNT = static_cast<int>(A::count_);
inline constexpr int SCALAR_COUNT = static_cast<int>(S::count_);
inline constexpr int METRIC_COUNT = static_cast<int>(M::count_);
inline constexpr int PERIOD_ARRAY_COUNT = static_cast<int>(PA::count_);
inline constexpr int DRAW_ARRAY_COUNT = static_cast<int>(DM::count_);

}  // namespace tarvo::engine
