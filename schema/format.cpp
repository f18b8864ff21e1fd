#include "schema/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvo::schema {

namespace {

constexpr double POW10[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr double EXACT_INT_LIMIT = 4503599627370496.0;  // 2^52: every half-integer below is a double

// The digits of x × 10^nd rounded to the nearest integer, ties to even, decided on the
// exact binary value: p is the rounded product and err (from fma) what rounding lost,
// so p + err is exact. Since |err| is at most half a step of p's grid and both frac and
// 1/2 lie on that grid, only a frac of exactly 1/2 needs err to break the tie.
// Writes the same text as printf's "%.*f" and returns its length; 0 when x is out of
// this path's range (the caller then asks to_chars).
std::size_t small_fixed_into(char* buf, double x, int nd) {
  if (nd > 8) return 0;
  const double scale = POW10[nd];
  const double ax = std::fabs(x);
  if (!(ax * scale < EXACT_INT_LIMIT)) return 0;
  const double p = ax * scale;
  const double err = std::fma(ax, scale, -p);
  const double f = std::floor(p);
  const double frac = p - f;
  double q = f;
  if (frac > 0.5 || (frac == 0.5 && (err > 0.0 || (err == 0.0 && std::fmod(f, 2.0) != 0.0)))) q = f + 1.0;
  auto digits = static_cast<std::uint64_t>(q);

  char tmp[32];
  int len = 0;
  do {
    tmp[len++] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  } while (digits != 0);
  while (len <= nd) tmp[len++] = '0';  // at least one integer digit

  std::size_t out = 0;
  if (std::signbit(x)) buf[out++] = '-';
  for (int i = len - 1; i >= 0; --i) {
    buf[out++] = tmp[i];
    if (i == nd && nd > 0) buf[out++] = '.';
  }
  return out;
}

// Fixed-decimal digits of x into buf (at least 512 bytes), as printf's "%.*f" in the
// C locale: the exact binary value, ties to even. Returns the length, or 0 when even
// the buffer is too small (only for huge magnitudes with many decimals).
std::size_t fixed_into(char* buf, std::size_t cap, double x, int nd) {
  if (std::size_t len = small_fixed_into(buf, x, nd)) return len;
  auto r = std::to_chars(buf, buf + cap, x, std::chars_format::fixed, nd);
  return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

std::string printf_fixed(double x, int nd) {
  if (nd < 0) nd = 0;
  char buf[512];
  if (std::size_t len = fixed_into(buf, sizeof buf, x, nd)) return std::string(buf, len);
  const int len = std::snprintf(nullptr, 0, "%.*f", nd, x);
  if (len <= 0) return std::string();  // no text for a value printf cannot form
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
  if (std::size_t len = fixed_into(buf, sizeof buf, x, nd)) return grouped(std::string_view(buf, len));
  return grouped(printf_fixed(x, nd));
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
