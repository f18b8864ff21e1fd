// The fixed-decimal texts are made without printf; they must still be printf's
// "%.*f" digit for digit, on the exact binary value with ties to even.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "schema/format.hpp"

namespace tarvo::schema {
namespace {

std::string printf_text(double x, int nd) {
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, "%.*f", nd, x);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string without_commas(std::string s) {
  std::erase(s, ',');
  return s;
}

// Counts disagreements and reports the first few; one failure per value would flood.
struct Sweep {
  int shown = 0;
  long bad = 0;
  void check(double x, int nd) {
    const std::string want = printf_text(x, nd);
    const std::string plain = plain_fixed(x, nd);
    const std::string grouped = group_fixed(x, nd);
    if (plain == want && without_commas(grouped) == want) return;
    ++bad;
    if (shown++ < 5) ADD_FAILURE() << x << " nd " << nd << ": " << plain << " / " << grouped << ", printf " << want;
  }
};

TEST(FixedDigits, AgreeWithPrintfOnTiesAndTheirNeighbours) {
  Sweep s;
  // Exact binary ties at every decimal count: k / 2^j.
  for (long k = -3000; k <= 3000; ++k)
    for (int j = 0; j <= 10; ++j)
      for (int nd = 0; nd <= 8; ++nd) s.check(std::ldexp(static_cast<double>(k), -j), nd);
  // Decimal-looking amounts and the doubles on either side of them.
  for (long k = -200000; k <= 200000; k += 37)
    for (int nd = 0; nd <= 6; ++nd) {
      const double x = static_cast<double>(k) / 1000.0;
      s.check(x, nd);
      s.check(std::nextafter(x, HUGE_VAL), nd);
      s.check(std::nextafter(x, -HUGE_VAL), nd);
    }
  EXPECT_EQ(s.bad, 0);
}

TEST(FixedDigits, AgreeWithPrintfAcrossMagnitudes) {
  Sweep s;
  const double edges[] = {0.0,    -0.0,   1e-320, -1e-300, 5e-5,  0.00005, 9.99995, 99999.95, -9.96,
                          999.95, 2.675,  1.005,  1e15,    1e17,  1e22,    -1e22,   1e300,    4503599627370495.5,
                          4503599627370496.0, 9007199254740993.0, 123456789012.34567};
  for (double x : edges)
    for (int nd = 0; nd <= 12; ++nd) s.check(x, nd);
  std::mt19937_64 rng(20250301);
  for (double range : {1.0, 1e3, 1e6, 1e9, 1e12, 1e16, 1e20}) {
    std::uniform_real_distribution<double> u(-range, range);
    for (int i = 0; i < 3000; ++i) {
      const double x = u(rng);
      for (int nd = 0; nd <= 9; ++nd) s.check(x, nd);
    }
  }
  for (int i = 0; i < 20000; ++i) {  // any bit pattern of moderate size
    const std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x) && std::fabs(x) < 1e200) s.check(x, i % 10);
  }
  EXPECT_EQ(s.bad, 0);
}

}  // namespace
}  // namespace tarvo::schema
