#include "base/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace tarvo::base {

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

}  // namespace

std::size_t fixed_into(char* buf, std::size_t cap, double x, int nd) {
  if (std::size_t len = small_fixed_into(buf, x, nd)) return len;
  auto r = std::to_chars(buf, buf + cap, x, std::chars_format::fixed, nd);
  return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

std::string fixed_text(double x, int nd) {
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

double round_to(double x, int nd) {
  if (!std::isfinite(x)) return x;
  const std::string text = fixed_text(x, nd);
  double out = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace tarvo::base
