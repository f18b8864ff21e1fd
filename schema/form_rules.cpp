// The form's show/hide rules, field hints and option notes, as the page receives them.
#include "schema/form_rules.hpp"

namespace tarvo::schema {

// key, driver, values (option labels; the market-data select rd_method sends its code
// too, hence "0" beside its label)
const std::vector<FieldRule> FIELD_RULES{
    {"plant_type", "gen_type", {"风电"}},
    {"sea_area_fee", "plant_type", {"海上"}},
    {"om_out_annual", "om_mode", {"外委"}},
    {"om_cost_pct", "om_cost_mode", {"投资额×比例"}},
    {"local_levy_amount", "local_levy_mode", {"固定金额"}},
    {"local_levy_rate", "local_levy_mode", {"按发电收入百分比"}},
    {"om_self_mat_in", "om_mode", {"自维"}},
    {"om_self_mat_out", "om_mode", {"自维"}},
    {"om_self_rep_in", "om_mode", {"自维"}},
    {"om_self_rep_out", "om_mode", {"自维"}},
    {"om_out_mat_in", "om_mode", {"外委"}},
    {"om_out_mat_out", "om_mode", {"外委"}},
    {"om_out_rep_in", "om_mode", {"外委"}},
    {"om_out_rep_out", "om_mode", {"外委"}},
    {"insurance_rate", "insurance_method", {"自定比率"}},
    {"ins_rate2", "insurance_method", {"自定比率"}},
    {"ins_rate3", "insurance_method", {"自定比率"}},
    {"ins_rate4", "insurance_method", {"自定比率"}},
    {"ins_rate5", "insurance_method", {"自定比率"}},
    {"insurance_fixed_rate", "insurance_method", {"固定定额"}},
    {"self_rep_rate_in", "cost_method", {"比例"}},
    {"self_rep_rate_out", "cost_method", {"比例"}},
    {"out_rep_rate_in", "cost_method", {"比例"}},
    {"out_rep_rate_out", "cost_method", {"比例"}},
    {"om_self_other_in", "om_mode", {"自维"}},
    {"om_self_other_out", "om_mode", {"自维"}},
    {"om_out_other_in", "om_mode", {"外委"}},
    {"om_out_other_out", "om_mode", {"外委"}},
    {"storage_staff_per_100mwh", "om_mode", {"自维"}},
    {"storage_outsource_per_100mw", "om_mode", {"外委"}},
    {"storage_self_mat_in", "om_mode", {"自维"}},
    {"storage_self_mat_out", "om_mode", {"自维"}},
    {"storage_self_rep_in", "om_mode", {"自维"}},
    {"storage_self_rep_out", "om_mode", {"自维"}},
    {"storage_self_other_in", "om_mode", {"自维"}},
    {"storage_self_other_out", "om_mode", {"自维"}},
    {"storage_out_mat_in", "om_mode", {"外委"}},
    {"storage_out_mat_out", "om_mode", {"外委"}},
    {"storage_out_rep_in", "om_mode", {"外委"}},
    {"storage_out_rep_out", "om_mode", {"外委"}},
    {"storage_out_other_in", "om_mode", {"外委"}},
    {"storage_out_other_out", "om_mode", {"外委"}},
    {"tax_preference_years", "tax_holiday_mode", {"直接免税"}},
    {"wacc_rd", "rd_method", {"0", "否（投资人指定）"}},
    {"mra_years", "repl_funding", {"大修储备 MRA"}},
};

// Holds rows of the same shape as FIELD_RULES: a field's key, the key of the field that drives it,
// and the driver's option labels. It has no rows, so a loop over it does nothing, but code that
// reads its first element without checking the size would be undefined. A label added here has to
// be spelled exactly as the driver's option, full-width brackets included, as in 否（投资人指定） above. A
// select that sends a code needs that code listed beside the label, as the wacc_rd row does with
// "0".
const std::vector<FieldRule> FIELD_DISABLE{};

// key, Chinese hint, English hint
const std::vector<FieldHint> FIELD_HINTS{
    {"exchange_rate",
     "美元兑人民币汇率（元/美元）。默认使用联网实时汇率（1 美元 = 实时人民币），仅在离线且从未取到过实时值时用本参数兜底。",
     "USD/CNY rate. The live rate (1 USD = real-time CNY) is used by default; this value is only a fallback when offline and no live quote was ever fetched."},
    {"amount_scale",
     "页面与工作簿中金额的单位：万、千或百万（货币为计价货币）。",
     "The scale of every amount on the page and in the workbook: 10 thousand, thousand or million (of the display currency)."},
    {"fx_rate",
     "1 单位计价货币折合多少元人民币。留空则用汇率表（实时或内置参考值）；汇率表没有的货币（如坚戈 KZT）须在此填写。",
     "CNY per unit of the display currency. Empty uses the rate table (live, or the built-in reference value); a currency the table lacks (such as KZT) needs it here."},
    {"storage_ratio",
     "储能配置比例（相对交流容量）。储能等效小时 = 比例 × 年充放天数 × 储能时长。",
     "Storage ratio vs AC capacity; storage equivalent hours = ratio × cycling days × duration."},
    {"storage_duration",
     "储能配置时长（小时）。同时用于储能 EPC 与租赁收入。",
     "Storage duration in hours; used by storage EPC and lease revenue."},
    {"storage_days",
     "年充放天数（每年等效满充放次数）。",
     "Annual equivalent full cycles (days)."},
    {"storage_unit_price",
     "储能 EPC 单价（元/Wh）。储能 EPC 总价 = 容量 × 比例 × 时长 × 单价（+ 更换折现）。",
     "Storage EPC unit price (CNY/Wh). EPC = capacity × ratio × duration × price (+ PV of replacements)."},
    {"line_loss",
     "线损率：四档小时（保障/市场化/超发/储能）统一按 (1−线损率) 折算。",
     "Line loss: all four hour buckets are scaled by (1 − line loss)."},
    {"first_year_haircut",
     "首年不折减；自第 2 年起每年按此比例折减发电小时数。",
     "No haircut in year 1; from year 2 the generation hours drop by this rate each year."},
    {"gen_sigma_iav",
     "资源年际波动（一年的标准差，%）：多年平均后按 √年数 缩小。首年发电小时数视为 P50。",
     "Inter-annual variability of the resource (one-year standard deviation, %); it shrinks with the square root of the years averaged. First-year hours are the P50."},
    {"gen_sigma_unc",
     "其他不确定性（资源评估、模型、损耗的标准差，%）：不随年数平均而缩小。",
     "All other uncertainty (resource assessment, model, losses; standard deviation, %); it does not average out over the years."},
    {"epc_price_station",
     "电站 EPC 单价（元/W，直流侧）。电站 EPC 总价 = 直流容量 × 本单价 × 100。",
     "Station EPC unit price (CNY/W, DC). Station EPC = DC capacity × this price × 100."},
    {"owner_mgmt_rate_stn",
     "电站建设管理费率：在电站 EPC 之外另计，计入电站总投资。",
     "Station management fee rate, charged on top of station EPC and included in station total investment."},
    {"owner_mgmt_rate_stor",
     "储能建设管理费率：在储能 EPC 之外另计，计入储能总投资。",
     "Storage management fee rate, charged on top of storage EPC and included in storage total investment."},
    {"vat_refund",
     "【保留位·未使用】当前版本不参与任何计算（引擎从未引用）。实现口径（留抵退还 50% 还是应交减半）待裁定后再接线。",
     "Reserved, not wired: this switch is not used by any calculation in this build."},
    {"vat_rate",
     "增值税率。EPC 价为含税价，建设期进项税作期初留抵；运营期销项 = 不含税收入 × 税率 × 减免系数。含税情形下进项税不构成费用，损益按不含税经营成本计。",
     "VAT rate. EPC prices are VAT-inclusive; capex input VAT becomes the opening credit; output VAT = net revenue × rate × relief factor."},
    {"vat_exempt_years",
     "增值税免税年限（「直接免税」模式下生效）；选「三免三减半」时改按前 3 年免、4–6 年减半、第 7 年起全额。",
     "VAT exemption years (direct-exemption mode). With three-free/three-half it becomes: 0 for years 1–3, 50% for 4–6, full from year 7."},
    {"tax_holiday_mode",
     "免税方式：直接免税 N 年，或三免三减半（所得税与增值税同口径）。",
     "Tax holiday mode: direct exemption for N years, or three-free/three-half (applies to income tax and VAT alike)."},
    {"city_constr_tax",
     "城市维护建设税率：附加税 = 应交增值税 ×（城建税率 + 教育费附加率）；默认 0。",
     "City construction tax rate; surcharge = VAT payable × (city + education). Default 0."},
    {"edu_surcharge",
     "教育费附加率：附加税 = 应交增值税 ×（城建税率 + 教育费附加率）；默认 0。",
     "Education surcharge rate; surcharge = VAT payable × (city + education). Default 0."},
    {"actual_gen_hours",
     "首年发电小时数（P50／实测）。储能等效小时、市场化交易小时、超发小时在收入分档时自动扣除，此处无需扣。",
     "First-year generation hours (P50 or measured). Storage, market-trading and excess hours are deducted automatically when splitting revenue."},
    {"market_trade_hours",
     "参与市场化交易的电量小时数，按「市场化交易电价」结算；默认 0。",
     "Hours settled at the market tariff; default 0."},
    {"overgen_hours",
     "超出保障范围、按「超发电价」结算的小时数；默认 0。",
     "Hours settled at the excess-generation tariff; default 0."},
    {"benchmark_tariff",
     "PPA 电价。保障收购电价（实际上网电价）由它派生 =（PPA − 过网费 − 辅助服务费）×（1 − 保障电价折让）+ 差价补贴（仅补贴年限内）。",
     "PPA price. Guaranteed tariff = (PPA − grid fee − ancillary fee) × (1 − guarantee discount) + subsidy price (within the subsidy years only)."},
    {"market_price",
     "市场化电量结算电价，默认取实际上网电价。",
     "Tariff for market-traded volume; defaults to the actual grid price."},
    {"overgen_price",
     "超发部分约定电价，默认取实际上网电价。",
     "Agreed tariff for excess generation; defaults to the actual grid price."},
    {"storage_elec_price",
     "储能上网电价。留空或填 0（默认）＝自动跟随「保障收购电价（实际上网电价）」；填正数则单独指定。储能上网收入 = 交流容量 × 储能等效小时 × 本电价。",
     "Storage feed-in tariff. Leave 0 (default) to follow the plant's actual grid price; enter a positive value to override."},
    {"target_dscr",
     "贷款方要求的目标 DSCR（1.0–5.0 倍）：按目标 DSCR 确定债务规模或雕塑还款时使用。",
     "The lender's target DSCR (1.0 to 5.0×), used when the debt is sized by target DSCR or repaid sculpted."},
    {"lockup_dscr",
     "分红锁定线：还款年 DSCR 低于此值计为锁定年（仅用于报告）。",
     "Distribution lock-up level: a repayment year whose DSCR is below it counts as a lock-up year (reporting only)."},
    {"default_dscr",
     "违约线：还款年 DSCR 低于此值计为违约年（仅用于报告）。",
     "Default level: a repayment year whose DSCR is below it counts as a default year (reporting only)."},
    {"grid_limit_mw",
     "并网点允许送出的最大功率。留空（默认）＝交流装机；仅在载入逐时发电曲线后起作用，超出部分先充入储能，其余弃电。",
     "The most the grid connection may export. Leave empty (default) for the AC capacity; used only with an hourly profile: what exceeds it is stored if it can be, otherwise curtailed."},
    {"storage_rte",
     "储能往返效率（默认 88%），充、放电各占其平方根；仅在载入逐时发电曲线后起作用。",
     "Storage round-trip efficiency (default 88 %), split evenly between charge and discharge; used only with an hourly profile."},
    {"storage_max_cycles",
     "每天放电量最多为储能容量的几倍（默认 1）；仅在载入逐时发电曲线后起作用。",
     "The most the store may discharge a day, in multiples of its energy (default 1); used only with an hourly profile."},
    {"storage_grid_charge",
     "是否允许储能按当时电价从电网充电（默认否）；仅在载入逐时发电曲线后起作用。",
     "Whether the store may charge from the grid at the hour's price (default no); used only with an hourly profile."},
    {"storage_lease_price",
     "储能租赁电价。租赁收入 = 交流容量 × 配置比例 × 储能时长 × 本租赁价（不含年充放天数）；发电侧为 0。",
     "Storage lease tariff. Revenue = AC capacity × ratio × duration × this price (days excluded); 0 on the generation side."},
};

// Finds the hint by comparing whole keys in table order, with no trimming or case folding. The
// result points into FIELD_HINTS itself, so the caller must not free it; it stays valid while the
// program runs because the vector is const and never reallocates. Callers must handle null, since
// a field may have a rule or option notes and still no hint: "exchange_rate" matches the first
// row, while "om_mode", which drives many rules, runs through the whole table and gives nullptr.
// Unlike en(), whose table is built on first use, this reads a namespace-level vector, so another
// file's static initialiser may run before it is filled.
const FieldHint* field_hint(std::string_view key) {
  // The loop variable has to stay a reference: &h is then the address of the table's own row,
  // whereas with a copy it would point to a local that is gone once the function returns. The
  // first match ends the search, so if a key were entered twice the later row would never be
  // returned; change the existing row instead of adding another. An empty key matches no row and
  // falls through to nullptr. The scan is linear, which is cheap for a table of a few dozen rows,
  // and row order affects only how soon a match is found.
  for (const auto& h : FIELD_HINTS)
    if (h.key == key) return &h;
  return nullptr;
}

// driver -> option -> Chinese note; wacc_ccy is keyed by code, its form value.
const nlohmann::ordered_json FIELD_NOTES = nlohmann::ordered_json::object({
    {"om_cost_mode", nlohmann::ordered_json::object({
         {"自下而上分项", "人工/保险/维修/材料/土地等逐项累加，随下方各分项参数变动。"},
         {"投资额×比例", "年运维 = 项目总投资 × 费率，定额不设通胀（委托方 I-202610-007 口径）；下方自下而上分项暂不参与计算。"},
     })},
    {"storage_rev_on", nlohmann::ordered_json::object({
         {"计储能上网收入", "储能等效小时单独计上网电量（按交流容量），并从电站发电小时中扣减。"},
         {"不计（并入电站）", "储能不单列电量收入，电站按全部小时计收（委托方 I-202610-007 口径）。"},
     })},
    {"debt_base_mode", nlohmann::ordered_json::object({
         {"折旧基数（可抵押资产）", "借款额 = 折旧基数 × 债务占比（仅可抵押固定资产）。"},
         {"项目总投资", "借款额 = 项目总投资 × 债务占比（含建设期利息与流动资金）。"},
     })},
    {"cost_method", nlohmann::ordered_json::object({
         {"定额", "维修费/材料费 = 元/kW 定额 × 直流装机 × 通胀系数；由「运维方式」决定用自维或外委费率。"},
         {"比例", "材料费仍按元/kW 定额；维修费 = 固定资产净值 × 质保期内外费率（自维/外委分别取值）。"},
         {"仅储能", "电站侧人工、维修、材料、保险、土地等全部不计，仅保留储能运维费用。"},
     })},
    {"insurance_method", nlohmann::ordered_json::object({
         {"固定定额", "保险费 = 保险基数 × 固定费率。"},
         {"自定比率", "五档费率：1–5 年／6–10 年／11–15 年／16–20 年／21 年起各取一档。"},
     })},
    {"repay_method", nlohmann::ordered_json::object({
         {"等额本息", "每期还本付息额相同（年金摊还），利息前高后低。"},
         {"等额本金", "每期还本额相同，利息随余额递减。"},
         {"按目标 DSCR 雕塑", "每年还本付息额 = 当年 CFADS ÷ 雕塑 DSCR，还款随现金流起伏；当年现金流不足付息时只付息不还本。"},
     })},
    {"repl_funding", nlohmann::ordered_json::object({
         {"股东出资", "CFADS 不扣电芯更换；更换年现金不足时由股东注资补足。"},
         {"经营现金流", "CFADS 扣除当年电芯更换，更换年的 DSCR 随之下降。"},
         {"大修储备 MRA", "每次更换前，按大修储备计提年数从 CFADS 等额计提，更换时由储备支付。"}
     })},
    {"debt_sizing", nlohmann::ordered_json::object({
         {"按债务比例", "借款额 = 债务基数 × 债务占比。"},
         {"按目标 DSCR（债务比例为上限）", "借款额取使还款期内最小 DSCR 等于目标 DSCR 的最大值，且不超过债务基数 × 债务占比；现金流不足时借款为 0。"},
     })},
    {"om_mode", nlohmann::ordered_json::object({
         {"自维", "自有人员 + 自维材料费/维修费率。"},
         {"外委", "外委人员 + 外委材料费/维修费率，可另计固定年费。"},
     })},
    {"tax_holiday_mode", nlohmann::ordered_json::object({
         {"直接免税", "运营前 N 年所得税全免，N = 优惠税率年限。"},
         {"三免三减半", "前 3 年全免、第 4–6 年减半、第 7 年起全额。"},
     })},
    {"gen_type", nlohmann::ordered_json::object({
         {"光伏", "决策信息模版按光伏分项（组件/逆变器/支架/桩基…）生成。"},
         {"风电", "决策信息模版按风电分项（风机/塔筒/吊装/集电线路…）生成。"},
     })},
    {"tariff_incl_tax", nlohmann::ordered_json::object({
         {"是", "收入按含税价计，再剥离销项税与销售税。"},
         {"否", "收入按不含税价计。"},
     })},
    {"plant_type", nlohmann::ordered_json::object({
         {"陆上/光伏储能", "陆上电站；不计海域使用金。"},
         {"海上", "海上风电；按年计取海域使用金。"},
     })},
    {"wacc_ccy", nlohmann::ordered_json::object({
         {"CNY", "折现率币种须与现金流币种一致；本项目现金流为人民币，人民币套即模型口径。"},
         {"USD", "美元套为对照：以美元 WACC 折现人民币现金流；WACC 高于项目 IRR 时 NPV 必然为负，属正常。"},
         {"LOCAL", "本国货币套为对照：本币 10Y 随国别自动取数；同以本币 WACC 折现人民币现金流。"},
     })},
});

// The English notes, one for every Chinese note.
const nlohmann::ordered_json NOTES_EN = nlohmann::ordered_json::object({
    {"om_cost_mode", nlohmann::ordered_json::object({
         {"自下而上分项", "Labour, insurance, repair, materials, land and the other items are added up one by one and follow the item inputs below."},
         {"投资额×比例", "Annual O&M = total project investment × rate, a fixed amount without inflation (client basis I-202610-007); the bottom-up items below are not used."},
     })},
    {"storage_rev_on", nlohmann::ordered_json::object({
         {"计储能上网收入", "Storage equivalent hours are billed as separate grid energy (on AC capacity) and deducted from the station's generation hours."},
         {"不计（并入电站）", "No separate storage energy revenue; the station bills all hours (client basis I-202610-007)."},
     })},
    {"debt_base_mode", nlohmann::ordered_json::object({
         {"折旧基数（可抵押资产）", "Loan amount = depreciation base × debt ratio (pledgeable fixed assets only)."},
         {"项目总投资", "Loan amount = total project investment × debt ratio (incl. interest during construction and working capital)."},
     })},
    {"cost_method", nlohmann::ordered_json::object({
         {"定额", "Repair/materials = CNY/kW quota × DC capacity × inflation; in-house or outsourced rates follow O&M Mode."},
         {"比例", "Materials use the quota; repair = net fixed assets × in/out-of-warranty rate (in-house or outsourced)."},
         {"仅储能", "All station-side labor, repair, material, insurance and land costs are excluded; storage O&M only."},
     })},
    {"insurance_method", nlohmann::ordered_json::object({
         {"固定定额", "Insurance = insurance base × fixed rate."},
         {"自定比率", "Five tiers: years 1–5 / 6–10 / 11–15 / 16–20 / 21+ each use one rate."},
     })},
    {"repay_method", nlohmann::ordered_json::object({
         {"等额本息", "Constant debt service (annuity); interest is front-loaded."},
         {"等额本金", "Constant principal; interest declines with the outstanding balance."},
         {"按目标 DSCR 雕塑", "Each year's debt service = that year's CFADS ÷ the sculpting DSCR, so repayment follows the cash flow; a year that cannot cover its interest pays interest only."},
     })},
    {"repl_funding", nlohmann::ordered_json::object({
         {"股东出资", "CFADS leaves the cells out; the shareholders inject what a replacement year lacks."},
         {"经营现金流", "CFADS deducts the year's replacement, so the DSCR falls in replacement years."},
         {"大修储备 MRA", "Equal contributions from CFADS over the MRA build-up years before each replacement; the reserve pays for it."}
     })},
    {"debt_sizing", nlohmann::ordered_json::object({
         {"按债务比例", "Loan = debt base × debt ratio."},
         {"按目标 DSCR（债务比例为上限）", "Loan = the largest amount whose minimum DSCR over the tenor equals the target DSCR, capped at debt base × debt ratio; no loan when the cash flow carries none."},
     })},
    {"om_mode", nlohmann::ordered_json::object({
         {"自维", "In-house staff + in-house material/repair rates."},
         {"外委", "Outsourced staff + outsourced material/repair rates; optional fixed annual fee."},
     })},
    {"tax_holiday_mode", nlohmann::ordered_json::object({
         {"直接免税", "Income tax fully exempt for the first N years (N = preference years)."},
         {"三免三减半", "Years 1–3 exempt, years 4–6 at half rate, full rate from year 7."},
     })},
    {"gen_type", nlohmann::ordered_json::object({
         {"光伏", "Decision Template itemizes PV components (modules, inverters, structures, piles…)."},
         {"风电", "Decision Template itemizes wind components (turbines, towers, hoisting, collection lines…)."},
     })},
    {"tariff_incl_tax", nlohmann::ordered_json::object({
         {"是", "Revenue is booked at tax-inclusive prices; output VAT and sales tax are then stripped."},
         {"否", "Revenue is booked at tax-exclusive prices."},
     })},
    {"plant_type", nlohmann::ordered_json::object({
         {"陆上/光伏储能", "Onshore station; no sea area use fee."},
         {"海上", "Offshore wind; annual sea area use fee applies."},
     })},
    {"wacc_ccy", nlohmann::ordered_json::object({
         {"CNY", "Discount-rate currency must match the cash-flow currency; cash flows are in CNY, so the CNY set is the model basis."},
         {"USD", "USD set is a comparison: it discounts CNY cash flows at the USD WACC; NPV is negative whenever WACC exceeds project IRR — expected."},
         {"LOCAL", "Local set is a comparison: local 10Y is auto-filled by country; it discounts CNY cash flows at the local-currency WACC."},
     })},
});

}  // namespace tarvo::schema
