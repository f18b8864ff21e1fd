#include "export/checks.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>
#include <cmath>
#include <string>

#include "base/lang_code.hpp"
#include "export/text.hpp"

namespace tarvo::xlsx {

// The third field must have an entry in the formulas map of sheet_checks, whose at() throws for an
// unknown key.
const std::vector<CheckedMetric> CHECKED_METRICS = {
    {"全投资 IRR（税后）", "Project IRR (after tax)", "project_irr"},
    {"全投资 IRR（税前）", "Project IRR (pre-tax)", "project_irr_pretax"},
    {"资本金 IRR", "Equity IRR", "equity_irr"},
    {"全投资 NPV（万元）", "Project NPV (10k CNY)", "project_npv"},
    {"资本金 NPV（万元）", "Equity NPV (10k CNY)", "equity_npv"},
    {"全投资 MIRR", "Project MIRR", "mirr_project"},
    {"资本金 MIRR", "Equity MIRR", "mirr_equity"},
    {"最小 DSCR", "Min DSCR", "min_dscr"},
    {"平均 DSCR", "Average DSCR", "avg_dscr"},
    {"LCOE（元/kWh）", "LCOE (CNY/kWh)", "lcoe"},
    {"全投资回收期（年）", "Project payback (yrs)", "project_payback"},
    {"资本金回收期（年）", "Equity payback (yrs)", "equity_payback"},
};

std::string say(const Tr& tr, std::string_view cn, std::string_view en) {
  const LangMode md = tr.mode();
  if (md == LangMode::en) return std::string(en);
  if (md == LangMode::zh_cn) return std::string(cn);
  if (md == LangMode::zh_tw) return to_tw(cn);
  std::vector<std::string> codes = tr.pair_active() ? tr.codes() : std::vector<std::string>{"zh", "en"};
  std::string out;
  std::vector<std::string> seen;
  for (const std::string& code : codes) {
    std::string t;
    if (base::is_simplified(code)) {
      t = cn;
    } else if (code == "zh-TW") {
      t = to_tw(cn);
    } else if (code == "en") {
      t = en;
    } else {
      // A pack may know the whole text; pieces of it put together would not read
      // ("&P , &N"), so a text the pack lacks reads in English.
      t = tr.pack_text(code, cn);
      if (t.empty() || text::has_han(t)) t = en;
    }
    if (t.empty() || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    if (!out.empty()) out += "\n";
    out += t;
    seen.push_back(t);
  }
  return out;
}

namespace {

// Marks a year that is not the payback year, where the formula itself gives an empty string.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Column letters of the series block.
enum Col : int {
  // Sheet columns count from 1, so c_index is column A and c_last, 16, is column P. The heads
  // array in sheet_checks follows this order and is read at c - 1; a new column needs its head at
  // the same place.
  c_index = 1, c_cf, c_tax, c_pretax, c_equity, c_cfads, c_ds, c_dscr, c_gen, c_cost, c_depam,
  c_df, c_cum_p, c_pay_p, c_cum_e, c_pay_e, c_last = c_pay_e
};

// Formula text built by appending: GCC 12's -Wrestrict misreads literal + temporary.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// How a column of the series block prints: amounts to the cent of 万元, the ratio
// to three decimals, kWh whole, the discount factor to four decimals.
NumFmt series_format(int col) {
  switch (col) {
    case c_index: return NumFmt::whole;
    case c_dscr: return NumFmt::three;
    case c_gen: return NumFmt::whole;
    case c_df: return NumFmt::four;
    default: return NumFmt::fraction;
  }
}

// How a checked metric prints: rates in percent, LCOE to four decimals, ratios to three.
NumFmt metric_format(std::string_view metric) {
  if (metric.find("irr") != std::string_view::npos) return NumFmt::percent;
  if (metric == "lcoe") return NumFmt::four;
  if (metric.find("dscr") != std::string_view::npos) return NumFmt::three;
  return NumFmt::fraction;
}

// Column letters have no zero digit, hence the c - 1 in both steps. Column 28 gives 'B' from 27 %
// 26 = 1, then c becomes 27 / 26 = 1 and puts 'A' in front: "AB". With fixed set, both parts get a
// dollar sign.
std::string ref(int row, int col, bool fixed = false) {
  std::string letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return fixed ? cat("$", letters, "$", std::to_string(row)) : cat(letters, std::to_string(row));
}

std::string span(int col, int r1, int r2) { return cat(ref(r1, col), ":", ref(r2, col)); }

// Spreadsheet number text that reads back as the same double.
std::string num(double v) {
  char buf[40];
  // Seventeen significant digits tell any two doubles apart. The longest such text has 24
  // characters, so the buffer has room to spare.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}


// The engine's payback: the first year after the first whose cumulative flow is not
// negative, plus the share of that year's flow needed to get there.
double payback_at(const std::vector<double>& cum, std::span<const double> cf, std::size_t i) {
  // Only the first non-negative year from year 1 on gets a number; year 0 is never tested as a
  // payback year. With cumulative flows -100, -40, 20 and a flow of 60 in year 2, the result is 2
  // + 40 / 60, about 2.67. A zero flow returns the plain year index, which avoids the division.
  if (i == 0 || cum[i] < 0) return NaN;
  for (std::size_t j = 1; j < i; ++j)
    if (cum[j] >= 0) return NaN;
  return cf[i] == 0 ? static_cast<double>(i) : static_cast<double>(i) + (-cum[i - 1]) / cf[i];
}

}  // namespace

void sheet_checks(Sheet& ws, const engine::ModelResult& m, const Tr& tr) {
  const int n = m.n, t = m.t;
  const engine::ParamSet& p = m.p;
  const double d = p.num("discount_rate");
  const auto cf = m.array("cf_project"), tax = m.array("tax_unlev"), eq = m.array("cf_equity"),
             cfads = m.array("cfads"), ds = m.array("debt_service"), gen = m.array("gen"),
             opex = m.array("opex"), sales_tax = m.array("sales_tax"), levy = m.array("local_levy"),
             surtax = m.array("surtax"), dep = m.array("dep"), amort = m.array("amort"),
             repl_dep = m.array("repl_dep");

  ws.set(1, 1, say(tr, "校验：关键指标的实时公式", "Checks: the key metrics as live formulas"));
  title_font(ws.at(1, 1).style);
  ws.merge(1, 1, 1, 5);
  ws.set(2, 1, say(tr,
                   "公式按下方逐年序列（未经舍入）实时计算，与模型值并列；金额单位万元，LCOE 单位元/kWh；"
                   "相对差不超过 1e-9（接近零时绝对差不超过 1e-12）即为一致。",
                   "Each formula computes live from the unrounded yearly series below, beside the model's "
                   "value; amounts in 10k CNY, LCOE in CNY/kWh; they agree within 1e-9 relative "
                   "(1e-12 absolute near zero)."));
  Style& note = ws.at(2, 1).style;
  footer_font(note);
  note.wrap = true;
  note.valign = VAlign::top;
  ws.merge(2, 1, 2, 5);

  // Inputs the formulas read, then the series, then the metrics above them: the
  // metric rows need the series' row numbers.
  const int metric_head = 4;
  const int first_metric = metric_head + 1;
  const int input_head = first_metric + static_cast<int>(CHECKED_METRICS.size()) + 1;
  // Each figure prints at the precision a reader compares by; the cells keep the
  // unrounded values the formulas read.
  struct Input {
    std::string_view cn, en;
    double value;
    NumFmt shown;
  };
  const std::int64_t tenor = std::get_if<std::int64_t>(p.find("debt_tenor"))
                                 ? *std::get_if<std::int64_t>(p.find("debt_tenor"))
                                 : static_cast<std::int64_t>(p.num("debt_tenor"));
  const int window_end = static_cast<int>(std::min<std::int64_t>(t + tenor, t + m.a));
  const std::vector<Input> inputs = {
      {"折现率", "Discount rate", d, NumFmt::percent},
      {"总投资（万元）", "Total investment (10k CNY)", p.num("total_investment"), NumFmt::fraction},
      {"期末残值（万元）", "Salvage value (10k CNY)", m.scalar("salvage_value"), NumFmt::fraction},
      {"运营期（年）", "Operating period (yrs)", p.num("oper_period"), NumFmt::whole},
      {"所得税率", "Income tax rate", p.num("tax_rate"), NumFmt::percent},
      {"首个运营年序", "Index of the first operating year", static_cast<double>(t), NumFmt::whole},
  };
  head_cell(ws, input_head, 1, say(tr, "输入", "Input"));
  head_cell(ws, input_head, 2, say(tr, "取值", "Value"));
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const int r = input_head + 1 + static_cast<int>(k);
    ws.set(r, 1, say(tr, inputs[k].cn, inputs[k].en));
    ws.set(r, 2, inputs[k].value);
    ws.at(r, 2).style.num = inputs[k].shown;
  }
  auto input_ref = [&](std::size_t k) { return ref(input_head + 1 + static_cast<int>(k), 2, true); };
  const std::string D = input_ref(0), TI = input_ref(1), SALV = input_ref(2), OPER = input_ref(3),
                    TAX = input_ref(4), T0 = input_ref(5);

  const int series_head = input_head + static_cast<int>(inputs.size()) + 2;
  const int s = series_head + 1, e = s + n - 1;  // rows of year 0 and year n-1
  auto row_of = [s](int i) { return s + i; };
  const std::pair<std::string_view, std::string_view> heads[] = {
      {"年序", "Year index"},
      {"全投资现金流（税后）", "Project cash flow (after tax)"},
      {"调整所得税", "Unlevered income tax"},
      {"全投资现金流（税前）", "Project cash flow (pre-tax)"},
      {"资本金现金流", "Equity cash flow"},
      {"CFADS", "CFADS"},
      {"还本付息", "Debt service"},
      {"DSCR", "DSCR"},
      {"上网电量（kWh）", "Generation (kWh)"},
      {"LCOE 年成本（经营成本＋税金及附加）", "LCOE yearly cost (opex + sales taxes and levies)"},
      {"折旧＋摊销", "Depreciation + amortisation"},
      {"折现系数（运营第一年为 1）", "Discount factor (1 in operating year 1)"},
      {"全投资累计现金流", "Cumulative project cash flow"},
      {"全投资回收年", "Project payback year"},
      {"资本金累计现金流", "Cumulative equity cash flow"},
      {"资本金回收年", "Equity payback year"},
  };
  for (int c = c_index; c <= c_last; ++c) head_cell(ws, series_head, c, say(tr, heads[c - 1].first, heads[c - 1].second));

  std::vector<double> cum_p(n), cum_e(n);
  for (int i = 0; i < n; ++i) {
    cum_p[i] = (i ? cum_p[i - 1] : 0.0) + cf[i];
    cum_e[i] = (i ? cum_e[i - 1] : 0.0) + eq[i];
  }
  bool dscr_finite = window_end > t;
  double growth = 1;
  for (int i = 0; i < n; ++i) {
    const int r = row_of(i);
    ws.set(r, c_index, static_cast<double>(i));
    ws.set(r, c_cf, cf[i]);
    ws.set(r, c_tax, tax[i]);
    ws.set_formula(r, c_pretax, cat("=", ref(r, c_cf), "+", ref(r, c_tax)), cf[i] + tax[i]);
    ws.set(r, c_equity, eq[i]);
    ws.set(r, c_cfads, cfads[i]);
    ws.set(r, c_ds, ds[i]);
    if (i >= t && i < window_end) {
      const double v = cfads[i] / ds[i];
      dscr_finite = dscr_finite && std::isfinite(v);
      ws.set_formula(r, c_dscr, cat("=", ref(r, c_cfads), "/", ref(r, c_ds)), v);
    }
    ws.set(r, c_gen, gen[i]);
    ws.set(r, c_cost, opex[i] + sales_tax[i] + levy[i] + surtax[i]);
    // The LCOE's shield leaves out the cells, whose spend it leaves out too.
    ws.set(r, c_depam, dep[i] - repl_dep[i] + amort[i]);
    if (i >= t) {
      ws.set_formula(r, c_df, cat("=1/(1+", D, ")^(", ref(r, c_index), "-", T0, ")"), 1 / growth);
      growth *= 1 + d;
    }
    ws.set_formula(r, c_cum_p, i ? cat("=", ref(r - 1, c_cum_p), "+", ref(r, c_cf)) : cat("=", ref(r, c_cf)), cum_p[i]);
    ws.set_formula(r, c_cum_e, i ? cat("=", ref(r - 1, c_cum_e), "+", ref(r, c_equity)) : cat("=", ref(r, c_equity)),
                   cum_e[i]);
    if (i > 0) {
      for (auto [cum_col, pay_col, flow_col, cum] :
           {std::tuple{c_cum_p, c_pay_p, c_cf, &cum_p}, std::tuple{c_cum_e, c_pay_e, c_equity, &cum_e}}) {
        std::string cond = cat(ref(r, cum_col), ">=0");
        if (i > 1) cond = cat("AND(", cond, ",COUNTIF(", span(cum_col, row_of(1), r - 1), ",\">=0\")=0)");
        const std::string year = cat("IF(", ref(r, flow_col), "=0,", ref(r, c_index), ",", ref(r, c_index), "+(-",
                                     ref(r - 1, cum_col), ")/", ref(r, flow_col), ")");
        const double v = payback_at(*cum, flow_col == c_cf ? cf : eq, static_cast<std::size_t>(i));
        ws.set_formula(r, pay_col, cat("=IF(", cond, ",", year, ",\"\")"), v);
      }
    }
    for (int c = c_index; c <= c_last; ++c)
      if (ws.find(r, c) && ws.find(r, c)->kind == Cell::Kind::number) ws.at(r, c).style.num = series_format(c);
  }

  // The metrics: formula, the app's value, their difference and whether they agree.
  const std::pair<std::string_view, std::string_view> metric_heads[] = {
      {"指标", "Metric"}, {"公式值", "Formula"}, {"模型值", "Model value"}, {"差值", "Difference"}, {"一致", "Agrees"}};
  for (int c = 1; c <= 5; ++c) head_cell(ws, metric_head, c, say(tr, metric_heads[c - 1].first, metric_heads[c - 1].second));
  const std::string all_cf = span(c_cf, s, e), all_eq = span(c_equity, s, e);
  auto npv_of = [&](int col) {
    return n > 1 ? cat("=", ref(s, col), "+NPV(", D, ",", span(col, s + 1, e), ")") : cat("=", ref(s, col));
  };
  // Spreadsheets find an IRR by Newton's method from a guess, 10 % unless told, and
  // give up on a rate far from it (a negative equity IRR): the guess is the app's
  // rate to the whole percent, so the formula still finds the root on its own.
  auto guess = [&](std::string_view metric) {
    const double v = m.metrics.get(metric);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.1);
    return std::string(buf);
  };
  auto op_span = [&](int col) { return span(col, row_of(t), e); };
  const std::string lcoe =
      cat("=(", TI, "+SUMPRODUCT(", op_span(c_cost), ",", op_span(c_df), ")-SUMPRODUCT(", op_span(c_depam), ",",
          op_span(c_df), ")*", TAX, "-", SALV, "/(1+", D, ")^(", OPER, "-1))/(SUMPRODUCT(", op_span(c_gen), ",",
          op_span(c_df), ")/10000)/10000");
  const std::string window = dscr_finite ? span(c_dscr, row_of(t), row_of(window_end - 1)) : "";
  const std::map<std::string_view, std::string> formulas = {
      {"project_irr", cat("=IRR(", all_cf, ",", guess("project_irr"), ")")},
      {"project_irr_pretax", cat("=IRR(", span(c_pretax, s, e), ",", guess("project_irr_pretax"), ")")},
      {"equity_irr", cat("=IRR(", all_eq, ",", guess("equity_irr"), ")")},
      {"project_npv", npv_of(c_cf)},
      {"equity_npv", npv_of(c_equity)},
      {"mirr_project", cat("=MIRR(", all_cf, ",", D, ",", D, ")")},
      {"mirr_equity", cat("=MIRR(", all_eq, ",", D, ",", D, ")")},
      {"min_dscr", dscr_finite ? cat("=MIN(", window, ")") : ""},
      {"avg_dscr", dscr_finite ? cat("=AVERAGE(", window, ")") : ""},
      {"lcoe", t < n ? lcoe : ""},
      {"project_payback", cat("=MIN(", span(c_pay_p, s, e), ")")},
      {"equity_payback", cat("=MIN(", span(c_pay_e, s, e), ")")},
  };
  int r = first_metric;
  for (const CheckedMetric& cm : CHECKED_METRICS) {
    const double app = m.metrics.get(cm.metric);
    ws.set(r, 1, say(tr, cm.label_cn, cm.label_en));
    ws.at(r, 1).style.wrap = true;
    ws.set(r, 3, app);
    const std::string& f = formulas.at(cm.metric);
    // A metric the model leaves undefined (no sign change, no payback, a zero debt
    // service) has nothing to agree with: it shows the app's empty value only.
    if (std::isfinite(app) && !f.empty()) {
      ws.set_formula(r, 2, f, app);
      const std::string b = ref(r, 2), c = ref(r, 3);
      ws.set_formula(r, 4, cat("=", b, "-", c), 0.0);
      ws.set_formula_bool(
          r, 5, cat("=ABS(", b, "-", c, ")<=MAX(", num(CHECK_RTOL), "*ABS(", c, "),", num(CHECK_ATOL), ")"), true);
    }
    for (int col = 2; col <= 3; ++col) ws.at(r, col).style.num = metric_format(cm.metric);
    ws.at(r, 4).style.num = NumFmt::sci;
    ws.at(r, 5).style.halign = HAlign::center;
    ++r;
  }

  ws.col_width(1, 30);
  for (int c = 2; c <= c_last; ++c) ws.col_width(c, 18);
  fit_columns(ws, 40);
  finish(ws);
}

}  // namespace tarvo::xlsx
