// Decoding the hourly inputs (see hourly_inputs.hpp).
#include "schema/hourly_inputs.hpp"

#include <charconv>
#include <cmath>

#include "engine/hourly.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {

// Turns the hourly settings of the form values into entries of an engine ParamSet, guided by a
// table that gives each key its label, kind and unit. coerce_hourly takes a JSON value and hands
// strings to coerce_hourly_text, which hands a JSON list written as text back to it, so lists meet
// the same checks by either route. Series are stored in the engine's text encoding, the other
// settings as doubles. finish_hourly reads the stored profile, so it must run after the profile
// has been coerced.
const std::vector<HourlyField> HOURLY_FIELDS{
    {"profile", "逐时发电曲线", HourlyFieldKind::series, "kWh/kWp"},
    {"prices", "逐时电价", HourlyFieldKind::series, "元/kWh"},
    {"tod", "分时电价系数", HourlyFieldKind::series, ""},
    {"grid_limit_mw", "并网容量上限", HourlyFieldKind::number, "MW"},
    {"storage_rte", "储能往返效率", HourlyFieldKind::pct, "%"},
    {"storage_max_cycles", "储能每日最大循环次数", HourlyFieldKind::number, "次/天"},
    {"storage_grid_charge", "储能可从电网充电", HourlyFieldKind::yes_no, ""},
};

// The pointer refers into HOURLY_FIELDS, so the caller does not own it; an unknown key gives
// nullptr.
const HourlyField* find_hourly_field(std::string_view key) {
  for (const HourlyField& f : HOURLY_FIELDS)
    if (f.key == key) return &f;
  return nullptr;
}

namespace {

engine::HourlyKind series_kind(const HourlyField& f) {
  engine::HourlyKind kind{};
  engine::kind_from_key(f.key, kind);
  return kind;
}

[[noreturn]] void bad_number(const HourlyField& f, std::string_view s) {
  throw NumberError("「" + f.label + "」不是有效数字：" + std::string(s), f.key);
}
[[noreturn]] void bad_value(const HourlyField& f, std::string_view s) {
  throw ValueError("「" + f.label + "」取值无效：" + std::string(s), f.key);
}

// A plain decimal number; a percentage shifted two places in its text, so that "88"
// is the double nearest 0.88.
double number_of(const HourlyField& f, std::string_view s, bool percent) {
  std::string text(s);
  // from_chars takes no leading plus sign, so "+5" is cut to "5" first.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  // Keeps out "inf" and "nan", which from_chars would accept, as well as inner spaces.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      bad_number(f, s);
  if (percent) text += "e-2";
  // Without an exponent of its own the text has its first "e" exactly three from the end, as in
  // "88e-2". "1.2e1" has become "1.2e1e-2", with the first "e" at 3 and not at 5.
  if (percent && text.find_first_of("eE") != text.size() - 3) {
    // An exponent of its own: shift it instead.
    const std::size_t e = text.find_first_of("eE");
    long exp = 0;
    // Reads only what lies between the two exponents, past a plus sign. "1.2e+1" gives 1 and is
    // rebuilt as "1.2e-1", so 12 percent becomes 0.12.
    auto [p, ec] = std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size() - 3, exp);
    if (ec != std::errc{} || p != text.data() + text.size() - 3) bad_number(f, s);
    text = text.substr(0, e) + "e" + std::to_string(exp - 2);
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up, so "1.5.2" is refused and not read as 1.5.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) bad_number(f, s);
  return v;
}

void set_series(engine::ParamSet& out, const HourlyField& f, engine::HourlySeries s) {
  out.set(f.key, engine::encode_series(s));
}

}  // namespace

// A null returns before anything is written, so a value already in `out` stays. A bare number is
// refused for a series, and a boolean for anything but a yes/no field.
void coerce_hourly(engine::ParamSet& out, const HourlyField& field, const nlohmann::ordered_json& value) {
  if (value.is_null()) return;
  if (field.kind == HourlyFieldKind::series && value.is_array()) {
    std::vector<double> values;
    values.reserve(value.size());
    for (const auto& v : value) {
      // A time-of-day table may come as its 12 rows.
      if (v.is_array() && field.key == "tod") {
        // Rows are appended hour by hour, so 12 rows become 288 flat values. Only the width of a
        // row is checked here, not the number of rows.
        if (v.size() != 24) bad_value(field, "每行应为 24 个小时的系数");
        for (const auto& x : v) {
          if (!x.is_number()) bad_value(field, x.dump());
          values.push_back(x.get<double>());
        }
        continue;
      }
      // The position in the message counts from 1: with two values already taken, the bad one is
      // reported as the third.
      if (!v.is_number()) bad_value(field, "第 " + std::to_string(values.size() + 1) + " 个值不是数字：" + v.dump());
      values.push_back(v.get<double>());
    }
    return set_series(out, field, engine::hourly_from_values(std::move(values), series_kind(field)));
  }
  if (value.is_string()) return coerce_hourly_text(out, field, value.get_ref<const std::string&>());
  if (value.is_number() && field.kind != HourlyFieldKind::series) {
    // The number goes through the same word list as a text, so 1 and 0 are accepted and 2 is
    // refused.
    if (field.kind == HourlyFieldKind::yes_no) return coerce_hourly_text(out, field, value.dump());
    const double v = value.get<double>();
    // The percentage goes back to text so that number_of can shift its decimal exponent; dividing
    // the double by 100 could round differently.
    out.set(field.key, field.kind == HourlyFieldKind::pct ? number_of(field, value.dump(), true) : v);
    return;
  }
  if (value.is_boolean() && field.kind == HourlyFieldKind::yes_no) {
    out.set(field.key, value.get<bool>() ? 1.0 : 0.0);
    return;
  }
  bad_value(field, value.dump());
}

void coerce_hourly_text(engine::ParamSet& out, const HourlyField& field, std::string_view text) {
  const std::string_view s = strip_space(text);
  if (s.empty()) return;
  switch (field.kind) {
    case HourlyFieldKind::series: {
      if (s.front() == '[') {
        // The false argument turns parse exceptions off: broken JSON comes back as a discarded
        // value and is refused with the field's label.
        const auto parsed = nlohmann::ordered_json::parse(s, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) bad_value(field, "列表不是有效的 JSON 数组");
        // `parsed` is known to be an array here, so this call takes the list branch and the two
        // functions cannot call each other endlessly.
        return coerce_hourly(out, field, parsed);
      }
      return set_series(out, field, *engine::decode_series(text, series_kind(field)));
    }
    case HourlyFieldKind::number: out.set(field.key, number_of(field, s, false)); return;
    case HourlyFieldKind::pct: out.set(field.key, number_of(field, s, true)); return;
    case HourlyFieldKind::yes_no:
      // The match is exact and case-sensitive: "yes" is accepted, "Yes" is refused.
      for (std::string_view yes : {"是", "1", "yes", "true"})
        if (s == yes) return out.set(field.key, 1.0);
      for (std::string_view no : {"否", "0", "no", "false"})
        if (s == no) return out.set(field.key, 0.0);
      bad_value(field, s);
  }
}

// Overwrites any actual_gen_hours already set. Without a profile text, or with an empty one, the
// form's own hours stay.
void finish_hourly(engine::ParamSet& out) {
  const engine::Value* v = out.find("profile");
  const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
  if (!text || text->empty()) return;
  out.set("actual_gen_hours", engine::decode_series(*text, engine::HourlyKind::profile)->year_sum(0));
}

}  // namespace tarvo::schema
