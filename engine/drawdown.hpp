// Construction money drawn month by month: the shape of the draws, the loan's part of
// each and the interest during construction that compounds monthly on what is drawn.
#pragma once

#include <cstdint>
#include <span>

namespace tarvo::engine {

// How the capital cost is drawn over construction (drawdown): spread evenly per year
// (the interest during construction as a simple average), or monthly along an S-curve.
inline constexpr std::int64_t DRAW_EVEN_PER_YEAR = 1, DRAW_MONTHLY_S_CURVE = 2;

enum class DrawShape { even, s_curve };

// The share of the capital cost drawn in month m (from 1) of `months`: the S-curve's
// cumulative share is (1 − cos πx) / 2 of the time elapsed, slow, then fast, then slow.
double draw_weight(DrawShape shape, int m, int months);

// Draws `capex` over `months` months, the loan taking `loan_share` of each; the loan's
// balance bears annual_rate / 12 a month from the month after a draw and the interest
// is added to it (funded by the loan). Writes the months' capex, debt, equity and
// interest into the spans that are not empty (each `months` long); returns the
// interest during construction.
double construction_draws(double capex, double loan_share, double annual_rate, int months, DrawShape shape,
                          std::span<double> capex_out = {}, std::span<double> debt_out = {},
                          std::span<double> equity_out = {}, std::span<double> interest_out = {});

}  // namespace tarvo::engine
