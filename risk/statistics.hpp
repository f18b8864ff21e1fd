// Summaries of a metric over the runs of a risk run.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvo::risk {

struct Summary {
  std::size_t n = 0;  // runs in which the metric is defined
  double mean, sd, p10, p50, p90, min, max;  // NaN when n is 0
};

struct Histogram {
  std::vector<double> edges;        // bins + 1 ascending edges
  std::vector<std::size_t> counts;  // bins counts, summing to n
};

inline constexpr int HIST_BINS = 40;

// The q-quantile (0..1) of ascending values, interpolated linearly between order
// statistics (the spreadsheet PERCENTILE.INC rule); NaN for no values.
double percentile(const std::vector<double>& sorted, double q);

// Ascending finite values in; the standard deviation is the sample one (n − 1).
Summary summarise(const std::vector<double>& sorted);

// Equal bins from the least to the greatest value; all values equal give bins one
// hundredth of the value wide around it (unit wide around 0), the values in the middle bin.
Histogram histogram(const std::vector<double>& sorted, int bins = HIST_BINS);

}  // namespace tarvo::risk
