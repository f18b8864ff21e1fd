// Bound refusals in the form's words.
#include "schema/bounds.hpp"

#include <cstdio>

#include "schema/dictionary.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {

namespace {

// Factor from engine units to form units: a percentage is held as a fraction, so 0.05 becomes 5,
// while other kinds pass unchanged.
double form_scale(const engine::InputBound& b) { return param_kind(b.key) == FieldKind::pct ? 100.0 : 1.0; }

// Six significant digits without trailing zeros: 0.250 prints as 0.25, and 1234567 as 1.23457e+06.
std::string g6(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// Scans the form's groups for the key and returns the unit of the first match. An empty result
// makes the callers leave the unit out of the sentence.
std::string field_unit(std::string_view key) {
  for (const auto& g : GROUPS)
    for (const auto& f : g.fields)
      if (f.key == key) return f.unit;
  return "";
}

// A unit without an English entry, such as a symbol, is shown as it stands.
std::string unit_en(const std::string& unit) {
  const std::string& e = en(unit);
  return e.empty() ? unit : e;
}

}  // namespace

bool exceeds_other(const engine::InputBound& b, double value) { return !b.at_most.empty() && b.admits(value); }

// An infinite limit stays infinite after scaling, and the open flags do not depend on the unit.
FormBound form_bound(const engine::InputBound& b) {
  const double f = form_scale(b);
  return {b.lo * f, b.hi * f, b.lo_open, b.hi_open};
}

std::string bound_message(const engine::InputBound& b, double value) {
  const std::string label = param_label(b.key);
  const std::string& label_en = en(label);
  const FormBound fb = form_bound(b);
  const std::string shown = g6(value * form_scale(b)), lo = g6(fb.min), hi = g6(fb.max);
  std::string zh, english;
  // Tested before the kind: here the value lies within its own range, so the range wording below
  // would state a rule that the value meets.
  if (exceeds_other(b, value)) {
    const std::string other = param_label(b.at_most);
    const std::string& other_en = en(other);
    zh = "不能超过「" + other + "」";
    english = "must not exceed " + (other_en.empty() ? other : other_en);
  } else switch (b.kind) {
    case engine::BoundKind::share:
      zh = "必须在 " + lo + " 到 " + hi + "% 之间";
      english = "must be between " + lo + " and " + hi + "%";
      break;
    case engine::BoundKind::hours_per_year:
      zh = "必须在 " + lo + " 到 " + hi + " 小时之间";
      english = "must be between " + lo + " and " + hi + " h";
      break;
    case engine::BoundKind::days_per_year:
      zh = "必须在 " + lo + " 到 " + hi + " 天之间";
      english = "must be between " + lo + " and " + hi + " days";
      break;
    case engine::BoundKind::positive:
      // A positive bound can be broken at either end. Above the maximum the message gives that
      // limit; otherwise it asks for more than 0. Both sides of the comparison are in form units.
      if (value * form_scale(b) > fb.max) {
        const std::string unit = field_unit(b.key);
        zh = "不能超过 " + hi + (unit.empty() ? "" : " " + unit);
        english = "must be at most " + hi + (unit.empty() ? "" : " " + unit_en(unit));
        break;
      }
      zh = "必须大于 0";
      english = "must be greater than 0";
      break;
    case engine::BoundKind::non_negative:
      zh = "不能为负数";
      english = "must not be negative";
      break;
    case engine::BoundKind::whole_years:
      zh = "必须是 " + lo + " 到 " + hi + " 之间的整数年";
      english = "must be a whole number of years from " + lo + " to " + hi;
      break;
    case engine::BoundKind::cover_ratio:
      zh = "必须在 " + lo + " 到 " + hi + " 倍之间";
      english = "must be between " + lo + " and " + hi + "×";
      break;
    case engine::BoundKind::rate:
      zh = "必须在 " + lo + " 到 " + hi + "% 之间";
      english = "must be between " + lo + " and " + hi + "%";
      break;
    case engine::BoundKind::range: {
      const std::string unit = field_unit(b.key);
      // A count of months reads "24 个月" and "24 months", not as a unit sign.
      const bool months = unit == "月";
      // The separating space belongs to the suffix, so a field without a unit leaves no stray gap
      // after the upper limit.
      const std::string u = months ? " 个月" : unit.empty() ? "" : " " + unit;
      const std::string ue = months ? " months" : unit.empty() ? "" : " " + unit_en(unit);
      zh = "必须在 " + lo + " 到 " + hi + u + " 之间";
      english = "must be between " + lo + " and " + hi + ue;
      break;
    }
  }
  // The Chinese half is always written. The English half is added only when the label has a
  // translation, since without one the sentence would have no subject. Both halves end with the
  // refused value in form units.
  std::string out = "「" + label + "」" + zh + "：" + shown;
  if (!label_en.empty()) out += " · " + label_en + " " + english + ": " + shown;
  return out;
}

}  // namespace tarvo::schema
