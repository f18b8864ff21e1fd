// The pieces every what-if call shares: metrics, message texts, numeric fields and
// the runs on decoded form values.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <limits>

#include "schema/cards.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/units.hpp"
#include "shell/whatif_internal.hpp"

namespace tarvo::shell::whatif {

// Holds what the what-if calls have in common: the metric table, argument checks, bilingual texts
// and repeated model runs. decode_raw turns the raw form into a ParamSet, from which FormRuns
// prepares a base once and then computes variants from sets of changes. numeric_field vets a field
// before form_value reads it. Helpers that can fail on user input hand back a ready failure reply,
// and an empty optional from them means success.
const std::vector<Metric> METRICS = {
    {"project_irr", "全投资 IRR（税后）", "", 1},
    {"equity_irr", "资本金 IRR", "", 1},
    {"project_npv", "全投资 NPV", "万元", 0},
    {"equity_npv", "资本金 NPV", "万元", 0},
    {"min_dscr", "最小 DSCR", "×", 2},
    {"avg_dscr", "平均 DSCR", "×", 2},
    {"lcoe", "LCOE", "元/kWh", 4},
    {"project_payback", "全投资回收期", "年", 1},
};

// The pointer refers into the constant METRICS table and stays valid; null means an unknown key.
const Metric* find_metric(std::string_view key) {
  for (const auto& m : METRICS)
    if (m.key == key) return &m;
  return nullptr;
}

Lang lang_of(const Json& raw) {
  // A raw value that isn't an object counts as an empty language setting. Of the resulting codes
  // only the two Chinese ones select Chinese texts.
  const std::string code = primary_lang_code(raw.is_object() ? text_arg(raw, "ui_lang") : std::string());
  return code == "zh" || code == "zh-TW" ? Lang::zh : Lang::en;
}

std::string pick(Lang lang, std::string_view zh, std::string_view en) {
  return std::string(lang == Lang::zh ? zh : en);
}

std::string in_lang(Lang lang, std::string_view zh) {
  if (lang == Lang::zh) return std::string(zh);
  const std::string& e = schema::en(zh);
  // Falls back to the Chinese text, so a missing translation never leaves a blank label.
  return e.empty() ? std::string(zh) : e;
}

namespace {

std::string english_unit(std::string_view zh) {
  if (zh.empty()) return "";
  // The form's own English units take precedence over the general dictionary.
  if (auto u = unit_en_fallback(zh); !u.empty()) return std::string(u);
  const std::string& e = schema::en(zh);
  return e.empty() ? std::string(zh) : e;
}

}  // namespace

std::string metric_text(const Metric& m, double v, Lang lang) {
  if (!std::isfinite(v)) return std::string(schema::DASH);
  // An empty unit marks a ratio: 0.085 with one decimal reads 8.5 %.
  if (m.unit.empty()) return schema::fmt_num(v * 100, m.decimals) + " %";
  const std::string unit = lang == Lang::zh ? std::string(m.unit) : english_unit(m.unit);
  return schema::fmt_num(v, m.decimals) + (m.unit == "×" ? "" : " " + unit);
}

std::string field_label(std::string_view key, Lang lang) {
  const std::string label = schema::param_label(key);
  return in_lang(lang, label);
}

std::string field_unit(std::string_view key, Lang lang) {
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (f.key == key) return lang == Lang::zh ? f.unit : english_unit(f.unit);
  return "";
}

std::string form_number_text(double x, double span) {
  // Enough decimals that the two ends of a range read differently: two below the
  // leading digit of the range's size, none for a range of thousands.
  // Clamped as a double: a range of NaN or infinite size must not reach the cast.
  const double size = std::max(std::abs(span), 1e-12);
  // A span of 0.05 has its leading digit at 10^-2, which gives 4 decimals; 5000 gives -1, clamped
  // to 0. A zero span was raised to 1e-12 and ends at the cap of 10.
  double wanted = 2.0 - std::floor(std::log10(size));
  if (!std::isfinite(wanted)) wanted = 0.0;
  const int decimals = static_cast<int>(std::clamp(wanted, 0.0, 10.0));
  return schema::plain_fixed(x, decimals);
}

Json failure(std::string error, std::optional<std::string> field) {
  Json out = reserved_object(3);
  out["ok"] = false;
  out["error"] = std::move(error);
  if (field) out["field"] = std::move(*field);
  else out["field"] = nullptr;
  return out;
}

// On failure `out` is left untouched, and the reply's `field` carries `arg`, the name of the
// argument at fault, not the key it held.
std::optional<Json> numeric_field(std::string_view key, std::string_view arg, Lang lang, NumericField& out) {
  if (key.empty() || !schema::KNOWN_KEYS.contains(key))
    return failure(pick(lang, "未知字段：", "Unknown field: ") + std::string(key), std::string(arg));
  const schema::FieldKind kind = schema::param_kind(key);
  if (!schema::is_numeric(kind))
    return failure(pick(lang, "「", "\"") + field_label(key, lang) +
                       pick(lang, "」不是数值字段", "\" is not a numeric field"),
                   std::string(arg));
  out.key = std::string(key);
  out.percent = kind == schema::FieldKind::pct;
  out.whole = kind == schema::FieldKind::whole;
  return std::nullopt;
}

namespace {

// The same value, to the bit: a -0.0 left out in favour of a default 0.0 would be
// a different run.
bool same_value(const engine::Value& a, const engine::Value& b) {
  // The types are compared first because std::get<double> throws when `b` holds another type.
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
  return a == b;
}

}  // namespace

// prepared_ keeps only values that differ from the defaults after the market step, plus keys
// without a default. This depends on the engine reading a missing key as its default.
FormRuns::FormRuns(Api& api, engine::ParamSet decoded) : base_(std::move(decoded)), live_(ApiAccess::live(api)) {
  engine::ParamSet injected = base_;
  inject_market(injected, *live_);
  for (const auto& [k, v] : injected) {
    const engine::Value* d = engine::DEFAULTS.find(k);
    if (!d || !same_value(*d, v)) prepared_.set(k, v);
  }
  // What the step writes depends only on what it reads: inject into those alone.
  engine::ParamSet reads;
  // market_keys_ collects both the step's inputs and whatever it leaves in `reads`. Duplicates do
  // no harm, since the list is only searched.
  for (auto k : MARKET_READS) {
    market_keys_.emplace_back(k);
    if (const engine::Value* v = base_.find(k)) reads.set(k, *v);
  }
  inject_market(reads, *live_);
  for (const auto& [k, v] : reads) market_keys_.push_back(k);
}

double FormRuns::form_value(const NumericField& field) const {
  // Reads the form as decoded, before market injection, then the default, then 0.
  std::optional<double> v = param_number(base_, field.key);
  if (!v) v = param_number(engine::DEFAULTS, field.key);
  return field.to_form(v.value_or(0.0));
}

engine::ModelResult FormRuns::run(const engine::ParamSet& changes) const {
  // Relaxed order is enough for a plain counter: concurrent increments aren't lost, and no other
  // data depends on it.
  runs_.fetch_add(1, std::memory_order_relaxed);
  const bool market = std::any_of(changes.begin(), changes.end(), [&](const auto& c) {
    return std::find(market_keys_.begin(), market_keys_.end(), c.first) != market_keys_.end();
  });
  // A change to a market key may alter what the step writes or be overwritten by it, so the run
  // starts again from base_ and repeats the step with the changes in place. Other changes reuse
  // prepared_, where the step's results already are.
  if (market) {
    engine::ParamSet params = base_;
    for (const auto& [k, v] : changes) params.set(k, v);
    return compute_with_market(params, *live_);
  }
  engine::ParamSet params = prepared_;
  for (const auto& [k, v] : changes) params.set(k, v);
  return engine::compute(params);
}

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// Returns a reference into `args` or to the static empty object, so `args` must outlive it. A null
// counts as absent; a value of another type is passed on unchecked.
const Json& form_arg(const Json& args, std::string_view key) {
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? empty_object() : *it;
}

std::optional<Json> decode_raw(const Json& raw, engine::ParamSet& out) {
  try {
    out = decode_form(raw);
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  return std::nullopt;
}

// Absent or null gives no value and leaves `bad` alone; an unusable value sets it. It is never
// cleared here, so one flag can serve several calls.
std::optional<double> number_arg(const Json& args, std::string_view key, bool& bad) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  // Starting from NaN lets the single check at the end catch wrong types, blank texts and failed
  // parses, as well as "inf" and "nan", which from_chars accepts.
  double v = std::numeric_limits<double>::quiet_NaN();
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    const std::string_view s = schema::strip_space(it->get_ref<const std::string&>());
    if (!s.empty()) {
      // from_chars, not strtod: the window's locale may write decimals with a comma.
      const char* first = s.data() + (s.front() == '+' ? 1 : 0);
      double d = 0.0;
      const auto [end, ec] = std::from_chars(first, s.data() + s.size(), d);
      // The number must use up the whole text, so "12%" and "1,5" are rejected instead of being
      // read as 12 and 1.
      if (ec == std::errc() && end == s.data() + s.size()) v = d;
    }
  }
  if (!std::isfinite(v)) {
    bad = true;
    return std::nullopt;
  }
  return v;
}

}  // namespace tarvo::shell::whatif
