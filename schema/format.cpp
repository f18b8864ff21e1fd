#include "schema/format.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace tarvo::schema {

namespace {

std::string printf_fixed(double x, int nd) {
  if (nd < 0) nd = 0;
  char buf[512];
  int len = std::snprintf(buf, sizeof buf, "%.*f", nd, x);
  if (len < static_cast<int>(sizeof buf)) return std::string(buf, static_cast<std::size_t>(len));
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", nd, x);
  big.resize(static_cast<std::size_t>(len));
  return big;
}

std::string non_finite(double x) {
  if (std::isnan(x)) return "nan";
  return x < 0 ? "-inf" : "inf";
}

bool usable(std::optional<double> x) { return x && std::isfinite(*x); }

}  // namespace

std::string group_fixed(double x, int nd) {
  if (!std::isfinite(x)) return non_finite(x);
  std::string s = printf_fixed(x, nd);
  std::size_t start = (s[0] == '-') ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  std::string out = s.substr(0, start);
  std::size_t digits = end - start;
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += s[start + i];
  }
  out += s.substr(end);
  return out;
}

std::string plain_fixed(double x, int nd) {
  if (!std::isfinite(x)) return non_finite(x);
  return printf_fixed(x, nd);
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

std::string fmt_cell(std::optional<double> v, std::string_view kind) {
  // Year columns print their whole number before the dash rule: they never hold NaN
  // in a real run, and a guard here keeps a malformed value from reaching a cast.
  if (kind == "op" || kind == "int") {
    if (!usable(v)) return std::string(DASH);
    double whole = std::trunc(*v);
    if (kind == "op" && *v == 0.0) return std::string(DASH);
    return printf_fixed(whole == 0.0 ? 0.0 : whole, 0);
  }
  if (!usable(v)) return std::string(DASH);
  if (kind == "f1") return group_fixed(*v, 1);
  if (kind == "f2") return group_fixed(*v, 2);
  return group_fixed(*v, 4);
}

}  // namespace tarvo::schema
