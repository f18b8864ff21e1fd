// export_workbook and its sheet builders. Each builder fills a Sheet of the thin
// layer in sheet.hpp; the whole book is written in one pass at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "base/lang_code.hpp"
#include "base/number_text.hpp"
#include "base/plural.hpp"
#include "engine/hourly.hpp"
#include "export/checks.hpp"
#include "export/dispatch_sheet.hpp"
#include "export/risk_sheet.hpp"
#include "export/export.hpp"
#include "export/languages_internal.hpp"
#include "export/sheet.hpp"
#include "export/text.hpp"
#include "schema/amount_scale.hpp"
#include "schema/cards.hpp"
#include "schema/decision.hpp"
#include "schema/hourly_inputs.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/lcoe.hpp"
#include "schema/lender.hpp"
#include "schema/model_checks.hpp"
#include "schema/params.hpp"
#include "schema/special_tables.hpp"
#include "schema/tables.hpp"

namespace tarvo::xlsx {

namespace {

using engine::ModelResult;
using engine::ParamSet;
using engine::Value;

// Rounds the binary value to d decimals, ties to even (printf's exact digits).
// No "-0" in a cell.
double round_to(double v, int d) {
  const double r = base::round_to(v, d);
  // Negative zero compares equal to 0, so -0.004 rounded to 2 decimals leaves here as plain 0.0.
  return r == 0 ? 0.0 : r;
}

// Takes a fraction: 0.0825 reads 8.25%. The result is text, so the number formats that finish
// hands out do not apply to it.
std::string rate_text(double v) { return schema::plain_fixed(v * 100, 2) + "%"; }

struct Ctx {
  const ModelResult& m;
  const ParamSet& params;
  const Tr& tr;
  const schema::AmountScale& amount;  // the page's amount scale
  double scale;  // of amounts in 万元: the amount scale's factor times the currency's rate
  const WorkbookCurrency& ccy;
  // The money unit in words: 万元 / 千元 (or 万美元 / 千美元 ...), 10k CNY / k CNY.
  std::string unit_cn, unit_en;
};

LangMode mode(const Ctx& c) { return c.tr.mode(); }

// Prices per kWh, per W and per Wh read to four decimals (a tariff of 0.4015).
bool is_price_unit(std::string_view unit) {
  const auto slash = unit.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view per = unit.substr(slash + 1);
  // The part before the slash has to end in 元, so 元/kWh and 元/W pass, while 元/kW fails on the
  // second part and kWh/W on the first.
  return unit.substr(0, slash).ends_with("元") &&
         (per == "kWh" || per == "W" || per == "Wh" || per == "Wp" || per == "Wp(DC)");
}

// Whether the workbook's first language is Chinese: a head without Chinese words
// ("EBIT") then takes the Chinese unit on its first line.
bool chinese_first(const Ctx& c) {
  const LangMode md = mode(c);
  if (c.tr.pair_active()) return text::starts_with(c.tr.codes().front(), "zh");
  return md != LangMode::en;
}

// Whether any language of the workbook is a Chinese.
bool has_chinese(const Ctx& c) {
  if (c.tr.pair_active())
    return std::any_of(c.tr.codes().begin(), c.tr.codes().end(), [](const std::string& code) { return base::is_chinese(code); });
  return mode(c) != LangMode::en;
}

// Each line of a rendered head gets the money unit in its own language, on a line of
// its own where the two do not fit the column's width together: a spreadsheet would
// break the line anywhere, even before the closing bracket.
std::string with_money_unit(const Ctx& c, const std::string& head, double width) {
  std::string out;
  std::size_t pos = 0;
  const bool all_chinese = mode(c) == LangMode::zh_cn || mode(c) == LangMode::zh_tw;
  while (pos <= head.size()) {
    const std::size_t nl = std::min(head.find('\n', pos), head.size());
    const std::string line = head.substr(pos, nl - pos);
    const bool chinese = text::has_cjk(line) || all_chinese || (pos == 0 && chinese_first(c));
    if (!out.empty()) out += "\n";
    const bool tw = mode(c) == LangMode::zh_tw || text::contains(line, "萬") || text::contains(line, "資");
    const std::string unit = chinese ? "（" + (tw ? to_tw(c.unit_cn) : c.unit_cn) + "）" : "(" + c.unit_en + ")";
    const std::string joined = chinese ? line + unit : line + " " + unit;
    out += text_width(joined, true) + 1.5 <= width ? joined : line + "\n" + unit;
    pos = nl + 1;
  }
  return out;
}

// A rendered label whose unit is 万元 (or its "k" / "¥10k" renderings), and whose
// prices are per unit of CNY, renamed for the workbook's money unit and currency.
std::string name_money(const Ctx& c, const std::string& label) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= label.size()) {
    const std::size_t nl = std::min(label.find('\n', pos), label.size());
    std::string line = label.substr(pos, nl - pos);
    if (!out.empty()) out += "\n";
    if (text::has_cjk(line)) {
      const bool tw = mode(c) == LangMode::zh_tw || text::contains(line, "萬");
      const std::string word = tw ? to_tw(c.unit_cn) : c.unit_cn;
      const std::string unit = "（" + word + "）";
      for (std::string_view from : {"（万元）", "（萬元）", "（k）"}) line = text::replace_all(line, from, unit);
      for (std::string_view from : {"人民币万元", "人民幣萬元", "人民币 k", "人民幣 k"})
        line = text::replace_all(line, from, word);
      if (c.ccy.code != "CNY") {
        // Mixed lines ("金额 Amount（万元 / 10K CNY）") name the unit in both languages.
        const std::string prefix = schema::CCY_MAP.at(c.ccy.code).prefix;
        line = text::replace_all(line, "元/", (tw ? to_tw(prefix) : prefix) + "/");
        for (std::string_view from : {"万元", "萬元"}) line = text::replace_all(line, from, word);
        line = text::replace_all(line, "10K CNY", c.unit_en);
        for (std::string_view from : {"CNY/", "¥/"}) line = text::replace_all(line, from, c.ccy.code + "/");
      }
    } else {
      const std::string unit = "(" + c.unit_en + ")";
      for (std::string_view from : {"(¥10k)", "(k)", "(10k CNY)", "(10K CNY)", "(k CNY)"})
        line = text::replace_all(line, from, unit);
      for (std::string_view from : {"Unit: 10K CNY", "Unit: k CNY"})
        line = text::replace_all(line, from, "Unit: " + c.unit_en);
      for (std::string_view from : {"CNY/", "¥/"}) line = text::replace_all(line, from, c.ccy.code + "/");
    }
    out += line;
    pos = nl + 1;
  }
  return out;
}

// Sheet stores numbers as double, so an integer is converted, exactly up to 2^53. Whatever is not
// one of the two numeric kinds must be a string, or std::get throws.
void set_value(Sheet& ws, int r, int col, const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    ws.set(r, col, *d);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    ws.set(r, col, static_cast<double>(*i));
  } else {
    ws.set(r, col, std::get<std::string>(v));
  }
}

std::optional<double> numeric(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Compares numbers by value across the integer and double kinds, so a stored 1 matches an option
// code 1.0. A number and a string do not match, even for 1 and "1".
bool same_code(const Value& a, const Value& b) {
  const auto na = numeric(a), nb = numeric(b);
  if (na && nb) return *na == *nb;
  if (!na && !nb) return std::get<std::string>(a) == std::get<std::string>(b);
  return false;
}

// Finds the schema field of a key, or nullptr. The index is built on the first call and keeps
// pointers into the schema's lists, which therefore must not move or change afterwards. As emplace
// leaves an existing entry alone, a form field wins over a market input with the same key, the
// same precedence sheet_params uses when it places keys.
const schema::Field* field_of(std::string_view key) {
  static const auto index = [] {
    std::map<std::string, const schema::Field*, std::less<>> idx;
    for (const auto& g : schema::GROUPS)
      for (const auto& f : g.fields) idx.emplace(f.key, &f);  // first field wins
    for (const auto& f : schema::MARKET_INPUTS) idx.emplace(f.key, &f);
    return idx;
  }();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// Asks schema::en first, then en_extra; an empty answer from the first counts as no translation. A
// caller that passes "" as fallback, as choice_text does in mode bi, can tell from an empty result
// that neither had the text.
std::string english_or(std::string_view s, std::string_view fallback) {
  const std::string& e = schema::en(s);
  if (!e.empty()) return e;
  if (const std::string* x = en_extra(s)) return *x;
  return std::string(fallback);
}

// ---------------------------------------------------------------- 参数

std::string param_unit_text(const Ctx& c, const std::string& unit, bool converted) {
  const LangMode md = mode(c);
  // The inputs stay in the model's currency (CNY), in the page's amount scale.
  const std::string u = converted ? text::replace_all(unit, "万元", schema::amount_unit_cn(c.amount, "元")) : unit;
  // The English unit table speaks of thousands: its "k CNY" names the amount scale.
  auto scaled_en = [&](std::string english) {
    if (text::starts_with(unit, "万元") && text::starts_with(english, "k CNY"))
      english = schema::amount_unit_en(c.amount, "CNY", c.amount.code == 1 && md != LangMode::bi ? "10k" : "10K") +
                english.substr(std::string_view("k CNY").size());
    return english;
  };
  if (md == LangMode::en) {
    if (const std::string* e = detail::unit_en(unit)) return scaled_en(*e);
    return scaled_en(c.tr.text_in("en", unit));
  }
  if (md == LangMode::zh_tw) return to_tw(u);
  if (c.tr.pair_active()) return c.amount.code == 2 ? c.tr.pair_unit(text::replace_all(u, "千元", "k")) : c.tr.pair_unit(u);
  if (md == LangMode::bi) {
    const std::string* e = detail::unit_en(unit);
    std::string english = scaled_en(e ? *e : c.tr.text_in("en", unit));
    if (!english.empty() && english != unit && !has_cjk(english)) return unit + "\n" + english;
  }
  return unit;
}

std::string choice_text(const Ctx& c, const std::string& label) {
  const LangMode md = mode(c);
  if (md == LangMode::en) return english_or(label, detail::en_clean(label));
  if (md == LangMode::zh_tw) return to_tw(label);
  if (md == LangMode::bi) {
    const std::string e = english_or(label, "");
    return e.empty() ? label : label + " / " + e;
  }
  if (c.tr.pair_active()) return c.tr(label, true);
  return label;
}

// A text value: the model's own words translated, a user's own text kept.
std::string other_text(const Ctx& c, const std::string& value) {
  if (mode(c) == LangMode::en) return english_or(value, value);
  if (c.tr.pair_active()) return c.tr(value, true);
  return value;
}

// The calendar years of the form: a year, not a count of years.
bool calendar_year(std::string_view key) { return key == "start_year"; }

// The languages a workbook's cells speak, as interface codes.
std::vector<std::string> workbook_codes(const Ctx& c) {
  if (c.tr.pair_active()) return c.tr.codes();
  switch (mode(c)) {
    case LangMode::en: return {"en"};
    case LangMode::zh_cn: return {"zh"};
    case LangMode::zh_tw: return {"zh-TW"};
    default: return {"zh", "en"};
  }
}

// The unit of a count of years, one line per language, by the count's plural form.
std::string years_unit(const Ctx& c, double n) {
  std::vector<std::string> lines;
  for (const std::string& code : workbook_codes(c)) {
    std::string w = base::is_chinese(code) ? std::string("年") : base::unit_word(code, base::CountUnit::year, n);
    if (w.empty()) w = base::unit_word("en", base::CountUnit::year, n);
    if (std::find(lines.begin(), lines.end(), w) == lines.end()) lines.push_back(std::move(w));
  }
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// The form's groups in the form's order, then the inputs injected from market data,
// then any key neither knows (in key order), each part under its title.
struct ParamPart {
  std::string title;
  std::vector<std::string_view> keys;
};

std::vector<ParamPart> param_parts(const Ctx& c) {
  std::vector<ParamPart> parts;
  std::set<std::string_view> placed;
  // The form sends the dispatch settings with every run; without a profile nothing read them.
  const bool dispatched = c.params.find("profile") != nullptr;
  if (!dispatched)
    for (const schema::HourlyField& f : schema::HOURLY_FIELDS) placed.insert(f.key);
  for (const auto& g : schema::GROUPS) {
    ParamPart part{c.tr(g.title, true), {}};
    for (const auto& f : g.fields)
      if (c.params.find(f.key) && placed.insert(f.key).second) part.keys.push_back(f.key);
    parts.push_back(std::move(part));
  }
  ParamPart market{say(c.tr, "市场数据输入（注入模型）", "Market data inputs (injected into the run)"), {}};
  for (const auto& f : schema::MARKET_INPUTS)
    if (c.params.find(f.key) && placed.insert(f.key).second) market.keys.push_back(f.key);
  parts.push_back(std::move(market));
  ParamPart other{say(c.tr, "其他参数", "Other parameters"), {}};
  for (const auto& e : c.params)
    if (!placed.contains(e.first)) other.keys.push_back(e.first);
  std::sort(other.keys.begin(), other.keys.end());
  parts.push_back(std::move(other));
  std::erase_if(parts, [](const ParamPart& p) { return p.keys.empty(); });
  return parts;
}

// One parameter's value and unit cells at (r, col) and (r, col + 1).
void param_cells(Sheet& ws, const Ctx& c, int r, int col, const std::string& key) {
  Value value = *c.params.find(key);
  // An hourly series is thousands of values, past what a cell holds: its count stands
  // for it (the Dispatch sheet shows what it gave).
  for (engine::HourlyKind kind : {engine::HourlyKind::profile, engine::HourlyKind::prices, engine::HourlyKind::tod}) {
    const auto* text = std::get_if<std::string>(&value);
    if (key != engine::kind_key(kind) || text == nullptr || text->empty()) continue;
    ws.set(r, col, static_cast<double>(engine::decode_series(*text, kind)->values.size()));
    ws.at(r, col).style.num = NumFmt::whole;
    ws.set(r, col + 1, say(c.tr, "个逐时值", "hourly values"));
    return;
  }
  const schema::Field* f = field_of(key);
  const std::string unit = f ? f->unit : "";
  bool converted = false;
  if (c.amount.code != 1 && text::starts_with(unit, "万元")) {
    if (auto num = numeric(value)) {
      value = *num * c.amount.per_wan;
      converted = true;
    }
  }
  const auto num = numeric(value);
  if (calendar_year(key))
    ;  // "COD Year 2027": the year needs no unit
  else if (unit == "年" && num)
    ws.set(r, col + 1, years_unit(c, *num));
  else
    ws.set(r, col + 1, param_unit_text(c, unit, converted));

  const schema::ChoiceList* choices = schema::CHOICES.find(key);
  if ((f ? f->kind : schema::param_kind(key)) == schema::FieldKind::pct && num) {
    // The figure in percent as the form shows it; the unit column says "%" once.
    ws.set(r, col, std::stod(schema::general(*num * 100, 6)));
    ws.at(r, col).style.num = NumFmt::general;
    if (ws.find(r, col + 1) == nullptr || ws.find(r, col + 1)->text.empty()) ws.set(r, col + 1, "%");
  } else if (choices != nullptr) {
    const schema::ChoiceOption* hit = nullptr;
    for (const auto& opt : choices->options)
      if (same_code(opt.code, value)) {
        hit = &opt;
        break;
      }
    if (hit)
      ws.set(r, col, choice_text(c, hit->label));
    else if (const auto* s = std::get_if<std::string>(&value))
      ws.set(r, col, choice_text(c, *s));  // a preset's name outside the options
    else
      set_value(ws, r, col, value);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    ws.set(r, col, other_text(c, *s));
  } else {
    set_value(ws, r, col, value);
    if (is_price_unit(unit)) ws.at(r, col).style.num = NumFmt::four;
    if (calendar_year(key) && num) ws.at(r, col).style.num = NumFmt::year;
  }
}

// The head and the parts from row 2 in columns col..col + 2: parameter, value, unit.
// Returns the block's last row.
int param_block(Sheet& ws, const Ctx& c, const std::vector<ParamPart>& parts, std::size_t from, std::size_t to,
                int col) {
  ws.set(1, col, c.tr("参数", true));
  ws.set(1, col + 1, c.tr("取值", true));
  ws.set(1, col + 2, c.tr("单位", true));
  int r = 2;
  for (std::size_t i = from; i < to; ++i) {
    ws.set(r, col, parts[i].title);
    ws.merge(r, col, r, col + 2);
    for (int j = col; j <= col + 2; ++j) {
      Style& s = ws.at(r, j).style;
      s.fill = palette::section_fill;
      section_font(s);
    }
    ++r;
    for (std::string_view key_view : parts[i].keys) {
      const std::string key(key_view);
      const schema::Field* f = field_of(key);
      ws.set(r, col, f ? c.tr(f->label, true) : key);
      param_cells(ws, c, r, col + 1, key);
      Style& a = ws.at(r, col).style;
      a.wrap = true;
      a.valign = VAlign::center;
      for (int j : {col + 1, col + 2}) {
        Style& s = ws.at(r, j).style;
        s.valign = VAlign::center;
        // A bilingual choice or a long unit wraps inside its column instead of being cut.
        if (ws.at(r, j).kind == Cell::Kind::text) s.wrap = true;
      }
      ++r;
    }
  }
  return r - 1;
}

// Characters of the default font across a landscape A4 page inside its margins.
constexpr double PAGE_CHARS = 141;

void sheet_params(Book& book, const Ctx& c) {
  const std::vector<ParamPart> parts = param_parts(c);
  // The list in one block first, for the widths its texts need.
  Sheet one("");
  param_block(one, c, parts, 0, parts.size(), 1);
  one.col_width(1, 36);
  one.col_width(2, 24);
  one.col_width(3, 18);
  fit_columns(one, 60);
  double block = 0;
  for (int col = 1; col <= 3; ++col) block += one.widths().at(col);

  Sheet& ws = book.new_sheet(sheet_name("参数"));
  // A block of three columns fills half a landscape page: where two fit at a
  // readable scale, the parts go side by side, split where the halves are nearest.
  std::size_t split = parts.size();
  if (2 * block + 2 <= 1.35 * PAGE_CHARS && parts.size() > 1) {
    std::size_t total = 0;
    for (const auto& p : parts) total += 1 + p.keys.size();
    std::size_t left = 0, best = total;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      left += 1 + parts[k - 1].keys.size();
      const std::size_t longer = std::max(left, total - left);
      if (longer < best) {
        best = longer;
        split = k;
      }
    }
  }
  const int left_end = param_block(ws, c, parts, 0, split, 1);
  int right_end = left_end;
  style_header(ws, 3);
  for (int col = 1; col <= 3; ++col) ws.col_width(col, one.widths().at(col));
  if (split < parts.size()) {
    right_end = param_block(ws, c, parts, split, parts.size(), 5);
    for (int col = 5; col <= 7; ++col) {
      Style& s = ws.at(1, col).style;
      s = ws.at(1, col - 4).style;
      ws.col_width(col, one.widths().at(col - 4));
    }
    ws.col_width(4, 2);
  }
  ws.print().repeat_rows = 1;
  finish(ws, std::nullopt, std::nullopt, NumFmt::upto4);
  if (split < parts.size()) {
    // The gap between the blocks, and the rows below the shorter one, stay blank.
    for (int row = 1; row <= ws.max_row(); ++row) ws.at(row, 4).style = Style{};
    for (int row = left_end + 1; row <= ws.max_row(); ++row)
      for (int col = 1; col <= 3; ++col) ws.at(row, col).style = Style{};
    for (int row = right_end + 1; row <= ws.max_row(); ++row)
      for (int col = 5; col <= 7; ++col) ws.at(row, col).style = Style{};
  }
}

// ---------------------------------------------------------------- 核心指标

void sheet_metrics(Book& book, const Ctx& c) {
  Sheet& ws = book.new_sheet(sheet_name("核心指标"));
  ws.set(1, 1, c.tr("指标", true));
  ws.set(1, 2, c.tr("数值", true));
  style_header(ws, 2);

  const ModelResult& m = c.m;
  auto k = [&m](std::string_view name) { return m.metrics.get(name); };
  struct Row {
    std::string_view label;
    std::variant<double, std::string> value;
    bool price = false;  // in CNY per kWh or per W: the currency's rate applies
    NumFmt shown = NumFmt::fraction;  // the decimals the value is rounded to
  };
  constexpr NumFmt ratio = NumFmt::three;
  const std::vector<Row> rows = {
      {"全投资 IRR（税后）", rate_text(k("project_irr"))},
      {"全投资 IRR（税前）", rate_text(k("project_irr_pretax"))},
      {"资本金 IRR", rate_text(k("equity_irr"))},
      {"全投资 NPV（万元）", k("project_npv")},
      {"资本金 NPV（万元）", k("equity_npv")},
      {"全投资回收期（年）", round_to(k("project_payback"), 2)},
      {"资本金回收期（年）", round_to(k("equity_payback"), 2)},
      {"LCOE（元/kWh）", round_to(k("lcoe") * c.ccy.per_cny, 4), true, NumFmt::four},
      {"最小 DSCR", round_to(k("min_dscr"), 3), false, ratio},
      {"平均 DSCR", round_to(k("avg_dscr"), 3), false, ratio},
      {"最小 ICR", round_to(k("min_icr"), 3), false, ratio},
      {"平均 ICR", round_to(k("avg_icr"), 3), false, ratio},
      {"折现率 WACC", rate_text(k("wacc_capm"))},
      {"单位造价（元/W）", round_to(k("unit_cost") / 1000 * c.ccy.per_cny, 3), true, ratio},
      {"平均 ROE", rate_text(k("avg_roe"))},
      {"峰值资产负债率", rate_text(k("peak_debt_ratio"))},
      {"总投资（万元）", m.p.num("total_investment")},
      {"权益资金（万元）", m.scalar("equity")},
      {"债务资金（万元）", m.scalar("debt")},
      {"全期营业收入（万元）", k("total_revenue")},
      {"全期经营成本（万元）", k("total_opex")},
      // The lender's view came later: after every earlier row, which keeps its cell.
      {"最小 LLCR", round_to(k("min_llcr"), 3), false, ratio},
      {"最小 PLCR", round_to(k("min_plcr"), 3), false, ratio},
      {"锁定年数", k("lockup_years"), false, NumFmt::whole},
  };
  // The master check under the metrics, one line per test, so that a reviewer of the
  // workbook sees what the page's badge says.
  const std::vector<schema::ModelCheck> checks = schema::model_checks(m);
  int r = 2;
  for (const Row& row : rows) {
    const bool money = text::contains(row.label, "（万元）");
    std::string label = c.tr(row.label, true);
    // Every line of the label names the unit its value is in.
    if (money || row.price) label = name_money(c, label);
    ws.set(r, 1, label);
    if (const auto* d = std::get_if<double>(&row.value)) {
      ws.set(r, 2, money ? round_to(*d * c.scale, 2) : *d);
      ws.at(r, 2).style.num = row.shown;
    } else {
      ws.set(r, 2, std::get<std::string>(row.value));
    }
    ++r;
  }
  for (const schema::ModelCheck& check : checks) {
    ws.set(r, 1, c.tr(check.label, true));
    ws.set(r, 2, c.tr(check.ok ? "通过" : "未通过", true));
    ++r;
  }
  ws.col_width(1, 36);
  ws.col_width(2, 20);
  for (int row = 2; row <= ws.max_row(); ++row) {
    Style& a = ws.at(row, 1).style;
    a.wrap = true;
    a.valign = VAlign::center;
  }
  if (c.ccy.code != "CNY" || !c.ccy.note.empty()) {
    // The rate every amount and price of the workbook was converted at, and from where.
    std::string rate;
    if (c.ccy.code != "CNY") {
      if (!c.ccy.line_en.empty()) {
        rate = say(c.tr, c.ccy.line, c.ccy.line_en);
      } else {
        rate = "1 " + c.ccy.code + " = " + schema::group_fixed(1 / c.ccy.per_cny, 4) + " CNY";
        std::string src = c.ccy.source;
        // A built-in rate is a reference value: it has no date.
        if (!c.ccy.date.empty() && src != "built-in" && src != "user") src += (src.empty() ? "" : ", ") + c.ccy.date;
        if (!src.empty()) rate += " (" + src + ")";
      }
    }
    const int first = ws.max_row() + 1;
    if (!rate.empty()) {
      ws.set(first, 1, say(c.tr, "汇率（来源）", "Exchange rate (source)"));
      ws.set(first, 2, rate);
    }
    if (!c.ccy.note.empty()) {
      const int r2 = ws.max_row() + 1;
      ws.set(r2, 1, say(c.tr, "计价货币说明", "Currency note"));
      const auto cut = c.ccy.note.find(" · ");
      ws.set(r2, 2, cut == std::string::npos
                        ? c.ccy.note
                        : say(c.tr, c.ccy.note.substr(0, cut), c.ccy.note.substr(cut + std::string_view(" · ").size())));
    }
    for (int row = first; row <= ws.max_row(); ++row) {
      ws.at(row, 1).style.wrap = true;
      ws.at(row, 1).style.valign = VAlign::center;
      ws.at(row, 2).style.wrap = true;
      ws.at(row, 2).style.valign = VAlign::center;
    }
  }
  ws.print().repeat_rows = 1;
  fit_columns(ws, 60);
  finish(ws, std::nullopt, std::nullopt, NumFmt::upto4);
}

// ---------------------------------------------------------------- 资金来源与运用

// The words of the lines of the sources and uses, the page's own, by its text keys.
struct FundWords {
  std::string_view key, cn, en;
};
const std::vector<FundWords> FUND_WORDS = {
    {"suStation", "电站 EPC", "Station EPC"},
    {"suStorage", "储能 EPC", "Storage EPC"},
    {"suPredev", "前期开发费", "Pre-development costs"},
    {"suIdc", "建设期利息", "Interest during construction"},
    {"suFees", "建设管理费", "Owner's management fees"},
    {"suWc", "流动资金", "Working capital"},
    {"suOther", "无形及递延资产", "Intangible & deferred assets"},
    {"suEquity", "资本金", "Equity"},
    {"suSenior", "优先级贷款", "Senior debt"},
    {"suWcLoan", "流动资金借款", "Working-capital loan"},
};

// Where the money of the project goes and where it comes from, the lines the page's
// panel shows: the uses add up to the total investment, the sources to the same.
void sheet_sources_uses(Book& book, const Ctx& c) {
  Sheet& ws = book.new_sheet(sheet_name("资金来源与运用"));
  const double amount_width = 22;
  ws.set(1, 1, say(c.tr, "项目", "Item"));
  ws.set(1, 2, with_money_unit(c, say(c.tr, "金额", "Amount"), amount_width));
  ws.set(1, 3, say(c.tr, "占比", "Share"));
  style_header(ws, 3);
  const schema::SourcesUses funds = schema::sources_uses(c.m);
  int r = 2;
  auto block = [&](std::string_view title_cn, std::string_view title_en, const std::vector<schema::FundLine>& lines,
                   double total, std::string_view total_cn, std::string_view total_en) {
    ws.set(r, 1, say(c.tr, title_cn, title_en));
    ws.merge(r, 1, r, 3);
    for (int col = 1; col <= 3; ++col) {
      Style& s = ws.at(r, col).style;
      s.fill = palette::section_fill;
      section_font(s);
    }
    ++r;
    auto row = [&](const std::string& label, double amount, bool strong) {
      ws.set(r, 1, label);
      ws.set(r, 2, round_to(amount * c.scale, 2));
      ws.at(r, 2).style.num = NumFmt::fraction;
      ws.set(r, 3, total != 0 ? amount / total : 0.0);
      ws.at(r, 3).style.num = NumFmt::percent;
      if (strong)
        for (int col = 1; col <= 3; ++col) ws.at(r, col).style.bold = true;
      ++r;
    };
    for (const schema::FundLine& l : lines) {
      const auto w = std::find_if(FUND_WORDS.begin(), FUND_WORDS.end(), [&](const FundWords& f) { return f.key == l.key; });
      row(w == FUND_WORDS.end() ? std::string(l.key) : say(c.tr, w->cn, w->en), l.amount, false);
    }
    row(say(c.tr, total_cn, total_en), total, true);
  };
  block("资金运用", "Uses of funds", funds.uses, funds.total_uses, "资金运用合计", "Total uses");
  block("资金来源", "Sources of funds", funds.sources, funds.total_sources, "资金来源合计", "Total sources");
  ws.col_width(1, 40);
  ws.col_width(2, amount_width);
  ws.col_width(3, 12);
  for (int row = 2; row <= ws.max_row(); ++row) {
    ws.at(row, 1).style.wrap = true;
    ws.at(row, 1).style.valign = VAlign::center;
  }
  ws.print().repeat_rows = 1;
  fit_columns(ws, 60);
  finish(ws);
}

// ---------------------------------------------------------------- series tables

std::string money_head(const Ctx& c, std::string_view title, double width) {
  // Translation comes first because the unit is added to each rendered line in that line's
  // language.
  return with_money_unit(c, c.tr(title, true), width);
}

// Columns a sheet carries after its table's own. A chart series reads cells, so the
// lender's levels that the DSCR chart draws across its years are cells of the Debt
// Service sheet, in the years the covenant column judges; the page draws them
// from the form and its table has no such columns.
struct AddedColumns {
  std::string_view table;
  std::vector<schema::Column> cols;  // sources are the level's form key
};
const std::vector<AddedColumns> ADDED_COLUMNS = {
    {"还本付息表", {{"target_dscr", "目标 DSCR", 95, schema::ColumnKind::fixed4, schema::PLAIN},
                    {"lockup_dscr", "分红锁定 DSCR", 95, schema::ColumnKind::fixed4, schema::PLAIN},
                    {"default_dscr", "违约 DSCR", 95, schema::ColumnKind::fixed4, schema::PLAIN}}},
};

// What the Revenue sheet adds after its own columns when the run has an hourly profile:
// the energy the year's dispatch exported (the store's discharge with it), curtailed
// and stored.
const std::vector<schema::Column> HOURLY_REVENUE_COLUMNS = {
    {"e_exported", "调度上网电量(万kWh)", 120, schema::ColumnKind::fixed1, schema::PLAIN},
    {"e_curtailed", "弃电量(万kWh)", 100, schema::ColumnKind::fixed1, schema::PLAIN},
    {"e_stored", "储能充电量(万kWh)", 115, schema::ColumnKind::fixed1, schema::PLAIN},
};
constexpr std::string_view REVENUE_TABLE = "销售收入";

// Returns a reference in both cases, so a table without additions gets a static empty list that
// callers can keep hold of.
const std::vector<schema::Column>& added_columns(std::string_view table) {
  static const std::vector<schema::Column> none;
  for (const AddedColumns& a : ADDED_COLUMNS)
    if (a.table == table) return a.cols;
  return none;
}

// The native charts of the series sheets, each series a column of a table by its
// source; a series of another table is drawn only when that sheet is written too.
struct ChartLine {
  std::string_view table;  // "" for the chart's own table
  std::string_view source;
  std::string_view cn, en;
  std::uint32_t color = NO_COLOR;
  bool dashed = false;
};
struct ChartDef {
  std::string_view table;
  Chart::Kind kind;
  std::string_view cn, en;
  bool money;  // the value axis is in the workbook's money unit
  std::vector<ChartLine> lines;
  // What a value axis that is not money counts; a ratio's axis steps at round values
  // with their decimals (0.5, 1.0, 1.5) from zero.
  std::string_view y_cn = {}, y_en = {};
};
const std::vector<ChartDef> CHARTS = {
    {"全部投资现金流", Chart::Kind::line, "累计净现金流量", "Cumulative net cash flow", true,
     {{"", "cum_p", "全部投资", "Project"}, {"资本金现金流", "cum_e", "资本金", "Equity"}}},
    {"还本付息表", Chart::Kind::line, "逐年 DSCR", "DSCR by year", false,
     {{"", "dscr", "DSCR", "DSCR"},
      {"", "target_dscr", "目标 DSCR", "Target DSCR", palette::level_target},
      {"", "lockup_dscr", "分红锁定 DSCR", "Lock-up DSCR", palette::level_lockup, true},
      {"", "default_dscr", "违约 DSCR", "Default DSCR", palette::level_default, true}},
     "DSCR（倍）", "DSCR (×)"},
    {"还本付息表", Chart::Kind::column, "期末借款余额", "Debt balance at year end", true,
     {{"", "closing", "期末借款", "Closing debt"}}},
    {"销售收入", Chart::Kind::line, "营业收入与经营成本", "Revenue and operating cost", true,
     {{"", "revenue", "收入合计（不含税）", "Revenue (ex-VAT)"}, {"总成本表", "opex", "经营成本合计（含税）", "Operating cost (VAT incl.)"}}},
};

int column_of(std::string_view table, std::string_view source) {
  for (const auto& t : schema::TABLE_DEFS) {
    if (t.name != table) continue;
    std::vector<schema::Column> cols = t.cols;
    const auto& added = added_columns(table);
    cols.insert(cols.end(), added.begin(), added.end());
    for (std::size_t j = 0; j < cols.size(); ++j)
      if (cols[j].source == source) return static_cast<int>(j) + 1;
  }
  return 0;
}

// A bilingual text may come on two lines; chart titles and series names take it on one.
std::string one_line(std::string s) { return text::replace_all(s, "\n", " / "); }

void add_charts(Sheet& ws, const Ctx& c, const schema::TableDef& table_def,
                const std::set<std::string, std::less<>>& wanted) {
  int row = c.m.n + 3;  // below the table, one empty row between
  for (const ChartDef& def : CHARTS) {
    if (def.table != table_def.name) continue;
    Chart chart;
    chart.kind = def.kind;
    chart.title = one_line(say(c.tr, def.cn, def.en));
    chart.x_title = one_line(say(c.tr, "项目年", "Project year"));
    if (def.money) {
      chart.y_title = one_line(say(c.tr, c.unit_cn, c.unit_en));
      chart.y_num_format = "#,##0";  // whole amounts, grouped as the sheets' figures are
    }
    else if (!def.y_cn.empty()) chart.y_title = one_line(say(c.tr, def.y_cn, def.y_en));
    chart.first_row = 2;
    chart.last_row = c.m.n + 1;
    for (const ChartLine& line : def.lines) {
      const std::string_view table = line.table.empty() ? table_def.name : line.table;
      if (!wanted.contains(table)) continue;
      const int col = column_of(table, line.source);
      if (col == 0) continue;
      chart.series.push_back({one_line(say(c.tr, line.cn, line.en)), col,
                              line.table.empty() ? std::string() : sheet_name(line.table), line.color,
                              line.dashed});
    }
    if (chart.series.empty()) continue;
    if (!def.money) {
      // The figures drawn from this sheet's cells set the steps; other sheets' series
      // are money and never share a ratio's chart.
      double hi = 0;
      for (const ChartSeries& s : chart.series)
        for (int r = chart.first_row; r <= chart.last_row; ++r)
          if (const Cell* cell = ws.find(r, s.col); s.sheet.empty() && cell && cell->kind == Cell::Kind::number &&
                                                    std::isfinite(cell->number))
            hi = std::max(hi, cell->number);
      chart.y_scale = nice_axis(0, hi, 5);
    }
    chart.row = row;
    chart.col = 1;
    ws.add_chart(std::move(chart));
    row += 18;
  }
}

// A year number prints whole without grouping; a figure with its column's decimals.
NumFmt column_format(schema::ColumnKind kind) {
  switch (kind) {
    case schema::ColumnKind::whole:
    case schema::ColumnKind::op_year: return NumFmt::year;
    case schema::ColumnKind::fixed4: return NumFmt::four;
    default: return NumFmt::fraction;
  }
}

void sheet_series(Book& book, const Ctx& c, const schema::TableDef& table_def,
                  const schema::ExtraSeries& extra, const std::set<std::string, std::less<>>& wanted) {
  Sheet& ws = book.new_sheet(sheet_name(table_def.name));
  std::vector<schema::Column> cols = table_def.cols;
  if (table_def.name == REVENUE_TABLE && engine::has_profile(c.m.p))
    cols.insert(cols.end(), HOURLY_REVENUE_COLUMNS.begin(), HOURLY_REVENUE_COLUMNS.end());
  const int own = static_cast<int>(cols.size());
  const auto& added = added_columns(table_def.name);
  cols.insert(cols.end(), added.begin(), added.end());
  std::vector<std::vector<double>> levels;
  for (const auto& col : added) levels.push_back(schema::covenant_level(c.m, col.source));
  const int ncols = static_cast<int>(cols.size());
  for (int j = 0; j < ncols; ++j) {
    const auto& col = cols[j];
    const double width = std::max(9.0, col.width / 8.0);
    ws.set(1, j + 1, col.money ? money_head(c, col.title, width) : c.tr(col.title, true));
  }
  style_header(ws, ncols);
  for (int i = 0; i < c.m.n; ++i) {
    for (int j = 0; j < ncols; ++j) {
      const auto& col = cols[j];
      const auto year = static_cast<std::size_t>(i);
      const double v = j < own ? schema::resolve_value(c.m, extra, col.source, year) : levels[j - own][year];
      double out;
      if (col.kind == schema::ColumnKind::whole || col.kind == schema::ColumnKind::op_year) {
        out = std::isfinite(v) ? std::trunc(v) : v;
      } else {
        const int d = col.kind == schema::ColumnKind::fixed4 ? 4 : 2;
        out = col.money ? round_to(v * c.scale, d) : round_to(v, d);
      }
      ws.set(i + 2, j + 1, out);  // not finite: an empty cell
      // A level reads as entered: 1.00, 1.30, 1.275. Every other column prints all its
      // figures with one number of decimals, a zero as 0.00 beside 1,234.56.
      ws.at(i + 2, j + 1).style.num = j >= own ? NumFmt::upto4 : column_format(col.kind);
    }
  }
  ws.freeze(2, 3);
  for (int j = 0; j < ncols; ++j) ws.col_width(j + 1, std::max(9.0, cols[j].width / 8.0));
  fit_columns(ws, 24);
  ws.print().repeat_rows = 1;
  finish(ws, 1, 2);
  add_charts(ws, c, table_def, wanted);
}

// ---------------------------------------------------------------- special tables

void sheet_glossary(Sheet& ws, const Ctx& c) {
  ws.set(1, 1, c.tr("术语表 Glossary", true));
  title_font(ws.at(1, 1).style);
  int col = 1;
  for (std::string_view h : schema::GLOSSARY_COLS) {
    // The column of the model's own words for each term: outside a Chinese workbook
    // it holds those words translated, so "Chinese" would misname it.
    const bool own_terms = h == "中文" && (mode(c) == LangMode::en || c.tr.pair_active());
    ws.set(3, col, c.tr(own_terms ? "本模型用语" : h, true));
    Style& s = ws.at(3, col).style;
    s.fill = palette::header_fill;
    header_font(s);
    s.halign = HAlign::center;
    s.valign = VAlign::center;
    ++col;
  }
  int r = 4;
  for (const schema::GlossaryRow& row : schema::GLOSSARY) {
    int j = 1;
    for (std::string_view v : {row.term, row.full_name, row.chinese, row.note}) {
      ws.set(r, j, c.tr(v, true));
      Style& s = ws.at(r, j).style;
      s.valign = VAlign::top;
      s.wrap = true;
      ++j;
    }
    ++r;
  }
  const double widths[] = {16, 44, 20, 60};
  for (int j = 0; j < 4; ++j) ws.col_width(j + 1, widths[j]);
  ws.print().repeat_rows = 3;
  fit_columns(ws, 60);
  finish(ws, 3, 4);
}

void sheet_combo(Sheet& ws, const Ctx& c, const schema::ComboReport& pack) {
  int r = 1;
  for (const schema::TextTable& sec : pack.sections) {
    const int ncols = static_cast<int>(sec.cols.size());
    ws.set(r, 1, c.tr(sec.title, true));
    Style& t = ws.at(r, 1).style;
    title_font(t);
    t.fill = palette::wacc_title_fill;
    ws.merge(r, 1, r, std::max(4, ncols));
    r += 2;
    for (int j = 0; j < ncols; ++j) head_cell(ws, r, j + 1, c.tr(sec.cols[j], true));
    ++r;
    for (const schema::TextRow& row : sec.rows) {
      int j = 1;
      for (const std::string& cell : row.cells) ws.set(r, j++, c.tr(cell, true));
      ++r;
    }
    ws.set(r, 1, c.tr(sec.footer, true));
    Style& f = ws.at(r, 1).style;
    footer_font(f);
    // The formula and the sources read across the section, not down its first column.
    f.wrap = true;
    f.valign = VAlign::top;
    ws.merge(r, 1, r, std::max(4, ncols));
    r += 2;
  }
  const double widths[] = {6, 30, 14, 12, 16, 10, 16};
  for (int j = 0; j < 7; ++j) ws.col_width(j + 1, widths[j]);
  // Item names and sources run past those widths; a cut name is no use to a reader.
  fit_columns(ws, 70);
  finish(ws);
}

void sheet_decision(Sheet& ws, const Ctx& c, const schema::DecisionTemplate& d) {
  using schema::CellAlign;
  using Kind = schema::DecisionRowKind;
  int r = 1;
  for (const auto& block : d.blocks) {
    for (const schema::DecisionRow& row : block) {
      int col = 1;
      for (const schema::DecisionCell& cell : row.cells) {
        ws.set(r, col, c.tr(cell.t, true));
        if (cell.span > 1) ws.merge(r, col, r, col + cell.span - 1);
        Style& s = ws.at(r, col).style;
        if (cell.align != CellAlign::none)
          s.halign = cell.align == CellAlign::left    ? HAlign::left
                     : cell.align == CellAlign::right ? HAlign::right
                                                      : HAlign::center;
        s.valign = VAlign::center;
        s.wrap = true;
        if (cell.strong) title_font(s);
        if (row.kind == Kind::banner) {
          banner_font(s);
          s.fill = palette::banner_fill;
        } else if (row.kind == Kind::sect) {
          s.fill = palette::section_fill;
          section_font(s);
        } else if (row.kind == Kind::subhead || row.kind == Kind::balance || row.kind == Kind::subtotal) {
          s.fill = palette::section_fill;
        }
        col += std::max(cell.span, 1);
      }
      ++r;
    }
    ++r;
  }
  // The template is built with the units the language packs know; its amounts and
  // prices are in the workbook's money unit and currency, and its heads say so.
  for (auto& [rc, cell] : ws.cells())
    if (cell.kind == Cell::Kind::text) cell.text = name_money(c, cell.text);
  const double widths[] = {6, 30, 14, 12, 16, 10, 16, 20};
  for (int j = 0; j < 8; ++j) ws.col_width(j + 1, widths[j]);
  fit_columns(ws, 40);
  finish(ws);
}

void sheet_def(Sheet& ws, const Ctx& c, const schema::TextTable& t) {
  const int ncols = static_cast<int>(t.cols.size());
  for (int j = 0; j < ncols; ++j) ws.set(1, j + 1, c.tr(t.cols[j], true));
  style_header(ws, ncols);
  int r = 2;
  for (const schema::TextRow& row : t.rows) {
    int j = 1;
    for (const std::string& cell : row.cells) ws.set(r, j++, c.tr(cell, true));
    ++r;
  }
  ++r;
  ws.set(r, 1, c.tr(t.footer, true));
  footer_font(ws.at(r, 1).style);
  ws.freeze(2, 1);
  ws.print().repeat_rows = 1;
  const double widths[] = {30, 18, 10, 52};
  for (int j = 0; j < std::max(ncols, 4); ++j) ws.col_width(j + 1, j < 4 ? widths[j] : 14);
  fit_columns(ws, 60);
  finish(ws);
}

void write_special(Book& book, const Ctx& c, const schema::SpecialTable& table,
                   const schema::SpecialTables& special) {
  Sheet& ws = book.new_sheet(sheet_name(table.name));
  switch (table.id) {
    case schema::SpecialId::glossary: return sheet_glossary(ws, c);
    case schema::SpecialId::decision: return sheet_decision(ws, c, special.decision);
    case schema::SpecialId::lcoe:
      sheet_def(ws, c, special.lcoe);
      // Its price per kWh names the display currency, as its amounts do.
      if (c.ccy.code != "CNY")
        for (int r = 2; r <= ws.max_row(); ++r)
          if (ws.at(r, 3).kind == Cell::Kind::text) ws.at(r, 3).text = name_money(c, ws.at(r, 3).text);
      return;
    case schema::SpecialId::wacc: return sheet_combo(ws, c, special.wacc);
  }
}

std::string unknown_message(const std::vector<std::string>& names) {
  std::string msg = "未知表格：";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) msg += "、";
    msg += names[i];
  }
  return msg;
}

// Header and footer codes take "&" as their escape.
std::string print_text(std::string_view s, std::size_t max_points) {
  std::u32string u = text::decode(text::replace_all(s, "\n", " / "));
  // The cut is made on code points, so no character is split, and before the ampersands are
  // doubled: cutting afterwards could leave half of a "&&", which would be read as the start of a
  // code.
  if (u.size() > max_points) u.resize(max_points);
  return text::replace_all(text::encode(u), "&", "&&");
}

void print_setup(Book& book, const Ctx& c, std::size_t first_sheet, const std::vector<std::string>& titles) {
  std::string project;
  const std::string cn = c.params.text("project_name"), en = c.params.text("project_name_en");
  const LangMode md = mode(c);
  if (md == LangMode::zh_cn || md == LangMode::zh_tw) {
    project = md == LangMode::zh_tw ? to_tw(cn) : cn;
  } else if (!has_chinese(c)) {
    // The default Chinese name has its English; a name the user typed is theirs.
    const std::string default_cn = engine::DEFAULTS.text("project_name");
    project = !en.empty() ? en : cn == default_cn ? engine::DEFAULTS.text("project_name_en") : cn;
  } else {
    project = (en.empty() || en == cn) ? cn : cn + " / " + en;
  }
  const std::string page = say(c.tr, "第 &P 页，共 &N 页", "Page &P of &N");
  // Excel refuses a header or footer of more than 255 characters, codes included.
  const std::string footer = "&C" + text::replace_all(page, "\n", " / ");
  for (std::size_t i = first_sheet; i < book.sheets().size(); ++i) {
    PrintSetup& p = book.sheet(i).print();
    p.header = "&L" + print_text(project, 100) + "&R" + print_text(titles[i - first_sheet], 100);
    p.footer = footer;
  }
}

}  // namespace

// The base class is initialised before the member, so the message is built from the list before
// the list is moved into `names`.
UnknownTables::UnknownTables(std::vector<std::string> unknown)
    : std::invalid_argument(unknown_message(unknown)), names(std::move(unknown)) {}

void export_workbook(const std::filesystem::path& path, const ModelResult& m, const ParamSet& params,
                     const Json& live, LangMode mode,
                     const std::vector<std::string>& tables, const std::vector<std::string>& langs,
                     const std::filesystem::path& resource_dir, const WorkbookOptions& options) {
  std::set<std::string, std::less<>> wanted;
  if (tables.empty()) {
    wanted.insert(ALL_SHEETS.begin(), ALL_SHEETS.end());
  } else {
    wanted.insert(tables.begin(), tables.end());
  }
  std::vector<std::string> unknown;
  for (const auto& name : wanted)
    if (!is_sheet(name)) unknown.push_back(name);  // the set keeps them sorted
  if (!unknown.empty()) throw UnknownTables(std::move(unknown));

  const Tr tr(mode, langs, resource_dir);
  // The first language names the LCOE sheet's unit; the amount scale is the page's,
  // whatever the language.
  bool english_first = tr.mode() == LangMode::en;
  if (tr.pair_active()) english_first = !base::is_chinese(tr.codes().front());
  const schema::AmountScale& amount = schema::amount_scale_of(options.ccy.amount_scale);
  WorkbookCurrency ccy = options.ccy;
  if (!schema::CCY_MAP.contains(ccy.code) || !(ccy.per_cny > 0) || !std::isfinite(ccy.per_cny)) {
    ccy.code = "CNY";
    ccy.per_cny = 1.0;
  }
  if (ccy.code == "CNY") ccy.per_cny = 1.0;
  const std::string& wan = schema::CCY_MAP.at(ccy.code).cn;  // 万元, 万美元 ...
  const std::string word = text::starts_with(wan, "万") ? wan.substr(std::string_view("万").size()) : wan;
  const Ctx c{m, params, tr, amount, amount.per_wan * ccy.per_cny, ccy,
              std::string(amount.word) + word, schema::amount_unit_en(amount, ccy.code, "10k")};

  // The special payloads are built whatever the selection. The LCOE and WACC sheets
  // stay in CNY, as the page shows them.
  schema::SpecialUnits units;
  units.decision_money_scale = c.scale;
  if (amount.code == 2 && english_first) {
    units.decision_money_unit = "k";
  } else if (amount.code != 1) {
    units.decision_money_unit = c.unit_cn;
    units.decision_money_unit_en = c.unit_en;
  }
  units.decision_price_scale = ccy.per_cny;
  units.lcoe_money_scale = c.scale;
  units.lcoe_money_unit = english_first ? c.unit_en : c.unit_cn;
  units.lcoe_price_scale = ccy.per_cny;
  const schema::SpecialTables special = schema::build_special_tables(m, live, units);

  std::optional<schema::ExtraSeries> extra;
  Book book;
  std::vector<std::string> titles;
  for (std::string_view name : ALL_SHEETS) {
    if (!wanted.contains(name)) continue;
    titles.push_back(say(tr, name, sheet_name(name)));
    if (name == "参数") {
      sheet_params(book, c);
    } else if (name == "核心指标") {
      sheet_metrics(book, c);
    } else if (name == "资金来源与运用") {
      sheet_sources_uses(book, c);
    } else if (const schema::SpecialTable* sp = schema::find_special_table(name)) {
      write_special(book, c, *sp, special);
    } else {
      for (const auto& table_def : schema::TABLE_DEFS) {
        if (table_def.name != name) continue;
        if (!extra) extra = schema::build_extra(m);
        sheet_series(book, c, table_def, *extra, wanted);
      }
    }
  }
  // The hourly schedule behind the Revenue sheet's dispatch lines, beside it.
  if (wanted.contains(REVENUE_TABLE) && engine::has_profile(m.p)) {
    const DispatchMoney money{c.scale, ccy.per_cny, [&c](const std::string& label) { return name_money(c, label); }};
    sheet_dispatch(book.new_sheet(std::string(DISPATCH_SHEET)), engine::year_schedule(m, 1), tr, money);
    titles.push_back(say(tr, "逐时调度", "Dispatch"));
  }
  if (options.checks) {
    sheet_checks(book.new_sheet(std::string(CHECKS_SHEET)), m, tr);
    titles.push_back(say(tr, "校验", "Checks"));
  }
  if (options.risk) {
    sheet_risk(book.new_sheet(std::string(RISK_SHEET)), *options.risk, tr);
    titles.push_back(say(tr, "风险", "Risk"));
  }
  print_setup(book, c, 0, titles);
  book.save(path);
}

}  // namespace tarvo::xlsx
