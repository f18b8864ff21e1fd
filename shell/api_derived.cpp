// The derived-value panel: its rows and their texts for one run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "risk/energy_cases.hpp"
#include "schema/format.hpp"
#include "shell/api_internal.hpp"
#include "shell/derived.hpp"

namespace tarvo::shell {

// Rows are grouped as the panel shows them: key, Chinese label, English label, unit, an optional
// parameter key, then a note in each language. The notes are plain text that nothing here
// evaluates, so a change to a calculation needs its note changed by hand. Each key has to match
// one set in build_derived.
const std::vector<DerivedGroup> DERIVED_FIELDS = {
    {"装机与发电",
     {
         {"d_stor_eq_hours", "储能等效小时数", "Storage Equivalent Hours", "h/年", std::nullopt, "= 储能配置比例 × 年充放天数 × 储能时长", "= storage ratio × cycling days × duration"},
         {"d_guar_hours_y1", "首年保障收购小时数", "Guaranteed Hours (Year 1)", "h/年", std::nullopt, "=（首年发电小时 − 市场化交易小时 − 储能等效小时 − 超发小时）×（1 − 线损率）", "= (first-year hours − market hours − storage equivalent hours − excess hours) × (1 − line loss)"},
         {"d_station_invest_ref1", "电站总投资（引用）", "Station Total Investment (ref.)", "万元", std::nullopt, "随「电站 EPC 单价 / 管理费率」实时变化", "Updates live with station EPC price and fee rate"},
         {"d_storage_invest_ref1", "储能全寿命周期总投资（引用）", "Storage Lifetime Investment (ref.)", "万元", std::nullopt, "随储能比例 / 时长 / EPC 单价变化", "Updates with storage ratio, duration and EPC price"},
         {"d_predev_ref1", "项目前期开发费（引用）", "Pre-development Cost (ref.)", "万元", std::nullopt, "= 项目前期开发费单价 × 直流容量 × 100（含技术开发费）", "= pre-development unit price × DC capacity × 100 (incl. technical development fee)"},
         {"d_total_invest_ref1", "项目总投资（引用）", "Total Investment (ref.)", "万元", std::nullopt, "= 电站总投资 + 储能总投资 + 前期开发费 + 建设期利息 + 流动资金", "= station + storage + pre-development + IDC + working capital"},
         {"d_p90_hours_10y", "P90 发电小时数（10年）", "P90 Hours (10-year)", "h/年", "gen_sigma_unc", "= 首年发电小时数 ×（1 − 1.2816 × √(年际波动² ÷ 10 + 其他不确定性²)）", "= first-year hours × (1 − 1.2816 × √(variability² ÷ 10 + other uncertainty²))"},
         {"d_p90_hours_1y", "P90 发电小时数（1年）", "P90 Hours (1-year)", "h/年", "gen_sigma_unc", "= 首年发电小时数 ×（1 − 1.2816 × √(年际波动² + 其他不确定性²)）", "= first-year hours × (1 − 1.2816 × √(variability² + other uncertainty²))"},
         {"d_p99_hours_1y", "P99 发电小时数（1年）", "P99 Hours (1-year)", "h/年", "gen_sigma_unc", "= 首年发电小时数 ×（1 − 2.3263 × √(年际波动² + 其他不确定性²)）", "= first-year hours × (1 − 2.3263 × √(variability² + other uncertainty²))"},
     }},
    {"储能",
     {
         {"d_storage_tariff_ref", "储能上网电价（引用「电价」组）", "Storage Feed-in Tariff (ref.)", "元/kWh", std::nullopt, "引用「电价」组同名参数；未填时等于保障收购电价", "Mirrors the parameter in Tariffs; equals the guaranteed tariff when left blank"},
         {"d_storage_epc", "储能 EPC 总价（初始投资）", "Storage EPC Price (initial investment)", "万元", "storage_unit_price", "= 交流容量 × 配置比例 × 储能时长 × 储能 EPC 单价（不含后续更换）", "= AC capacity × ratio × duration × storage EPC unit price (excl. replacements)"},
         {"d_storage_mgmt_fee", "储能业主管理费（EPC 之外另计）", "Storage Owner Mgmt Fee (on top of EPC)", "万元", "storage_unit_price", "= 储能 EPC 总价 × 储能建设管理费率", "= storage EPC × storage management fee rate"},
         {"d_storage_initial_invest", "储能初始总投资", "Storage Initial Total Investment", "万元", "storage_unit_price", "= 储能 EPC 总价 + 储能业主管理费", "= storage EPC + storage owner mgmt fee"},
         {"d_storage_invest", "储能全寿命周期总投资", "Storage Lifetime Total Investment", "万元", std::nullopt, "= 储能初始总投资 + 各次更换电池投资按 WACC 折现到现在的现值", "= storage initial total investment + PV of future battery replacements at WACC"},
         {"d_storage_ratio_ref", "配置比例（在「基本情形」设置）", "Storage Ratio (set in General)", "", std::nullopt, "在本组不可改；用于储能等效小时与租赁收入", "Set in General; drives storage equivalent hours and lease revenue"},
         {"d_storage_duration_ref", "配置时长（在「基本情形」设置）", "Storage Duration (set in General)", "", std::nullopt, "在本组不可改；用于储能 EPC 与租赁收入", "Set in General; drives storage EPC and lease revenue"},
         {"d_station_invest_ref2", "电站总投资（引用）", "Station Total Investment (ref.)", "万元", std::nullopt, "随「储能」参数调整时一并观察总投资变化", "Watch station investment while tuning storage parameters"},
         {"d_total_invest_ref2", "项目总投资（引用）", "Total Investment (ref.)", "万元", std::nullopt, "= 电站总投资 + 储能总投资 + 建设期利息 + 流动资金", "= station + storage + IDC + working capital"},
         {"d_storage_per_wh", "储能每瓦时投资", "Storage Cost per Wh", "元/Wh", std::nullopt, "= 储能总投资 ÷（交流容量 × 配置比例 × 储能时长 × 10⁶）", "= storage total investment ÷ (AC capacity × ratio × duration × 10⁶ Wh)"},
     }},
    {"电站投资",
     {
         {"d_epc_station", "电站 EPC 总价", "Station EPC Price", "万元", "epc_price_station", "= 直流容量(MW) × 电站 EPC 单价(元/W) × 100", "= DC capacity (MW) × station EPC unit price (CNY/W) × 100"},
         {"d_station_mgmt_fee", "电站业主管理费（EPC 之外另计）", "Station Owner Mgmt Fee (on top of EPC)", "万元", "epc_price_station", "= 电站 EPC 总价 × 电站建设管理费率", "= station EPC × station management fee rate"},
         {"d_station_invest", "电站总投资", "Station Total Investment", "万元", "epc_price_station", "= 电站 EPC 总价 + 电站业主管理费", "= station EPC + station owner mgmt fee"},
         {"d_total_invest", "项目总投资", "Total Investment", "万元", std::nullopt, "= 电站总投资 + 储能总投资 + 建设期利息 + 流动资金", "= station + storage + IDC + working capital"},
         {"d_capex_per_kw", "单位建设投资", "Unit Construction Cost", "元/Wp", std::nullopt, "= 建设投资合计 ÷ 直流容量（元/Wp，派生，不可填）", "= construction investment ÷ DC capacity (CNY/Wp, derived)"},
     }},
    {"电价",
     {
         {"d_guar_tariff", "保障收购电价（实际上网电价）", "Guaranteed Tariff (actual grid price)", "元/kWh", "benchmark_tariff", "=（基准电价 PPA − 过网费 − 辅助服务费）×（1 − 保障电价折让）+ 差价补贴单价（仅在差价补贴年限内叠加，之后回落为不含补贴的实际上网电价）", "= (PPA − grid fee − ancillary fee) × (1 − guarantee discount) + subsidy price (added only within the subsidy years; afterwards reverts to the unsubsidised grid price)"},
     }},
};

namespace {

// Marks an absent figure. Unlike 0, it carries through sums and products, so a result built on a
// missing parameter also shows as missing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A parameter the chain always derives; NaN (shown as "nan") if a run lacks it.
double get(const engine::ParamSet& p, std::string_view key) { return param_number(p, key).value_or(kNaN); }

// A parameter that counts as 0 when missing, null or not a number.
double get0(const engine::ParamSet& p, std::string_view key) {
  // The isnan test is needed because NaN compares unequal to everything, itself included. A NaN
  // stored in the run becomes 0 here too.
  double v = get(p, key);
  return std::isnan(v) ? 0.0 : v;
}

// A run's annual figure in its first operating year; NaN for a run without one.
double first_operating(const engine::ModelResult& m, std::string_view name) {
  const auto values = m.array(name);
  // The clamp comes before the cast: a negative int turned into size_t would wrap to a huge index.
  const std::size_t i = static_cast<std::size_t>(std::max(m.t, 0));
  // The bound is tested before the element is read, so an empty or short array gives NaN and not a
  // read past its end.
  return m.a > 0 && i < values.size() ? values[i] : kNaN;
}

}  // namespace

// Turns one run into a flat object of display texts, one for each key in DERIVED_FIELDS. Sums of
// money are multiplied by amount and unit prices by scale, so mixing up the two shows a wrong
// figure without any error. Hours, the ratio and the duration take neither factor.
Json build_derived(const engine::ModelResult& m, double scale, double amount) {
  const engine::ParamSet& p = m.p;
  auto money = [&](double x) { return schema::group_fixed(x * amount, 1); };
  auto price = [&](double x) { return schema::group_fixed(x * scale, 4); };

  // Read with get, not get0: a missing ratio or duration has to show as nan, not pass for a
  // project without storage.
  const double ratio = get(p, "storage_ratio"), duration = get(p, "storage_duration");
  const double mwh = get(p, "cap_ac_mw") * ratio * duration;
  // The investment is in 万元, so × 10000 gives 元, and × 1e6 turns MWh into Wh. For 100 MW × 0.1 × 2
  // h = 20 MWh and 2000 万元, that is 20,000,000 ÷ 20,000,000 = 1 元/Wh. No storage gives 0 and
  // avoids dividing by zero; a NaN capacity passes the test and stays NaN.
  const double per_wh = mwh != 0.0 ? get(p, "storage_invest") * 10000.0 / (mwh * 1e6) : 0.0;
  // The hours and the tariff are the run's own figures for its first operating year,
  // never worked out again here: a copy of the rule drifts from the model.
  const double stor_eq = m.scalar("stor_eq_hours");
  const double guar_y1 = first_operating(m, "h_guar");
  // The form's tariffs include the taxes the run takes out of its net prices.
  const double guar_tariff = first_operating(m, "p_guar") * m.scalar("tax_gross");
  // Here 0 stands for a tariff left blank, which the storage tariff row below replaces with the
  // guaranteed one.
  const double storage_price = get0(p, "storage_elec_price");

  Json out = Json::object();
  out["d_guar_tariff"] = price(guar_tariff);
  // The _ref1 and _ref2 rows repeat a figure in other groups. Each needs its own key, and all
  // copies read the same parameter so that they agree.
  out["d_station_invest_ref1"] = money(get(p, "station_invest"));
  out["d_storage_invest_ref1"] = money(get(p, "storage_invest"));
  out["d_predev_ref1"] = money(get(p, "predev"));
  out["d_station_invest_ref2"] = money(get(p, "station_invest"));
  out["d_total_invest_ref1"] = money(get(p, "total_investment"));
  out["d_total_invest_ref2"] = money(get(p, "total_investment"));
  // Zero, blank and negative tariffs all fall back to the guaranteed tariff. Both branches are
  // unscaled, and price applies the scale once.
  out["d_storage_tariff_ref"] = price(storage_price > 0.0 ? storage_price : guar_tariff);
  out["d_storage_per_wh"] = price(per_wh);
  out["d_stor_eq_hours"] = schema::group_fixed(stor_eq, 1);
  out["d_guar_hours_y1"] = schema::group_fixed(guar_y1, 1);
  // The ratio is stored as a fraction, so 0.1 shows as 10%. The sign is added here because the
  // row's unit is empty, as it is for the duration below.
  out["d_storage_ratio_ref"] = schema::group_fixed(ratio * 100.0, 0) + "%";
  out["d_storage_duration_ref"] = schema::group_fixed(duration, 1) + " h";
  // The parameter is spelled epce_station, unlike the output key. A misspelt lookup raises no
  // error; the row just shows nan.
  out["d_epc_station"] = money(get(p, "epce_station"));
  out["d_station_mgmt_fee"] = money(get(p, "station_mgmt_fee"));
  out["d_station_invest"] = money(get(p, "station_invest"));
  out["d_storage_epc"] = money(get(p, "storage_epc"));
  out["d_storage_mgmt_fee"] = money(get(p, "storage_mgmt_fee"));
  out["d_storage_initial_invest"] = money(get(p, "storage_initial_invest"));
  out["d_storage_invest"] = money(get(p, "storage_invest"));
  out["d_total_invest"] = money(get(p, "total_investment"));
  // Dividing by 1000 goes from per kW to the per Wp unit of the row, despite the key's name: 3500
  // becomes 3.5.
  out["d_capex_per_kw"] = price(get(p, "capex_per_kw") / 1000.0);
  // The yield's P-cases after its P50 (the form's own hours), in their order.
  const double iav = get0(p, risk::SIGMA_IAV_KEY), unc = get0(p, risk::SIGMA_UNC_KEY);
  // Matched to ENERGY_CASES by position, shifted by one: a reordered case would put its hours
  // under the wrong label, and a fifth case would read past these three keys.
  const char* keys[] = {"d_p90_hours_10y", "d_p90_hours_1y", "d_p99_hours_1y"};
  // Starts at 1 to skip P50. By the row notes, 1300 hours with deviations 0.03 and 0.04 give a
  // one-year P90 of 1300 × (1 − 1.2816 × 0.05), about 1216.7.
  for (std::size_t i = 1; i < risk::ENERGY_CASES.size(); ++i)
    out[keys[i - 1]] = schema::group_fixed(risk::case_hours(risk::ENERGY_CASES[i], get(p, "actual_gen_hours"), iav, unc), 1);
  // The values are finished texts with scale and amount already applied, so a caller must not
  // convert them again.
  return out;
}

}  // namespace tarvo::shell
