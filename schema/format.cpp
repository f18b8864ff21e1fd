#include "schema/format.hpp"

#include "base/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvo::schema {

namespace {

std::string non_finite(double x) {
  if (std::isnan(x)) return "nan";
  return x < 0 ? "-inf" : "inf";
}

bool usable(std::optional<double> x) { return x && std::isfinite(*x); }

// s with "," between groups of three integer digits, built in one step (a table
// cell's text fits the string's own buffer, so most cells allocate nothing here).
std::string grouped(std::string_view s) {
  std::size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string_view::npos) end = s.size();
  const std::size_t digits = end - start;
  const std::size_t commas = digits > 0 ? (digits - 1) / 3 : 0;
  std::string out(s.size() + commas, '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < start; ++i) *o++ = s[i];
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) *o++ = ',';
    *o++ = s[start + i];
  }
  for (std::size_t i = end; i < s.size(); ++i) *o++ = s[i];
  return out;
}

}  // namespace

std::string group_fixed(double x, int nd) {
  if (!std::isfinite(x)) return non_finite(x);
  if (nd < 0) nd = 0;
  char buf[512];
  if (std::size_t len = base::fixed_into(buf, sizeof buf, x, nd)) return grouped(std::string_view(buf, len));
  return grouped(base::fixed_text(x, nd));
}

std::string plain_fixed(double x, int nd) {
  if (!std::isfinite(x)) return non_finite(x);
  return base::fixed_text(x, nd);
}

std::string general(double x, int sig) {
  if (!std::isfinite(x)) return non_finite(x);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", sig, x);
  return buf;
}

std::string fmt_num(std::optional<double> x, int nd) {
  if (!usable(x)) return std::string(DASH);
  return group_fixed(*x, nd);
}

std::string fmt_pct(std::optional<double> x, int nd) {
  if (!usable(x)) return std::string(DASH);
  return group_fixed(*x * 100.0, nd) + "%";
}

std::string_view kind_name(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::whole: return "int";
    case ColumnKind::op_year: return "op";
    case ColumnKind::fixed1: return "f1";
    case ColumnKind::fixed2: return "f2";
    case ColumnKind::fixed4: return "f4";
  }
  return "";
}

std::string fmt_cell(std::optional<double> v, ColumnKind kind) {
  // Year columns print their whole number before the dash rule: they never hold NaN
  // in a real run, and a guard here keeps a malformed value from reaching a cast.
  if (kind == ColumnKind::op_year || kind == ColumnKind::whole) {
    if (!usable(v)) return std::string(DASH);
    double whole = std::trunc(*v);
    if (kind == ColumnKind::op_year && *v == 0.0) return std::string(DASH);
    return base::fixed_text(whole == 0.0 ? 0.0 : whole, 0);
  }
  if (!usable(v)) return std::string(DASH);
  switch (kind) {
    case ColumnKind::fixed1: return group_fixed(*v, 1);
    case ColumnKind::fixed2: return group_fixed(*v, 2);
    default: return group_fixed(*v, 4);
  }
}

}  // namespace tarvo::schema
