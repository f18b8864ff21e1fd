// Lookups on the form tables and the two-way translation form text <-> engine value.
#include "schema/params.hpp"
#include "schema/hourly_inputs.hpp"

#include "engine/keys.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <unordered_map>

namespace tarvo::schema {

std::vector<std::string> ChoiceList::labels() const {
  std::vector<std::string> v;
  v.reserve(options.size());
  for (const auto& o : options) v.push_back(o.label);
  return v;
}

const engine::Value* ChoiceList::code(std::string_view label) const {
  for (const auto& o : options)
    if (o.label == label) return &o.code;
  return nullptr;
}

const ChoiceList* ChoiceTable::find(std::string_view key) const {
  for (const auto& [k, list] : entries_)
    if (k == key) return &list;
  return nullptr;
}

const ChoiceList& ChoiceTable::at(std::string_view key) const {
  if (const auto* l = find(key)) return *l;
  throw std::out_of_range("no choice list for " + std::string(key));
}

namespace {

// Python's repr of a float: shortest round-trip digits, always visibly a float.
std::string float_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string text_form(const engine::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return std::string(strip_space(*s));
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return float_text(std::get<double>(v));
}

// %.6g: 6 significant digits, trailing zeros dropped, exponent form below 1e-4 and from 1e6.
std::string g6(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// Decoding asks this for every field of every form: an index, not a walk of 135 fields.
const Field* find_field(std::string_view key) {
  static const std::unordered_map<std::string_view, const Field*> index = [] {
    std::unordered_map<std::string_view, const Field*> m;
    for (const auto& g : GROUPS)
      for (const auto& f : g.fields) m.emplace(f.key, &f);  // the first field of a key wins
    return m;
  }();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// Optional sign, digits with at most one decimal point (at least one digit), and
// an optional exponent. No grouping separators, no "inf"/"nan", no hex.
bool number_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Decimal exponent of the leading significant digit; tells overflow from underflow.
long magnitude(std::string_view s) {
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  long lead = 0;
  bool seen = false, point = false;
  long int_digits = 0, zeros_after_point = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = true;
      continue;
    }
    if (!seen && s[i] == '0') {
      if (point) ++zeros_after_point;
      continue;
    }
    if (!seen) {
      seen = true;
      if (point) lead = -(zeros_after_point + 1);
    }
    if (!point) ++int_digits;
  }
  if (!seen) return 0;
  if (int_digits > 0) lead = int_digits - 1;
  long exp = 0;
  if (i < s.size()) {
    ++i;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    for (; i < s.size(); ++i) exp = std::min(exp * 10 + (s[i] - '0'), 100000L);
    if (neg) exp = -exp;
  }
  return lead + exp;
}

[[noreturn]] void bad_number(std::string_view key, std::string_view s) {
  throw NumberError("「" + param_label(key) + "」不是有效数字：" + std::string(s), std::string(key));
}

[[noreturn]] void bad_value(std::string_view key, std::string_view s) {
  throw ValueError("「" + param_label(key) + "」取值无效：" + std::string(s), std::string(key));
}

[[noreturn]] void not_whole(std::string_view key, std::string_view s) {
  throw ValueError("「" + param_label(key) + "」必须是整数：" + std::string(s), std::string(key));
}

double parse_number(std::string_view key, std::string_view s) {
  if (!number_syntax(s)) bad_number(key, s);
  const bool neg = s[0] == '-';
  std::string_view body = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  double x = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), x);
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude(s) > 0) bad_number(key, s);  // beyond the largest double
    x = 0;                                     // below the smallest: zero, as a calculator would
  } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size() || std::isinf(x)) {
    bad_number(key, s);
  }
  return neg ? -x : x;
}

// A percentage text read as the decimal number it names, shifted two places: "2.9"
// becomes the double nearest 0.029, the same value as a default written 0.029.
// Dividing the parsed 2.9 by 100 could land one unit in the last place away.
double parse_percent(std::string_view key, std::string_view s) {
  if (!number_syntax(s)) bad_number(key, s);
  const std::size_t e = s.find_first_of("eE");
  long exp = 0;
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    for (; i < s.size(); ++i) exp = std::min(exp * 10 + (s[i] - '0'), 100000L);
    if (neg) exp = -exp;
  }
  const std::string shifted = std::string(s.substr(0, e)) + "e" + std::to_string(exp - 2);
  try {
    return parse_number(key, shifted);
  } catch (const NumberError&) {
    bad_number(key, s);  // name the text as the user wrote it
  }
}

std::string json_text(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_float()) return float_text(v.get<double>());
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void coerce_one(engine::ParamSet& out, const std::string& key, std::string_view text) {
  if (const HourlyField* hourly = find_hourly_field(key)) return coerce_hourly_text(out, *hourly, text);
  if (!KNOWN_KEYS.contains(key)) return;
  const FieldKind kind = param_kind(key);
  const std::string_view s = strip_space(text);
  if (s.empty() && kind != FieldKind::text && kind != FieldKind::choice) {
    // An emptied figure would silently run as its default beside a blank field.
    if (!may_be_empty(key)) throw ValueError("「" + param_label(key) + "」不能为空", key);
    return;
  }

  if (key == "wacc_country" || key == "wacc_sector") {
    out.set(key, std::string(s));
  } else if (key == "wacc_ccy") {
    static const std::vector<std::pair<std::string_view, std::string_view>> accepted{
        {"CNY", "CNY"},        {"USD", "USD"},      {"LOCAL", "LOCAL"},
        {"人民币 RMB", "CNY"}, {"美元 USD", "USD"}, {"本国货币 Local", "LOCAL"},
    };
    for (const auto& [form, code] : accepted)
      if (s == form) return out.set(key, std::string(code));
    bad_value(key, s);
  } else if (key == "rd_method") {
    static const std::vector<std::pair<std::string_view, std::int64_t>> accepted{
        {"1", 1}, {"0", 0}, {"是", 1}, {"否", 0}, {"是（合成评级法）", 1}, {"否（投资人指定）", 0},
    };
    for (const auto& [form, code] : accepted)
      if (s == form) return out.set(key, code);
    bad_value(key, s);
  } else if (kind == FieldKind::choice) {
    const ChoiceList* list = CHOICES.find(key);
    const engine::Value* code = list ? list->code(s) : nullptr;
    // A preset outside the form's three choices (the offshore wind case) names itself in
    // `scenario`; the engine never reads it, so the form that preset produced must still run.
    if (!code && key == "scenario") {
      for (const auto& [name, overrides] : engine::SCENARIOS)
        if (name == s) return out.set(key, std::string(s));
    }
    if (!code) bad_value(key, s);
    out.set(key, *code);
  } else if (kind == FieldKind::whole) {
    const double read = parse_number(key, s);
    // 25.5 years is no whole number: truncating it would run a period nobody typed.
    if (std::isfinite(read) && read != std::trunc(read)) not_whole(key, s);
    const double x = std::trunc(read);
    // Outside the range of a 64-bit integer the text names no whole number we can hold.
    if (!(x >= -9.2e18 && x <= 9.2e18)) bad_number(key, s);
    out.set(key, static_cast<std::int64_t>(x));
  } else if (kind == FieldKind::pct) {
    out.set(key, parse_percent(key, s));
  } else if (kind == FieldKind::text) {
    out.set(key, std::string(s));
  } else {
    out.set(key, parse_number(key, s));
  }
}

}  // namespace

std::string_view kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::choice: return "choice";
    case FieldKind::text: return "text";
    case FieldKind::pct: return "pct";
    case FieldKind::number: return "float";
    case FieldKind::whole: return "int";
  }
  return "";
}

bool may_be_empty(std::string_view key) {
  // The fields whose hint says what empty means; every other figure must be given.
  // storage_elec_price: the guaranteed tariff; fx_rate: the rate table's; grid_limit_mw:
  // the AC capacity.
  static constexpr std::string_view EMPTY_MEANS_DEFAULT[] = {"storage_elec_price", "fx_rate", "grid_limit_mw"};
  return std::find(std::begin(EMPTY_MEANS_DEFAULT), std::end(EMPTY_MEANS_DEFAULT), key) != std::end(EMPTY_MEANS_DEFAULT);
}

FieldKind param_kind(std::string_view key) {
  if (const Field* f = find_field(key)) return f->kind;
  return FieldKind::number;
}

std::string param_label(std::string_view key) {
  if (const Field* f = find_field(key)) return f->label;
  return std::string(key);
}

std::string display_value(std::string_view key, const engine::Value& val) {
  const FieldKind kind = param_kind(key);
  for (const auto& k : WACC_SELECT_KEYS)
    if (k == key) return text_form(val);
  const auto* x = std::get_if<double>(&val);
  if (kind == FieldKind::choice) {
    const ChoiceList* list = CHOICES.find(key);
    if (!list || list->options.empty()) return text_form(val);
    const std::string want = text_form(val);
    for (const auto& o : list->options)
      if (text_form(o.code) == want) return o.label;
    return list->options.front().label;
  }
  if (kind == FieldKind::pct) {
    if (x) return g6(*x * 100);
    if (const auto* i = std::get_if<std::int64_t>(&val)) return g6(static_cast<double>(*i) * 100);
    return text_form(val);
  }
  if (kind == FieldKind::text) return text_form(val);
  if (x) return g6(*x);
  return text_form(val);
}

void check_known_keys(const nlohmann::ordered_json& raw) {
  if (!raw.is_object()) return;
  for (const auto& [key, value] : raw.items())
    if (!KNOWN_KEYS.contains(key) && !find_hourly_field(key))
      throw UnknownField("未知参数：" + key + " · Unknown field: " + key, key);
}

void check_engine_values(const engine::ParamSet& values) {
  for (const auto& [key, value] : values) {
    if (engine::known_key(key) < 0 && !engine::DEFAULTS.contains(key))
      throw UnknownField("未知参数：" + key + " · Unknown field: " + key, key);
    const FieldKind kind = param_kind(key);
    const auto* d = std::get_if<double>(&value);
    if (kind == FieldKind::whole && d && *d != std::trunc(*d)) not_whole(key, text_form(value));
    if (kind != FieldKind::choice) continue;
    const ChoiceList* list = CHOICES.find(key);
    if (!list || key == "scenario") continue;
    const auto same = [&](const engine::Value& code) {
      if (std::holds_alternative<std::string>(code) || std::holds_alternative<std::string>(value)) return code == value;
      const auto number = [](const engine::Value& v) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        return std::get<double>(v);
      };
      return number(code) == number(value);
    };
    if (std::none_of(list->options.begin(), list->options.end(), [&](const ChoiceOption& o) { return same(o.code); }))
      bad_value(key, text_form(value));
  }
}

engine::ParamSet coerce_params(const nlohmann::ordered_json& raw) {
  engine::ParamSet out;
  if (raw.is_null()) return out;
  if (!raw.is_object()) throw std::invalid_argument("form values must be a map from key to text");
  for (const auto& [key, value] : raw.items()) {
    if (const HourlyField* hourly = find_hourly_field(key))
      coerce_hourly(out, *hourly, value);
    else
      coerce_one(out, key, json_text(value));
  }
  finish_hourly(out);
  return out;
}

engine::ParamSet coerce_params(const std::vector<std::pair<std::string, std::string>>& raw) {
  engine::ParamSet out;
  for (const auto& [key, value] : raw) coerce_one(out, key, value);
  finish_hourly(out);
  return out;
}

}  // namespace tarvo::schema
