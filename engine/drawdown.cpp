/*
 * Splits a construction cost into monthly draws, each the step between two points of a cumulative
 * curve, and carries the loan's balance through the months to total its compounding interest.
 */
#include "engine/drawdown.hpp"

#include <cmath>
#include <numbers>

namespace tarvo::engine {

namespace {

double drawn_by(DrawShape shape, double x) {
  return shape == DrawShape::even ? x : (1 - std::cos(std::numbers::pi * x)) / 2;
}

}  // namespace

double draw_weight(DrawShape shape, int m, int months) {
  // The last month takes what the curve has left up to exactly 1; four S-curve months weigh about
  // 0.146, 0.354, 0.354, 0.146.
  if (m == months) return 1 - drawn_by(shape, static_cast<double>(m - 1) / months);
  return drawn_by(shape, static_cast<double>(m) / months) - drawn_by(shape, static_cast<double>(m - 1) / months);
}

double construction_draws(double capex, double loan_share, double annual_rate, int months, DrawShape shape,
                          std::span<double> capex_out, std::span<double> debt_out, std::span<double> equity_out,
                          std::span<double> interest_out) {
  const double monthly = annual_rate / 12;
  double balance = 0.0, idc = 0.0;
  for (int m = 1; m <= months; ++m) {
    const double spent = capex * draw_weight(shape, m, months);
    const double lent = spent * loan_share;
    // Interest on the balance the month opens with; drawn at the month's end.
    const double interest = balance * monthly;
    idc += interest;
    // Comes after the interest is worked out, so two loan draws of 300 at 1% a month bear 0, then
    // 3.
    balance += interest + lent;
    const auto i = static_cast<std::size_t>(m - 1);
    if (!capex_out.empty()) capex_out[i] = spent;
    // New lending only: the interest added to the balance is not in this row.
    if (!debt_out.empty()) debt_out[i] = lent;
    if (!equity_out.empty()) equity_out[i] = spent - lent;
    if (!interest_out.empty()) interest_out[i] = interest;
  }
  return idc;
}

}  // namespace tarvo::engine
