#include "risk/latin_hypercube.hpp"

#include <numeric>
#include <random>

namespace tarvo::risk {

namespace {

// Uniform in [0, bound) without modulo bias.
std::uint64_t below(std::mt19937_64& g, std::uint64_t bound) {
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t x;
  do x = g();
  while (x >= limit);
  return x % bound;
}

// Strictly inside (0, 1): the midpoint of one of 2^53 equal cells, so the normal
// distribution's quantile is always finite.
double open_unit(std::mt19937_64& g) { return (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53; }

}  // namespace

std::vector<double> latin_hypercube(std::size_t runs, std::size_t dims, std::uint64_t seed) {
  std::vector<double> u(runs * dims);
  if (runs == 0) return u;
  std::mt19937_64 g(seed);
  std::vector<std::size_t> stratum(runs);
  const double width = 1.0 / static_cast<double>(runs);
  for (std::size_t d = 0; d < dims; ++d) {
    std::iota(stratum.begin(), stratum.end(), std::size_t{0});
    for (std::size_t i = runs - 1; i > 0; --i) std::swap(stratum[i], stratum[below(g, i + 1)]);
    for (std::size_t r = 0; r < runs; ++r) {
      double v = (static_cast<double>(stratum[r]) + open_unit(g)) * width;
      // The product may round up to 1 in the top stratum of a huge run count.
      u[r * dims + d] = v < 1.0 ? v : std::nextafter(1.0, 0.0);
    }
  }
  return u;
}

}  // namespace tarvo::risk
