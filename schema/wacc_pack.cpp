/*
 * Turns the WACC inputs of one run into display texts for the report. wacc_core reads the
 * parameters, the run's levered beta and the country's rating into a Core, and Core::col then
 * derives the rates for one currency code through engine::capm_wacc. The builders format those
 * numbers into rows and footers; each of the three section builders gathers its own Core, so they
 * share no state and can be called in any order. The sensitivity grid differs: it calls capm_wacc
 * once per cell and takes its risk-free rate straight from a parameter. Rates stay fractions until
 * they are formatted.
 */
#include "schema/wacc_pack.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/finance.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/report_kinds.hpp"
#include "schema/report_values.hpp"
#include "wacc/wacc_data.hpp"

namespace tarvo::schema {

using engine::ModelResult;
using engine::ParamSet;
using nlohmann::ordered_json;

namespace {

const std::string SEP = "\u3000｜\u3000";

// Takes a fraction and adds the sign itself, so 0.0841 gives 8.41%.
std::string pct2(double x) { return group_fixed(x * 100.0, 2) + "%"; }
// Four decimals and no sign, because the rows that use it carry % in their own unit cell.
std::string g4(double x) { return group_fixed(x * 100.0, 4); }

// Fractions for one currency; rd is before tax and rd_at after it. tables.hpp declares another
// Column in tarvo::schema, so including it here would make the bare name ambiguous in the builders
// below.
struct Column {
  double rf, re, rd, rd_at, wacc;
};

// The core values, worked out once per section.
struct Core {
  // ev and dv are shares of capital that sum to 1; ds and cs are the spreads that are added to Rf
  // when method is 1.
  double ev, dv, tc, bu, bl, erp, crp, ds, cs;
  int method;
  // sel is the currency code of the model, other the reference beside it, and local the currency
  // of the project's country, empty when there is none.
  std::string country, rating, sector, sel, local, other;
  std::string class_label;
  // Already in percent points, unlike the fractions above: build_wacc prints it before a % sign
  // without multiplying by 100.
  double class_adder;
  double rf_usd, rf_cny, rf_local, rd_inv;

  // The fixed codes are tested first, so a country whose own currency is CNY or USD gets that
  // currency's rate and not rf_local. A code that matches nothing falls back to the USD rate.
  double rf_of(std::string_view code) const {
    // Zero stands for no local rate and is replaced by the USD one; a negative rate is kept.
    const double local_or_usd = rf_local != 0.0 ? rf_local : rf_usd;
    if (code == "CNY") return rf_cny;
    if (code == "USD") return rf_usd;
    if (code == "LOCAL") return local_or_usd;
    // Without the empty check, an empty code would match an empty local and take the local rate.
    if (!local.empty() && code == local) return local_or_usd;
    return rf_usd;
  }

  // Rd has to be settled before capm_wacc is called, since it is one of its inputs. With method 1,
  // Rf 0.02, ds 0.01 and cs 0.015, rd is 0.045, and at a tax rate of 0.25 rd_at is 0.03375.
  // capm_wacc receives the pre-tax rd together with tc; rd_at is only for display.
  Column col(std::string_view code) const {
    Column c{};
    c.rf = rf_of(code);
    // Under method 1 the cost of debt moves with the currency's Rf; otherwise the one given figure
    // serves every currency.
    c.rd = method == 1 ? c.rf + ds + cs : rd_inv;
    c.rd_at = c.rd * (1.0 - tc);
    const engine::CapmWacc capm = engine::capm_wacc(c.rf, bl, erp, crp, c.rd, dv, tc);
    c.re = capm.cost_equity;
    c.wacc = capm.wacc;
    return c;
  }

  // Chinese and English name of a currency, or nothing for an empty or unlisted code, in which
  // case the callers fall back to the code or a generic wording.
  std::optional<std::pair<std::string, std::string>> names(std::string_view code) const {
    if (code.empty()) return std::nullopt;
    if (const auto* row = wacc::local_ccy(code)) return std::pair{std::string(row->cn), std::string(row->en)};
    return std::nullopt;
  }

  std::string disp(std::string_view code) const {
    if (code == "LOCAL") {
      if (auto n = names(local)) return "本国货币 " + n->first + " " + local;
      return "本国货币 Local";
    }
    if (code == "CNY") return "人民币 RMB";
    if (code == "USD") return "美元 USD";
    if (auto n = names(code)) return n->first + " " + std::string(code);
    return code.empty() ? std::string(DASH) : std::string(code);
  }

  // Tests the codes in the same order as disp, so the Chinese and English headings of a column
  // always name the same currency.
  std::string disp_en(std::string_view code) const {
    if (code == "LOCAL") {
      if (auto n = names(local)) return "Local " + n->second + " " + local;
      return "Local currency";
    }
    if (code == "CNY") return "Chinese Yuan RMB";
    if (code == "USD") return "US Dollar USD";
    if (auto n = names(code)) return n->second + " " + std::string(code);
    return code.empty() ? std::string(DASH) : std::string(code);
  }
};

// Order matters in here: the rating must be read before the class label and adder, and sel must
// have its default before other is chosen.
Core wacc_core(const ModelResult& m, const ordered_json& live) {
  const ParamSet& p = m.p;
  Core c{};
  const double debt_ratio = p.num("debt_ratio");
  c.ev = 1.0 - debt_ratio;
  c.dv = debt_ratio;
  c.tc = p.num("tax_rate");
  c.bu = p.num("beta_u");
  // Read from the run rather than relevered from bu, so the sections show the beta the run holds.
  c.bl = run_scalar(m, "beta_l");
  c.erp = p.num("erp");
  c.crp = p.num("crp");
  c.ds = num_or(p, "country_def_spread", 0.0);
  c.cs = num_or(p, "credit_spread", 0.0);
  // Truncated toward zero, so 1.9 still selects method 1.
  c.method = static_cast<int>(std::trunc(num_or(p, "rd_method", 1.0)));
  c.country = p.text("wacc_country");
  // The contains test must come before the lookup, because operator[] on a const JSON object may
  // not be used with an absent key. Null or differently shaped market data leaves the rating
  // empty, which build_wacc prints as NR.
  if (live.is_object() && live.contains("countries") && live["countries"].is_object()) {
    const auto& countries = live["countries"];
    auto it = countries.find(c.country);
    if (it != countries.end() && it->is_object()) {
      auto r = it->find("rating");
      if (r != it->end() && r->is_string()) c.rating = r->get<std::string>();
    }
  }
  c.sector = p.text("wacc_sector");
  c.sel = p.text("wacc_ccy");
  if (c.sel.empty()) c.sel = "CNY";
  c.local = wacc::local_ccy_of(c.country);
  // The reference is USD unless the model itself runs in USD, when it is CNY; this keeps the first
  // two columns of the comparison distinct.
  c.other = c.sel == "USD" ? "CNY" : "USD";
  c.class_label = std::string(wacc::country_class_label(c.rating));
  c.class_adder = wacc::country_class_adder(c.rating);
  c.rf_usd = num_or(p, "risk_free_rate_usd", 0.0);
  c.rf_cny = num_or(p, "risk_free_rate_cny", 0.0);
  c.rf_local = num_or(p, "risk_free_rate_local", 0.0);
  c.rd_inv = p.num("wacc_rd");
  return c;
}

// Fills the kind, titles and headings; the caller still has to set the rows, the footer and, for a
// matrix, the base.
TextTable section_head(ReportKind kind, std::string_view title, std::string_view title_en,
                       std::vector<std::string> cols, std::vector<std::string> cols_en) {
  return TextTable{.kind = kind,
                   .title = std::string(title),
                   .title_en = std::string(title_en),
                   .cols = std::move(cols),
                   .cols_en = std::move(cols_en)};
}

}  // namespace

std::string live_note(const ordered_json& live) {
  std::string label = "内置兜底";
  std::string asof, fetched;
  if (live.is_object()) {
    // An absent key and a value that is not a string both read as empty, which drops that part of
    // the note.
    auto text = [&](const char* key) {
      auto it = live.find(key);
      return it != live.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string source = text("source");
    if (source == "live") label = "联网实时";
    else if (source == "cache") label = "本地快照";
    asof = text("asof");
    fetched = text("fetched_at");
  }
  std::string note = "取数：Damodaran ctryprem / BetasGlobal · " + label;
  if (!asof.empty()) note += " · 数据日期 " + asof;
  if (!fetched.empty()) {
    // Sixteen characters cover YYYY-MM-DDTHH:MM, which cuts off the seconds; a shorter text is
    // kept whole.
    std::string minute = fetched.substr(0, 16);
    for (char& ch : minute)
      if (ch == 'T') ch = ' ';
    note += " · 抓取 " + minute;
  }
  return note;
}

TextTable build_wacc(const ModelResult& m, const ordered_json& live) {
  const Core c = wacc_core(m, live);
  const Column a = c.col(c.sel);
  const std::string adder = plain_fixed(c.class_adder, 2);
  std::string rf_note;
  if (c.sel == "CNY") rf_note = "人民币 10 年期国债";
  else if (c.sel == "USD") rf_note = "美元 10 年期国债";
  else rf_note = "本国货币 10 年期国债（" + (c.local.empty() ? std::string(DASH) : c.local) + "）";
  // The parts are spelled out only for method 1, where Rd really is their sum.
  const std::string rd_note =
      c.method == 1 ? "合成评级法：Rf " + group_fixed(a.rf * 100.0, 3) + "% ＋ 国别违约利差 " +
                          plain_fixed(c.ds * 100.0, 2) + "% ＋ 信用利差 " +
                          plain_fixed(c.cs * 100.0, 2) + "%"
                    : std::string("投资人指定（模型不另加载国别利差）");
  const std::string dash(DASH);

  std::vector<TextRow> rows;
  rows.push_back(text_row("权益占比 E/V", group_fixed(c.ev * 100.0, 2), "%", "1 − 债务占比"));
  rows.push_back(text_row("债务占比 D/V", group_fixed(c.dv * 100.0, 2), "%", "债务占比"));
  rows.push_back(text_row("所得税率 Tc", group_fixed(c.tc * 100.0, 2), "%", ""));
  rows.push_back(text_row("项目所在国", c.country.empty() ? dash : wacc::country_label(c.country), dash,
                     "国别类别 " + c.class_label + "（信用利差加成 +" + adder + "%）"));
  rows.push_back(text_row("所属行业", c.sector.empty() ? dash : c.sector, dash, "行业无杠杆贝塔取数口径"));
  rows.push_back(text_row("无杠杆 βu", group_fixed(c.bu, 4), dash, "行业无杠杆贝塔"));
  rows.push_back(text_row("杠杆 βL", group_fixed(c.bl, 4), dash, "βu × [1 + (1−Tc) × D/E]"));
  rows.push_back(text_row("WACC 采用币种", c.disp(c.sel), dash, "所选币种的 WACC 即模型折现率"));
  rows.push_back(text_row("无风险利率 Rf", g4(a.rf), "%", rf_note));
  rows.push_back(text_row("股权风险溢价 ERP", g4(c.erp), "%", "成熟市场 ERP"));
  rows.push_back(text_row("国别风险溢价 CRP", g4(c.crp), "%",
                     c.country + "（" + (c.rating.empty() ? std::string("NR") : c.rating) + "）"));
  rows.push_back(text_row("国别违约利差", g4(c.ds), "%", "Damodaran ctryprem"));
  rows.push_back(text_row("信用利差", g4(c.cs), "%",
                     "DSCR 档 + 国别类别（" + c.class_label + " +" + adder + "%）"));
  rows.push_back(text_row("权益成本 Re", g4(a.re), "%", "Rf + βL × ERP + CRP"));
  rows.push_back(text_row("债务成本 Rd", g4(a.rd), "%", rd_note));
  rows.push_back(text_row("税后债务成本", g4(a.rd_at), "%", "Rd × (1 − Tc)"));
  rows.push_back(text_row("WACC", g4(a.wacc), "%", "E/V × Re + D/V × Rd × (1 − Tc)", "total"));

  const std::vector<std::string> cols = {"项目", "数值", "单位", "说明"};
  TextTable s = section_head(ReportKind::def, "WACC计算表", "WACC Calculation", cols, en_list(cols));
  s.rows = std::move(rows);
  // The shares and the tax rate are rounded to whole percents here: a debt share of 0.704 prints
  // as 30% and 70%, while the result at the end comes from the exact values.
  s.footer = "WACC ＝ (E/V)·Re ＋ (D/V)(1−Tc)·Rd ＝ " + plain_fixed(c.ev * 100.0, 0) + "% × " +
                plain_fixed(a.re * 100.0, 4) + "% ＋ " + plain_fixed(c.dv * 100.0, 0) + "% × " +
                plain_fixed(a.rd * 100.0, 4) + "% × (1 − " + plain_fixed(c.tc * 100.0, 0) +
                "%) ＝ " + plain_fixed(a.wacc * 100.0, 4) + "%" + SEP + live_note(live);
  return s;
}

TextTable build_wacc_compare(const ModelResult& m, const ordered_json& live) {
  const Core c = wacc_core(m, live);
  const Column a = c.col(c.sel), b = c.col(c.other);
  const bool has_local = !c.local.empty();
  // Stays empty without a local currency, and the third column then shows dashes.
  const std::optional<Column> l = has_local ? std::optional<Column>(c.col(c.local)) : std::nullopt;

  const std::vector<std::string> cols = {
      "口径", c.disp(c.sel) + "（本模型）", c.disp(c.other) + "（对照）",
      has_local ? c.disp(c.local) + "（本国货币）" : std::string("—（无本币）")};
  const std::vector<std::string> cols_en = {
      "Suite", c.disp_en(c.sel) + " (model)", c.disp_en(c.other) + " (reference)",
      has_local ? c.disp_en(c.local) + " (local)" : std::string("— (no local ccy)")};

  // The member pointer picks one rate and reads it from all three columns, so a row cannot mix
  // different rates.
  auto line = [&](std::string_view label, double Column::*field, std::string_view cls = "") {
    return TextRow{{bi(label), pct2(a.*field), pct2(b.*field),
                        l ? pct2((*l).*field) : std::string(DASH)},
                   std::string(cls)};
  };
  const std::string bl = group_fixed(c.bl, 4);
  std::vector<TextRow> rows;
  rows.push_back(line("无风险利率 Rf", &Column::rf));
  // The levered beta does not depend on the currency, so every column repeats it.
  rows.push_back(TextRow{{bi("再杠杆 βL"), bl, bl, bl}});
  rows.push_back(line("权益成本 Re", &Column::re));
  rows.push_back(line("债务成本 Rd", &Column::rd));
  rows.push_back(line("税后债务成本 Rd×(1−Tc)", &Column::rd_at));
  rows.push_back(line("WACC", &Column::wacc, "total"));

  TextTable s = section_head(ReportKind::matrix, "WACC 三币种对比", "WACC Currency Comparison", cols, cols_en);
  // Column 0 holds the row labels, so 1 is the model's currency.
  s.base = 1;
  s.rows = std::move(rows);
  s.footer = "βL 与 ERP/CRP 三币种共用；Rf 取各币种 10Y 国债。所选币种 WACC = " +
                plain_fixed(a.wacc * 100.0, 4) + "%（已作为模型折现率）；Rd 口径：" +
                (c.method == 1 ? "合成评级法" : "投资人指定") + "。" + SEP + live_note(live);
  return s;
}

TextTable build_wacc_sens(const ModelResult& m, const ordered_json& live) {
  const Core c = wacc_core(m, live);
  static constexpr std::array<double, 5> RD_AXIS = {0.04, 0.06, 0.08, 0.10, 0.12};
  // The headings in cols below repeat these values by hand, so the two must be changed together.
  static constexpr std::array<double, 5> CRP_AXIS = {0.02, 0.04, 0.06, 0.0841, 0.10};
  const double rf = m.p.num("risk_free_rate");
  const double rd_now = c.col(c.sel).rd;
  // Nearest axis value; on a tie the earlier (smaller) one.
  auto nearest = [](const std::array<double, 5>& axis, double x) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < axis.size(); ++i)
      if (std::fabs(axis[i] - x) < std::fabs(axis[best] - x)) best = i;
    return best;
  };
  // The star goes to the closest cell, not an exact match: Rd 0.071 and CRP 0.07 mark the 8% row
  // and the 6% column.
  const std::size_t mark_row = nearest(RD_AXIS, rd_now), mark_col = nearest(CRP_AXIS, c.crp);

  std::vector<TextRow> rows;
  for (std::size_t r = 0; r < RD_AXIS.size(); ++r) {
    std::vector<std::string> cells = {plain_fixed(RD_AXIS[r] * 100.0, 1) + "%"};
    for (std::size_t k = 0; k < CRP_AXIS.size(); ++k) {
      // Only Rd and CRP vary; beta, ERP, debt share and tax rate stay those of the run. The axis
      // Rd replaces the run's own whatever the method.
      const double wacc = engine::capm_wacc(rf, c.bl, c.erp, CRP_AXIS[k], RD_AXIS[r], c.dv, c.tc).wacc;
      std::string text = pct2(wacc);
      if (r == mark_row && k == mark_col) text += " ★";
      cells.push_back(std::move(text));
    }
    rows.push_back(TextRow{std::move(cells)});
  }
  const std::vector<std::string> cols = {"Rd ＼ CRP", "2.0%", "4.0%", "6.0%", "8.41%", "10.0%"};
  TextTable s = section_head(ReportKind::matrix, "WACC 敏感度", "WACC Sensitivity (Rd × CRP)", cols, cols);
  // Shifted by one for the label column: a CRP nearest to 6% has mark_col 2 and base 3.
  s.base = static_cast<int>(mark_col) + 1;
  s.rows = std::move(rows);
  // States the run's actual Rd and CRP, since the starred cell may lie beside them.
  s.footer = "行＝债务成本 Rd，列＝国别风险溢价 CRP；★ 为当前口径（Rd " + plain_fixed(rd_now * 100.0, 2) +
                "% · CRP " + plain_fixed(c.crp * 100.0, 2) + "%）";
  return s;
}

// The sections appear in the order they are pushed. All three are built from the same m and live,
// so their figures rest on the same inputs.
ComboReport build_wacc_pack(const ModelResult& m, const ordered_json& live) {
  TextTable steps = build_wacc(m, live);
  // Renames only this copy; build_wacc called on its own keeps its table title.
  steps.title = "WACC 计算过程";
  steps.title_en = "WACC Calculation Steps";
  ComboReport out{.title = std::string(special_table(SpecialId::wacc).name), .title_en = "WACC Calculation"};
  out.sections.push_back(std::move(steps));
  out.sections.push_back(build_wacc_compare(m, live));
  out.sections.push_back(build_wacc_sens(m, live));
  return out;
}

}  // namespace tarvo::schema
