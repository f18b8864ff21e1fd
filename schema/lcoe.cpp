/*
 * Lays out the engine's LCOE sums as a report table. build_lcoe takes the rate from the run's own
 * parameters, gets the discounted parts from lcoe_parts and only scales and formats them, so the
 * arithmetic stays in the engine.
 */
#include "schema/lcoe.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/report_kinds.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

using engine::ModelResult;

TextTable build_lcoe(const ModelResult& m, double money_scale, std::string_view money_unit, double price_scale) {
  const double rate = m.p.num("discount_rate");
  const LcoeParts x = lcoe_parts(m, rate);
  auto money = [&](double v) { return group_fixed(v * money_scale, 1); };
  const std::string unit(money_unit);

  TextTable t{.kind = ReportKind::def, .title = "LCOE 计算表", .title_en = "LCOE Calculation"};
  t.cols = {"项目", "数值", "单位", "说明"};
  // Translates the headings just set, so it has to follow the assignment of t.cols.
  t.cols_en = en_list(t.cols);
  // The deductions are printed with the sign the engine gives them; only their notes mark them as
  // subtracted. The 1e4 in the last note matches the units: 50,000 万元 over 10 亿kWh is 0.5 元/kWh.
  t.rows = {
      text_row("总投资", money(m.p.num("total_investment")), unit, "建设投资 + 建设期利息 + 流动资金"),
      text_row("运营成本现值", money(x.pv_fixed), unit, "经营成本 + 销售税及附加，折现"),
      text_row("其他特别费用现值", money(x.pv_levy), unit, "其他特别费用（地方征收），折现"),
      text_row("折旧抵税现值", money(x.pv_shield), unit, "折旧与摊销 × 所得税率，折现（减项）"),
      text_row("残值现值", money(x.pv_salv), unit, "期末固定资产余值折现（减项）"),
      text_row("分子合计", money(x.numerator), unit,
               "总投资 + 运营成本现值 + 其他特别费用现值 − 抵税 − 残值", "total"),
      text_row("发电量现值", group_fixed(x.pv_gen, 4), "亿kWh", "运营期发电量逐年折现"),
      text_row("LCOE", group_fixed(x.lcoe * price_scale, 4), "元/kWh", "分子合计 ÷ 发电量现值 ÷ 1e4", "total"),
  };
  const std::string sep = "\u3000｜\u3000";
  // The rate is held as a fraction: 0.0725 prints as "7.2500%".
  t.footer = "折现率 WACC = " + plain_fixed(rate * 100.0, 4) + "%" + sep + "折现基准 = 运营第一年" + sep +
             "运营期 " + std::to_string(m.a) + " 年";
  return t;
}

}  // namespace tarvo::schema
