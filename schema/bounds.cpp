// Bound refusals in the form's words.
#include "schema/bounds.hpp"

#include <cstdio>

#include "schema/dictionary.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {

namespace {

double form_scale(const engine::InputBound& b) { return param_kind(b.key) == FieldKind::pct ? 100.0 : 1.0; }

std::string g6(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

}  // namespace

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
  switch (b.kind) {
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
  }
  std::string out = "「" + label + "」" + zh + "：" + shown;
  if (!label_en.empty()) out += " · " + label_en + " " + english + ": " + shown;
  return out;
}

}  // namespace tarvo::schema
