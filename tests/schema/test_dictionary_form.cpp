// The English that the form shows beside each group title, field label, unit and
// option label: each must be exactly the dictionary entry, and a text shown without
// English must have no entry.
#include <gtest/gtest.h>

#include "schema/dictionary.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

// Compares hand-written tables of English texts with what en() returns for the texts in the form's
// own definitions. Fields and groups are matched by position, so those tables must follow the
// order of GROUPS; options are found by key and label instead. A null English pointer stands for a
// text without an entry and is turned into the empty string that en() gives in that case.
// Languages and currencies need no table, because their expected English follows from a simple
// rule.
struct FieldEnglish {
  // Compared with the field's key before its texts are checked, so that a row is never held
  // against the wrong field. A new field needs its row at the same place as in GROUPS, not at the
  // end of the table.
  const char* key;
  // Set in each row, since the test uses it without a null check; unlike the unit, a field label
  // must have an entry.
  const char* label_en;
  const char* unit_en;  // nullptr: the unit has no entry (or the field has no unit)
};

// key, English label, English unit
const FieldEnglish kFieldEnglish[] = {
    {"scenario", "Scenario", nullptr},
    {"project_name", "Project Name (CN)", nullptr},
    {"project_name_en", "Project Name (EN)", nullptr},
    {"ui_lang", "Interface Language (Primary)", nullptr},
    {"ui_lang2", "Interface Language (Secondary)", nullptr},
    {"display_ccy", "Display Currency", nullptr},
    {"storage_ratio", "Storage Ratio", "%"},
    {"storage_duration", "Storage Duration", "h"},
    {"gen_type", "Generation Type", nullptr},
    {"plant_type", "Plant Type", nullptr},
    {"battery_type", "Battery Type", nullptr},
    {"start_year", "COD Year", "yr"},
    {"construct_period", "Construction Period", "yr"},
    {"oper_period", "Operating Period", "yr"},
    {"sea_area_fee", "Sea Area Use Fee", "10K CNY/yr"},
    {"cap_ac_mw", "AC Capacity", "MW"},
    {"cap_dc_mw", "DC Capacity", "MW"},
    {"actual_gen_hours", "First-Year Generation Hours", "h/yr"},
    {"line_loss", "Line Loss Rate", "%"},
    {"market_trade_hours", "Market Trading Hours", "h/yr"},
    {"overgen_hours", "Excess Generation Hours", "h/yr"},
    {"first_year_haircut", "First-Year Haircut", "%"},
    {"annual_degradation", "Annual Degradation", "%/yr"},
    {"gen_sigma_iav", "Yield Inter-Annual Variability (σ)", "%"},
    {"gen_sigma_unc", "Yield Other Uncertainty (σ)", "%"},
    {"wc_per_kw", "Working Capital", "CNY/kWp (DC)"},
    {"benchmark_tariff", "Benchmark Tariff (PPA)", "CNY/kWh"},
    {"market_price", "Market Tariff", "CNY/kWh"},
    {"overgen_price", "Excess Generation Tariff", "CNY/kWh"},
    {"storage_elec_price", "Storage Feed-in Tariff", "CNY/kWh"},
    {"grid_fee", "Grid Fee", "CNY/kWh"},
    {"ancillary_fee", "Ancillary Service Fee", "CNY/kWh"},
    {"guarantee_discount", "Guaranteed Tariff Discount", "%"},
    {"subsidy_price", "Subsidy Price", "CNY/kWh"},
    {"subsidy_years", "Subsidy Years", "yr"},
    {"tariff_incl_tax", "Tariff Includes Tax", nullptr},
    {"storage_days", "Cycle Days per Year", "days/yr"},
    {"storage_usable_hours", "Cell Usable Hours", "h"},
    {"storage_lease_price", "Lease Price", "CNY/kWh"},
    {"storage_unit_price", "Storage EPC Unit Price", "CNY/Wh"},
    {"owner_mgmt_rate_stor", "Storage Management Fee", "%"},
    {"replace_cost", "Cell Replacement Price", "CNY/Wh"},
    {"storage_rev_on", "Storage Feed-in Revenue", nullptr},
    {"storage_staff_per_100mwh", "Storage O&M Staff", "staff/100MWh"},
    {"storage_outsource_per_100mw", "Storage Outsourced Staff", "staff/100MW"},
    {"storage_self_mat_in", "Storage In-house Materials (in warranty)", "CNY/MWh·yr"},
    {"storage_self_mat_out", "Storage In-house Materials (out of warranty)", "CNY/MWh·yr"},
    {"storage_self_rep_in", "Storage In-house Repair (in warranty)", "CNY/MWh·yr"},
    {"storage_self_rep_out", "Storage In-house Repair (out of warranty)", "CNY/MWh·yr"},
    {"storage_out_mat_in", "Storage Outsourced Materials (in warranty)", "CNY/MWh·yr"},
    {"storage_out_mat_out", "Storage Outsourced Materials (out of warranty)", "CNY/MWh·yr"},
    {"storage_out_rep_in", "Storage Outsourced Repair (in warranty)", "CNY/MWh·yr"},
    {"storage_out_rep_out", "Storage Outsourced Repair (out of warranty)", "CNY/MWh·yr"},
    {"storage_self_other_in", "Storage In-house Other (in warranty)", "CNY/kW·yr"},
    {"storage_self_other_out", "Storage In-house Other (out of warranty)", "CNY/kW·yr"},
    {"storage_out_other_in", "Storage Outsourced Other (in warranty)", "CNY/kW·yr"},
    {"storage_out_other_out", "Storage Outsourced Other (out of warranty)", "CNY/kW·yr"},
    {"storage_opex", "Storage Other O&M", "10K CNY/yr"},
    {"epc_price_station", "Station EPC Unit Price", "CNY/Wp (DC)"},
    {"owner_mgmt_rate_stn", "Station Management Fee", "%"},
    {"predev_price_per_w", "Pre-development Cost", "CNY/Wp"},
    {"dep_life", "Depreciation Life", "yr"},
    {"salvage_rate", "Salvage Rate", "%"},
    {"decomm_ratio", "Decommissioning Ratio", "% (final yr)"},
    {"om_mode", "O&M Mode", nullptr},
    {"cost_method", "Cost Method", nullptr},
    {"om_cost_mode", "O&M Cost Basis", nullptr},
    {"om_cost_pct", "O&M % of Investment", "%/yr"},
    {"warranty_years", "Warranty Years", "yr"},
    {"staff_per_50mw", "In-house Staff", "staff/50MW"},
    {"outsource_per_50mw", "Outsourced Staff", "staff/50MW"},
    {"avg_salary", "Average Salary", "10K CNY/person·yr"},
    {"benefits_ratio", "Benefits Ratio", "%"},
    {"land_area", "Land Area", "ha"},
    {"land_rent_usd", "Land Rent", "USD/ha·yr"},
    {"exchange_rate", "FX Rate", "CNY/USD"},
    {"other_cost_rate", "Other Costs", "CNY/kW"},
    {"land_comp_annual", "Land Compensation", "10K CNY/yr"},
    {"land_compensation", "Land Acquisition Rate", "USD/ha·yr"},
    {"land_tax", "Land Use Tax", "10K CNY/yr"},
    {"land_tax_base", "Land Tax Base", "CNY/m²"},
    {"land_tax_rate", "Land Tax Rate", "%"},
    {"property_tax_rate", "Property Tax Rate", "%"},
    {"cpi", "Cost Inflation", "%/yr"},
    {"om_self_mat_in", "In-house Materials (in warranty)", "CNY/kW"},
    {"om_self_mat_out", "In-house Materials (out of warranty)", "CNY/kW"},
    {"om_self_rep_in", "In-house Repair (in warranty)", "CNY/kW"},
    {"om_self_rep_out", "In-house Repair (out of warranty)", "CNY/kW"},
    {"om_out_mat_in", "Outsourced Materials (in warranty)", "CNY/kW"},
    {"om_out_mat_out", "Outsourced Materials (out of warranty)", "CNY/kW"},
    {"om_out_rep_in", "Outsourced Repair (in warranty)", "CNY/kW"},
    {"om_out_rep_out", "Outsourced Repair (out of warranty)", "CNY/kW"},
    {"om_self_other_in", "In-house Other (in warranty)", "CNY/kW"},
    {"om_self_other_out", "In-house Other (out of warranty)", "CNY/kW"},
    {"om_out_other_in", "Outsourced Other (in warranty)", "CNY/kW"},
    {"om_out_other_out", "Outsourced Other (out of warranty)", "CNY/kW"},
    {"self_rep_rate_in", "In-house Repair Rate (in warranty)", "%"},
    {"self_rep_rate_out", "In-house Repair Rate (out of warranty)", "%"},
    {"out_rep_rate_in", "Outsourced Repair Rate (in warranty)", "%"},
    {"out_rep_rate_out", "Outsourced Repair Rate (out of warranty)", "%"},
    {"om_out_annual", "Outsourced Fixed Fee", "10K CNY/yr"},
    {"insurance_method", "Insurance Method", nullptr},
    {"insurance_rate", "Insurance Rate (Tier 1)", "%"},
    {"ins_rate2", "Insurance Rate (Tier 2)", "%"},
    {"ins_rate3", "Insurance Rate (Tier 3)", "%"},
    {"ins_rate4", "Insurance Rate (Tier 4)", "%"},
    {"ins_rate5", "Insurance Rate (Tier 5)", "%"},
    {"insurance_fixed_rate", "Fixed Insurance Rate", "%"},
    {"debt_ratio", "Debt ratio", "%"},
    {"debt_rate", "Debt Rate", "%"},
    {"debt_tenor", "Debt Tenor", "yr"},
    {"repay_method", "Repayment Method", nullptr},
    {"dsra_months", "DSRA Months", "month"},
    {"wc_loan_rate", "WC Loan Rate", "%"},
    {"wc_loan_ratio", "WC Loan Ratio", "%"},
    {"debt_base_mode", "Debt Base", nullptr},
    {"debt_sizing", "Debt Sizing", nullptr},
    {"target_dscr", "Target DSCR", nullptr},
    {"lockup_dscr", "Lock-up DSCR", nullptr},
    {"default_dscr", "Default DSCR", nullptr},
    {"tax_rate", "Income Tax Rate", "%"},
    {"tax_holiday_mode", "Tax Holiday Mode", nullptr},
    {"tax_preference_years", "Preference Years", "yr"},
    {"withholding_rate", "Withholding Rate", "%"},
    {"reserve_rate", "Reserve Ratio", "%"},
    {"vat_rate", "VAT Rate", "%"},
    {"vat_exempt_years", "VAT Exemption Years", "yr"},
    {"sales_tax_rate", "Sales Tax Rate (only if tariff incl. tax)", "%"},
    {"local_levy_mode", "Other Special Fees Mode", nullptr},
    {"local_levy_rate", "Other Special Fees Rate", nullptr},
    {"local_levy_amount", "Other Special Fees Amount", "10K CNY/yr"},
    {"sales_tax_exempt_years", "Sales Tax Exemption Years", "yr"},
    {"city_constr_tax", "City Construction Tax", "%"},
    {"edu_surcharge", "Education Surcharge", "%"},
    {"vat_refund", "VAT Refund", nullptr},
    {"wacc_country", "Country", nullptr},
    {"wacc_sector", "Sector (sets βu)", nullptr},
    {"wacc_ccy", "WACC Currency", nullptr},
    {"rd_method", "Rd Method", nullptr},
    {"wacc_rd", "Investor-specified Rd", "%"},
    {"wacc_dscr", "DSCR for Credit Spread", nullptr},
};

// group title, English
const std::pair<const char*, const char*> kGroupEnglish[] = {
    {"基本情形", "General"},
    {"装机与发电", "Capacity & Generation"},
    {"电价", "Tariffs"},
    {"储能", "Storage"},
    {"储能运维", "Storage O&M"},
    {"电站投资", "Station Investment"},
    {"折旧", "Depreciation"},
    {"电站运维", "Station O&M"},
    {"融资", "Financing"},
    {"税务", "Taxation"},
    {"折现与风险 (WACC)", "Discounting & Risk (WACC)"},
};

// One option of one choice list. The same label may occur under several keys, as "是" does for
// tariff_incl_tax and vat_refund, and its English must then be the same, because en() sees only
// the text and not the list it came from.
struct OptionEnglish {
  // Name of the choice list in CHOICES, which for these rows is also the key of the form field.
  const char* key;
  // The Chinese text exactly as it stands in the list. It is used twice, to find the option and to
  // look up its English, so a change in brackets or spacing has to be made in the list, here and
  // in the dictionary together.
  const char* label;
  const char* en;  // nullptr: no entry
};

// Order does not matter here, since each row is looked up by itself. Different labels may share
// one English text: "固定定额" and "固定金额" both give "Fixed Amount".
const OptionEnglish kOptionEnglish[] = {
    {"scenario", "基准", "Base"},
    {"scenario", "保守", "Conservative"},
    {"scenario", "乐观", "Optimistic"},
    {"gen_type", "光伏", "Solar PV"},
    {"gen_type", "风电", "Wind"},
    {"plant_type", "陆上/光伏储能", "Onshore / PV+Storage"},
    {"plant_type", "海上", "Offshore"},
    {"battery_type", "磷酸铁锂", "LFP"},
    {"battery_type", "三元锂", "NMC"},
    {"battery_type", "液流电池", "Flow Battery"},
    {"tariff_incl_tax", "否", "No"},
    {"tariff_incl_tax", "是", "Yes"},
    {"om_mode", "自维", "In-house"},
    {"om_mode", "外委", "Outsourced"},
    {"cost_method", "定额", "Fixed Quota"},
    {"cost_method", "比例", "Ratio"},
    {"cost_method", "仅储能", "Storage Only"},
    {"insurance_method", "固定定额", "Fixed Amount"},
    {"insurance_method", "自定比率", "Custom Ratio"},
    {"repay_method", "等额本息", "Equal Payment"},
    {"repay_method", "等额本金", "Equal Principal"},
    {"repay_method", "按目标 DSCR 雕塑", "Sculpted to target DSCR"},
    {"local_levy_mode", "按发电收入百分比", "% of Revenue"},
    {"local_levy_mode", "固定金额", "Fixed Amount"},
    {"om_cost_mode", "自下而上分项", "Bottom-up items"},
    {"om_cost_mode", "投资额×比例", "Investment × %"},
    {"storage_rev_on", "计储能上网收入", "Count BESS revenue"},
    {"storage_rev_on", "不计（并入电站）", "Exclude (merged into plant)"},
    {"debt_base_mode", "折旧基数（可抵押资产）", "Depreciation base (pledgeable assets)"},
    {"debt_base_mode", "项目总投资", "Total Investment"},
    {"debt_sizing", "按债务比例", "By debt ratio"},
    {"debt_sizing", "按目标 DSCR（债务比例为上限）", "By target DSCR (debt ratio as cap)"},
    {"tax_holiday_mode", "直接免税", "Direct Exemption"},
    {"tax_holiday_mode", "三免三减半", "3+3 Holiday"},
    {"vat_refund", "否", "No"},
    {"vat_refund", "是", "Yes"},
    {"wacc_country", "Kyrgyzstan", nullptr},
    {"wacc_sector", "Green & Renewable Energy", nullptr},
    {"wacc_ccy", "人民币 RMB", nullptr},
    {"wacc_ccy", "美元 USD", "USD"},
    {"wacc_ccy", "本国货币 Local", nullptr},
    {"rd_method", "是（合成评级法）", nullptr},
    {"rd_method", "否（投资人指定）", nullptr},
};

TEST(FormEnglish, FieldLabelsAndUnits) {
  // Runs on across the groups and is not reset for each one, because the table is one flat list
  // while the fields are nested in groups.
  std::size_t i = 0;
  for (const auto& g : GROUPS)
    for (const auto& f : g.fields) {
      // Has to come before the table is indexed: with more fields in GROUPS than rows here, the
      // next read would go past the end of the array. It is an ASSERT so that the test stops at
      // that point.
      ASSERT_LT(i, std::size(kFieldEnglish));
      const auto& e = kFieldEnglish[i++];
      // Stops at the first key that differs. After one inserted or missing row the later rows
      // would be shifted too, and their label errors would only hide the place where the order
      // broke.
      ASSERT_EQ(f.key, e.key);
      EXPECT_EQ(en(f.label), e.label_en) << f.key;
      // The null pointer is replaced before the comparison, as it must not be read as a string. A
      // field without a unit passes in the same way as one whose unit has no entry, since en("")
      // is empty too. For example, storage_duration must give "h", and target_dscr must give
      // nothing.
      EXPECT_EQ(en(f.unit), e.unit_en ? e.unit_en : "") << f.key << " unit " << f.unit;
    }
  // The check inside the loop catches too few rows; this one catches too many. If a field is
  // removed from the end of GROUPS, i stops short of the table size and the leftover row shows up
  // here.
  EXPECT_EQ(i, std::size(kFieldEnglish));
}

TEST(FormEnglish, GroupTitles) {
  // The loop below uses one index for both lists, so their sizes must agree before anything is
  // read.
  ASSERT_EQ(GROUPS.size(), std::size(kGroupEnglish));
  for (std::size_t i = 0; i < GROUPS.size(); ++i) {
    // Comparing the Chinese title first fixes the order of the groups and tells a renamed or moved
    // group apart from a changed translation, which the next check reports.
    EXPECT_EQ(GROUPS[i].title, kGroupEnglish[i].first);
    EXPECT_EQ(en(GROUPS[i].title), kGroupEnglish[i].second);
  }
}

TEST(FormEnglish, OptionLabels) {
  // Walks the table and not CHOICES, so a new option is covered only once it has a row of its own.
  for (const auto& o : kOptionEnglish) {
    const ChoiceList& list = CHOICES.at(o.key);
    // code() gives a null pointer for a label that is not in the list, so this check keeps the
    // table from holding labels the form no longer offers. Without it, an outdated label could
    // still pass the next check as long as its dictionary entry remained.
    EXPECT_NE(list.code(o.label), nullptr) << o.key << " " << o.label;
    // Both outcomes occur within a single list: for wacc_ccy, "美元 USD" must give "USD", while "人民币
    // RMB" must give an empty string. Adding an entry for a label marked null here makes the test
    // fail until the row is updated.
    EXPECT_EQ(en(o.label), o.en ? o.en : "") << o.key << " " << o.label;
  }
}

TEST(FormEnglish, LanguagesAndCurrencies) {
  // Interface language labels must have no entry at all, so the form shows them without English
  // beside them.
  for (const auto& l : UI_LANGS) EXPECT_EQ(en(l.label), "") << l.label;
  // The list of second languages must start with the choice of having none. front() needs a list
  // that is not empty, and putting another choice first would break this check even if the
  // dictionary were unchanged.
  EXPECT_EQ(en(UI_LANG2.front().label), "None (single language)");
  for (const auto& c : CCY_LIST) {
    // Only these two currencies have dictionary entries. Giving another one English for its label
    // or unit means extending this condition, or both checks below fail for it.
    const bool listed = c.code == "CNY" || c.code == "USD";
    // For a listed currency the English is just its code, so the label of USD gives "USD"; for the
    // others the lookup must come back empty.
    EXPECT_EQ(en(c.label), listed ? c.code : "") << c.label;
    // The unit counts in ten thousands, so its English is built from the code: "10K CNY" and "10K
    // USD". The wording has to match the dictionary exactly, including the capital K and the
    // single space.
    EXPECT_EQ(en(c.unit_cn), listed ? "10K " + c.code : "") << c.unit_cn;
  }
}

}  // namespace
}  // namespace tarvo::schema
