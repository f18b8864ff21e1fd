// The financial functions of the engine: IRR, NPV, MIRR, static payback and the
// level annuity payment. Element 0 of a flow sequence is undiscounted; element i is
// discounted by (1 + r)^i.
#pragma once

#include <cstdint>
#include <span>

namespace tarvo::engine {

// The rate in [-0.95, 10] where the present value is zero; NaN when the bounds
// bracket no sign change or a flow is not finite. Flows that can have only one such root are solved by a
// bracketed Newton iteration to the last bits; others by `irr_bisect`, whose pick
// among several roots is the one reported.
double irr(std::span<const double> cfs);
// The IRRs of flow series of one length, each bit for bit as `irr` gives it: the trial
// rates of all the series are evaluated in one pass, so that their serial Horner chains
// overlap instead of waiting on each other. `out` has one place per series.
void irr_each(std::span<const std::span<const double>> series, std::span<double> out);
// Bisection on [-0.95, 10] (NaN over a flow that is not finite); stops when the present value is within 1e-10 of zero
// (in the flows' own unit) or the bracket is two neighbouring doubles.
double irr_bisect(std::span<const double> cfs);
double npv(double rate, std::span<const double> cfs);
// NaN for fewer than two flows, a flow that is not finite, or without both a positive
// and a negative flow.
double mirr(std::span<const double> cfs, double finance, double reinvest);
// Years until the running sum turns non-negative (index 0 never counts), linear
// inside the year of recovery; NaN when it never does.
double payback(std::span<const double> cfs);
// A cover ratio below a covenant level: below it by more than a relative 1e-9, so a
// ratio sized to exactly the level (and off by its last bits) does not breach it.
// NaN is never below.
inline constexpr double COVENANT_REL_TOL = 1e-9;
// Debt service (万元) at or below this is the rounding left of a repaid loan, not a
// payment: such a year has no DSCR, as the series tables show it.
inline constexpr double DEBT_SERVICE_FLOOR = 1e-9;
bool below_covenant(double cover, double level);
// The CAPM cost of equity of one currency's rates and the after-tax WACC it gives at a
// debt ratio: the model's discount rate, and every WACC a report shows beside it.
struct CapmWacc {
  double cost_equity, wacc;
};
CapmWacc capm_wacc(double risk_free, double beta_levered, double erp, double crp, double cost_of_debt,
                   double debt_ratio, double tax_rate);
// Level payment per period (interest plus principal); balance / n at a rate <= 0.
double annuity_principal(double balance, double rate, std::int64_t n);

}  // namespace tarvo::engine
