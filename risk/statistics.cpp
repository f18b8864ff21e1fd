/*
 * Reduces a metric's values to summary figures and histogram counts. The functions take a vector
 * already in ascending order and don't check it: its ends serve as the least and greatest value,
 * and quantiles are read by position.
 */
#include "risk/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo::risk {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return NaN;
  // Five values and q 0.10 give pos 0.4, so the result lies four tenths of the way from the first
  // value to the second.
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto i = static_cast<std::size_t>(std::floor(pos));
  if (i + 1 >= sorted.size()) return sorted.back();
  const double f = pos - static_cast<double>(i);
  // Equal neighbours give that value exactly, with no rounding of a weighted sum.
  if (sorted[i] == sorted[i + 1]) return sorted[i];
  return sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

Summary summarise(const std::vector<double>& sorted) {
  Summary s{sorted.size(), NaN, NaN, NaN, NaN, NaN, NaN, NaN};
  if (sorted.empty()) return s;
  // Two passes around the mean: the figures are large (NPVs in 万元) and close together.
  double sum = 0.0;
  for (double v : sorted) sum += v;
  const double n = static_cast<double>(sorted.size());
  double mean = sum / n;
  // A rounded sum / n could differ slightly from the shared value; taking that value makes the
  // deviation exactly 0.
  if (sorted.front() == sorted.back()) mean = sorted.front();
  double ss = 0.0;
  for (double v : sorted) ss += (v - mean) * (v - mean);
  s.mean = mean;
  s.sd = sorted.size() > 1 ? std::sqrt(ss / (n - 1.0)) : 0.0;
  s.p10 = percentile(sorted, 0.10);
  s.p50 = percentile(sorted, 0.50);
  s.p90 = percentile(sorted, 0.90);
  s.min = sorted.front();
  s.max = sorted.back();
  return s;
}

Histogram histogram(const std::vector<double>& sorted, int bins) {
  Histogram h;
  h.counts.assign(static_cast<std::size_t>(bins), 0);
  // No values leave the counts at zero and the edges empty.
  if (sorted.empty()) return h;
  double lo = sorted.front(), hi = sorted.back();
  if (lo == hi) {
    // Gives equal values a range to divide: 200 is spread over 199 to 201, since a zero width
    // would be a divisor below.
    const double half = lo == 0.0 ? 0.5 : std::fabs(lo) * 0.005;
    lo -= half;
    hi += half;
  }
  const double width = (hi - lo) / bins;
  h.edges.resize(static_cast<std::size_t>(bins) + 1);
  for (int i = 0; i <= bins; ++i) h.edges[i] = i == bins ? hi : lo + width * i;
  for (double v : sorted) {
    auto b = static_cast<long>(std::floor((v - lo) / width));
    // The greatest value divides to bin number bins, one past the end; the clamp puts it in the
    // last bin.
    h.counts[static_cast<std::size_t>(std::clamp(b, 0L, static_cast<long>(bins) - 1))]++;
  }
  return h;
}

}  // namespace tarvo::risk
