/*
 * Supplies the key-metric cards with their definitions, units, figures and printed text, and holds
 * the glossary table. A card's key ties the parts together: CARD_DEFS gives its kind, card_unit
 * its unit, and card_value its number from a finished run, which fmt_card then prints by that
 * kind. The tables are constant and the functions keep no state, so calls may come in any order. A
 * new card needs an entry in both tables, and a branch in card_value when its figure is not a
 * metric under the same key.
 */
#include "schema/cards.hpp"

#include "schema/format.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

// clang-format off
const std::vector<CardDef> CARD_DEFS = {
    {"project_irr", "全投资 IRR（税后）", CardKind::pct, "收益"},
    {"mirr_project", "全投资 MIRR", CardKind::pct, "收益"},
    {"mirr_equity", "资本金 MIRR", CardKind::pct, "收益"},
    {"equity_irr", "资本金 IRR", CardKind::pct, "收益"},
    {"project_npv", "全投资 NPV", CardKind::whole, "收益"},
    {"equity_npv", "资本金 NPV", CardKind::whole, "收益"},
    {"lcoe", "LCOE", CardKind::fixed4, "收益"},
    {"project_payback", "全投资回收期", CardKind::fixed2, "收益"},
    {"min_dscr", "最小 DSCR", CardKind::fixed2, "偿债"},
    {"avg_dscr", "平均 DSCR", CardKind::fixed2, "偿债"},
    {"min_icr", "最低 ICR", CardKind::fixed2, "偿债"},
    {"peak_debt_ratio", "峰值资产负债率", CardKind::pct, "偿债"},
    {"total_investment", "项目总投资", CardKind::whole, "规模"},
    {"station_invest", "电站总投资", CardKind::whole, "规模"},
    {"storage_invest", "储能全生命周期总投资", CardKind::whole, "规模"},
    {"equity_total", "权益资金", CardKind::whole, "规模"},
    {"unit_cost_w", "单位造价（元/Wp）", CardKind::fixed2, "规模"},
    {"wacc_capm", "折现率 WACC", CardKind::pct, "回报"},
    {"avg_roe", "平均 ROE", CardKind::pct, "回报"},
    {"min_llcr", "最小 LLCR", CardKind::fixed2, "偿债"},
    {"min_plcr", "最小 PLCR", CardKind::fixed2, "偿债"},
    {"lockup_years", "锁定年数", CardKind::whole, "偿债"},
};

// Kept apart from CARD_DEFS but in the same order. The unit is empty exactly for the cards of kind
// pct. Money cards name 万元, the unit card_value returns them in, so a caller showing another scale
// has to convert both the number and this text.
const std::vector<std::pair<std::string_view, std::string_view>> CARD_UNITS = {
    {"project_irr", ""},
    {"mirr_project", ""},
    {"mirr_equity", ""},
    {"equity_irr", ""},
    {"project_npv", "万元"},
    {"equity_npv", "万元"},
    {"lcoe", "元/kWh"},
    {"project_payback", "年"},
    {"min_dscr", "×"},
    {"avg_dscr", "×"},
    {"min_icr", "×"},
    {"peak_debt_ratio", ""},
    {"total_investment", "万元"},
    {"station_invest", "万元"},
    {"storage_invest", "万元"},
    {"equity_total", "万元"},
    {"unit_cost_w", "元/Wp"},
    {"wacc_capm", ""},
    {"avg_roe", ""},
    {"min_llcr", "×"},
    {"min_plcr", "×"},
    {"lockup_years", "年"},
};

// The four texts of a row are positional and share one type, so a swapped pair still compiles and
// simply appears under the wrong column title.
const std::vector<GlossaryRow> GLOSSARY = {
    {"IRR", "Internal Rate of Return", "内部收益率", "使项目净现值为零的折现率；全投资 IRR 不考虑融资结构"},
    {"Equity IRR", "Return on equity cash flows", "资本金 IRR", "按股东实际现金流出/流入计算的收益率"},
    {"NPV", "Net Present Value", "净现值", "按 WACC 折现的现金流现值之和；>0 表示超过基准回报"},
    {"WACC", "Weighted Average Cost of Capital", "加权平均资本成本", "股债加权折现率，本项目按 CAPM 合成"},
    {"DSCR", "Debt Service Coverage Ratio", "偿债备付率", "可用于还本付息的现金 ÷ 当期还本付息额"},
    {"ICR", "Interest Coverage Ratio", "利息保障倍数", "EBIT ÷ 利息支出"},
    {"LCOE", "Levelized Cost of Energy", "平准化度电成本", "全生命周期成本现值 ÷ 发电量现值，元/kWh"},
    {"EBITDA", "Earnings before interest, tax, depreciation & amortisation", "息税折旧摊销前利润", "经营性现金的近似口径"},
    {"EBIT", "Earnings before interest and tax", "息税前利润", "EBITDA − 折旧 − 摊销"},
    {"FCFF", "Free Cash Flow to Firm", "企业自由现金流", "全投资口径现金流（不扣融资）"},
    {"FCFE", "Free Cash Flow to Equity", "股权自由现金流", "扣除还本付息后的股东现金流"},
    {"CFADS", "Cash Flow Available for Debt Service", "可用于偿债的现金流", "DSCR 的分子"},
    {"PPA", "Power Purchase Agreement", "购电协议", "约定电价与电量的长期售电合同"},
    {"EPC", "Engineering, Procurement and Construction", "设计采购施工总承包", "本模型中电站与储能各自一个 EPC 总价"},
    {"COD", "Commercial Operation Date", "商业运行日", "本项目以投产年表示"},
    {"IDC", "Interest During Construction", "建设期利息", "建设期借款利息，计入总投资"},
    {"DSRA", "Debt Service Reserve Account", "偿债准备金账户", "按还本付息额留存的储备金"},
    {"O&M", "Operations and Maintenance", "运维", "含自维/外委两种方式"},
    {"OPEX", "Operating Expenditure", "经营成本", "人工、维修、材料、保险、土地等年度支出"},
    {"CAPEX", "Capital Expenditure", "建设投资", "电站 + 储能的 EPC 及管理费"},
    {"VAT", "Value Added Tax", "增值税", "销项 − 进项 − 留抵 = 应交；EPC 含税、可抵扣"},
    {"PIT", "Profit Income Tax", "企业所得税", "本模型按税率与免税年限计算"},
    {"Wp", "Watt-peak", "峰瓦", "光伏组件在标准测试条件下的峰值功率，直流侧计量"},
    {"kWp / MWp", "kilo/mega Watt-peak", "千瓦峰 / 兆瓦峰", "1 MWp = 1,000 kWp"},
    {"Wh / kWh / MWh", "Watt-hour", "瓦时 / 千瓦时 / 兆瓦时", "电量单位；储能容量与造价按 Wh 计"},
    {"DC", "Direct Current", "直流侧", "组件容量口径，本模型发电量按 DC 容量计"},
    {"AC", "Alternating Current", "交流侧", "并网点容量口径"},
    {"DC/AC ratio", "DC to AC capacity ratio", "容配比", "直流装机 ÷ 交流装机"},
    {"Degradation", "Annual output degradation", "年衰减率", "组件效率逐年下降，本模型按首年折减 + 年衰减"},
    {"Line loss", "Transmission line loss", "线损率", "上网电量按 (1−线损率) 折算"},
    {"Round-trip efficiency", "Storage round-trip efficiency", "储能效率", "充放电全过程效率"},
    {"Cycling days", "Equivalent full cycles per year", "年充放天数", "储能每年的等效满充满放次数"},
    {"Subsidy", "Feed-in tariff subsidy", "差价补贴", "补贴年限内叠加的度电补贴"},
    {"Tax holiday", "Corporate income tax holiday", "免税期", "直接免税 N 年，或三免三减半"},
};
// clang-format on

std::string_view card_unit(std::string_view key) {
  // A linear scan is enough for a table this short. The returned view points at a string literal
  // and so stays valid for the whole program.
  for (const auto& [k, unit] : CARD_UNITS)
    if (k == key) return unit;
  // The same empty text as for a percentage card, so a caller cannot tell an unknown key from a
  // card without a unit.
  return "";
}

// Chooses where a figure comes from: the run's parameter set, its scalars, or its metrics for
// every key not named here. For example, a unit_cost metric of 3500 per kW gives 3.5 for the
// unit_cost_w card. The result is the unformatted number, with rounding left to fmt_card.
double card_value(const engine::ModelResult& m, std::string_view key) {
  // These three are amounts in the run's own parameter set, stored there under the card's key.
  if (key == "total_investment" || key == "station_invest" || key == "storage_invest")
    return m.p.num(key);
  // The run stores this figure under a different name from the card's.
  if (key == "equity_total") return run_scalar(m, "equity");
  // The metric is per kW; the card shows it per W.
  if (key == "unit_cost_w") return m.metrics.get("unit_cost") / 1000.0;
  return m.metrics.get(key);
}

// These strings are part of the schema reply and differ from the enumerator names, so renaming an
// enumerator must not change them. The switch has no default, which lets a compiler warn when a
// new kind is left out.
std::string_view kind_name(CardKind kind) {
  switch (kind) {
    case CardKind::pct: return "pct";
    case CardKind::fixed4: return "raw4";
    case CardKind::fixed2: return "num2";
    case CardKind::fixed1: return "num1";
    case CardKind::whole: return "num0";
  }
  // Reached only by a value outside the enumeration, which is then named like a whole number.
  return "num0";
}

// The kind fixes the number of decimals: 1.2345 prints with two decimals as fixed2 and with four
// as fixed4. Whole numbers leave the switch and share the last return with values outside the
// enumeration.
std::string fmt_card(double x, CardKind kind) {
  switch (kind) {
    case CardKind::pct: return fmt_pct(x, 2);
    case CardKind::fixed4: return fmt_num(x, 4);
    case CardKind::fixed2: return fmt_num(x, 2);
    case CardKind::fixed1: return fmt_num(x, 1);
    case CardKind::whole: break;
  }
  return fmt_num(x, 0);
}

// Entry i here, entry i of the English titles and field i of GlossaryRow describe the same column,
// so the three must be reordered together.
const std::array<std::string_view, 4> GLOSSARY_COLS = {"缩写 / 术语", "英文全称", "中文", "说明"};
const std::array<std::string_view, 4> GLOSSARY_COLS_EN = {"Term", "Full name", "Chinese", "Note"};

}  // namespace tarvo::schema
