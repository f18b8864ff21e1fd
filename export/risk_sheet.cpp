/*
 * Lays the report of a finished risk run out on one sheet, top to bottom: title and note, metric
 * statistics, chances, drivers, histogram bins. A single row counter runs through sheet_risk, so
 * each block starts where the one above it ended and the blocks cannot be reordered without moving
 * the rest. Rows follow the order of the report's own lists; the label tables only supply wording.
 * Figures go through number, which fixes their format and handles values that are not finite.
 */
#include "export/risk_sheet.hpp"

#include <cmath>
#include <string>

#include "export/checks.hpp"

namespace tarvo::xlsx {

namespace {

struct Label {
  std::string_view key, cn, en;
};

// Adding an entry here adds no row to the sheet: a metric appears only if the report carries it.
const Label METRIC_LABELS[] = {
    {"project_irr", "全投资 IRR", "Project IRR"},      {"equity_irr", "资本金 IRR", "Equity IRR"},
    {"project_npv", "全投资 NPV（万元）", "Project NPV (10k CNY)"}, {"equity_npv", "资本金 NPV（万元）", "Equity NPV (10k CNY)"},
    {"min_dscr", "最小 DSCR", "Min DSCR"},             {"lcoe", "LCOE（元/kWh）", "LCOE (CNY/kWh)"},
};

const Label CHANCE_LABELS[] = {
    {"min_dscr_below_1", "最小 DSCR 低于 1.0 的概率", "Chance the minimum DSCR is below 1.0"},
    {"min_dscr_below_lockup", "最小 DSCR 低于锁定线的概率", "Chance the minimum DSCR is below the lock-up level"},
    {"min_dscr_below_default", "最小 DSCR 低于违约线的概率", "Chance the minimum DSCR is below the default level"},
    {"equity_irr_below_hurdle", "资本金 IRR 低于门槛的概率", "Chance the equity IRR is below the hurdle"},
    {"project_npv_below_0", "全投资 NPV 为负的概率", "Chance the project NPV is negative"},
};

// The table is taken by reference as auto so that arrays of different lengths keep their size and
// the range loop works on each.
const Label* find(const auto& table, std::string_view key) {
  for (const Label& l : table)
    if (l.key == key) return &l;
  return nullptr;
}

std::string label(const Tr& tr, const auto& table, std::string_view key) {
  const Label* l = find(table, key);
  // A key without an entry is shown as it stands, so a new metric or chance still gets a row,
  // untranslated.
  return l ? say(tr, l->cn, l->en) : std::string(key);
}

// NPVs in whole 万元; rates, ratios and prices to four places.
NumFmt format_of(std::string_view metric) {
  return metric == "project_npv" || metric == "equity_npv" ? NumFmt::whole : NumFmt::four;
}

void number(Sheet& ws, int r, int c, double v, NumFmt f) {
  // A NaN or infinity becomes a dash. Passed on to Sheet::set it would leave the cell empty, and
  // the reader could not tell it from a column that does not apply.
  if (!std::isfinite(v)) {
    ws.set(r, c, "—");
    return;
  }
  ws.set(r, c, v);
  ws.at(r, c).style.num = f;
}

}  // namespace

void sheet_risk(Sheet& ws, const risk::RiskReport& r, const Tr& tr) {
  ws.set(1, 1, say(tr, "风险模拟：" + std::to_string(r.runs) + " 次模拟，随机种子 " + std::to_string(r.seed),
                   "Risk simulation: " + std::to_string(r.runs) + " runs, seed " + std::to_string(r.seed)));
  title_font(ws.at(1, 1).style);
  ws.merge(1, 1, 1, 9);
  ws.set(2, 1, say(tr,
                   "超越概率口径：P90 是 90 % 的模拟能达到或超过的值，即升序排列的第 10 百分位（p10）；P10 是第 90 "
                   "百分位（p90）。被模型拒绝的模拟次数：" + std::to_string(r.failed) + "。",
                   "Exceedance convention: P90 is the value exceeded in 90 % of the runs, that is the 10th "
                   "percentile of the ascending order (p10); P10 is the 90th percentile (p90). Runs the model "
                   "refused: " + std::to_string(r.failed) + "."));
  // Wrapping is what makes fitted_row_heights consider this cell; it then measures the text
  // against the whole one-row merge, 34 + 8 × 14 = 146 wide with the column widths set at the end.
  Style& note = ws.at(2, 1).style;
  footer_font(note);
  note.wrap = true;
  note.valign = VAlign::top;
  ws.merge(2, 1, 2, 9);

  // From here on row is the last row written: loops increment it before writing, and += 2 leaves
  // one blank row between blocks. With six metrics the heads are in row 4, the metrics in 5 to 10
  // and the chance heads in 12.
  int row = 4;
  const std::pair<std::string_view, std::string_view> heads[] = {
      {"指标", "Metric"}, {"均值", "Mean"},   {"标准差", "SD"},       {"P90 (p10)", "P90 (p10)"}, {"P50", "P50"},
      {"P10 (p90)", "P10 (p90)"}, {"最小值", "Min"}, {"最大值", "Max"}, {"计入次数", "Runs counted"}};
  for (int c = 0; c < 9; ++c) head_cell(ws, row, c + 1, say(tr, heads[c].first, heads[c].second));
  for (const auto& m : r.metrics) {
    ++row;
    ws.set(row, 1, label(tr, METRIC_LABELS, m.metric));
    const risk::Summary& s = m.summary;
    // Must stay in the order of heads from its second entry on. The ascending percentile p10 comes
    // first because it stands under P90, and p90 under P10.
    const double values[] = {s.mean, s.sd, s.p10, s.p50, s.p90, s.min, s.max};
    for (int c = 0; c < 7; ++c) number(ws, row, c + 2, values[c], format_of(m.metric));
    number(ws, row, 9, static_cast<double>(s.n), NumFmt::whole);
  }

  row += 2;
  head_cell(ws, row, 1, say(tr, "概率", "Chance"));
  head_cell(ws, row, 2, say(tr, "取值", "Value"));
  for (const auto& ch : r.chances) {
    ++row;
    ws.set(row, 1, label(tr, CHANCE_LABELS, ch.name));
    number(ws, row, 2, ch.share, NumFmt::four);
  }
  ++row;
  ws.set(row, 1, say(tr, "资本金 IRR 门槛", "Equity IRR hurdle"));
  number(ws, row, 2, r.hurdle, NumFmt::four);
  // Counted below every DSCR level above: the worst outcomes, not missing ones.
  ++row;
  ws.set(row, 1, say(tr, "项目无法承载债务的模拟次数", "Runs whose debt the project cannot carry"));
  number(ws, row, 2, static_cast<double>(r.cannot_carry), NumFmt::whole);

  row += 2;
  head_cell(ws, row, 1, say(tr, "风险因素（表单字段）", "Risk driver (form field)"));
  head_cell(ws, row, 2, say(tr, "基准值", "Base value"));
  head_cell(ws, row, 3, say(tr, "分布", "Distribution"));
  head_cell(ws, row, 4, say(tr, "标准差 %", "SD %"));
  head_cell(ws, row, 5, say(tr, "下限 %", "Low %"));
  head_cell(ws, row, 6, say(tr, "众数 %", "Mode %"));
  head_cell(ws, row, 7, say(tr, "上限 %", "High %"));
  for (const auto& d : r.drivers) {
    ++row;
    ws.set(row, 1, d.key);
    number(ws, row, 2, d.base, NumFmt::upto4);
    const risk::Spread& s = d.spread;
    // Each distribution fills only the columns it uses and leaves the others empty, so a uniform
    // driver has no SD or mode.
    switch (s.dist) {
      case risk::Dist::normal:
        ws.set(row, 3, say(tr, "正态", "Normal"));
        number(ws, row, 4, s.sd, NumFmt::upto4);
        break;
      case risk::Dist::triangular:
        ws.set(row, 3, say(tr, "三角", "Triangular"));
        number(ws, row, 5, s.lo, NumFmt::upto4);
        number(ws, row, 6, s.mode, NumFmt::upto4);
        number(ws, row, 7, s.hi, NumFmt::upto4);
        break;
      case risk::Dist::uniform:
        ws.set(row, 3, say(tr, "均匀", "Uniform"));
        number(ws, row, 5, s.lo, NumFmt::upto4);
        number(ws, row, 7, s.hi, NumFmt::upto4);
        break;
    }
  }

  row += 2;
  head_cell(ws, row, 1, say(tr, "直方图（每项 40 个区间）", "Histogram (40 bins each)"));
  head_cell(ws, row, 2, say(tr, "区间下限", "Bin from"));
  head_cell(ws, row, 3, say(tr, "区间上限", "Bin to"));
  head_cell(ws, row, 4, say(tr, "次数", "Runs"));
  for (const auto& m : r.metrics) {
    const std::string name = label(tr, METRIC_LABELS, m.metric);
    // Bin b lies between edges b and b + 1, so 40 counts need 41 edges. The second condition stops
    // before reading past a shorter edge list, and an empty histogram adds no rows.
    for (std::size_t b = 0; b < m.hist.counts.size() && b + 1 < m.hist.edges.size(); ++b) {
      ++row;
      ws.set(row, 1, name);
      number(ws, row, 2, m.hist.edges[b], format_of(m.metric));
      number(ws, row, 3, m.hist.edges[b + 1], format_of(m.metric));
      number(ws, row, 4, static_cast<double>(m.hist.counts[b]), NumFmt::whole);
    }
  }
  ws.col_width(1, 34);
  for (int c = 2; c <= 9; ++c) ws.col_width(c, 14);
}

}  // namespace tarvo::xlsx
