// The engine's internal road: the run context that the annual blocks share, and the
// blocks themselves, called by `compute` in this order.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "engine/engine.hpp"
#include "engine/keys.hpp"
#include "engine/members.hpp"

namespace tarvo::engine {

// How one round of a run sizes and repays the long-term loan. The loan is a share of
// the debt base rather than an amount, because the base itself moves with the
// construction interest that the loan pays.
struct DebtPlan {
  double share = 0.0;
  // The constant cover a sculpted schedule keeps (CFADS ÷ debt service); NaN when the
  // loan is not sculpted or there is none.
  double sculpt_dscr = 0.0;
};

// One model run: the result being filled, its parameters and the grid sizes.
struct Run {
  ModelResult& r;
  int t, a, n, last;  // t construction years, then a operating years: n in all, last = n − 1
  DebtPlan plan;
  // Year-by-year VAT relief factor (0, 0.5 or 1), shared by revenue and operating VAT.
  std::span<double> vat_relief;
  // Year-by-year income-tax rate r(k), shared by the levered and unlevered tax.
  std::span<double> tax_rate;
  // The periods of the run (r.timeline): the grid the loan is serviced on.
  const Timeline& tl;

  const ParamSet& p() const { return r.p; }
  double* operator[](A m) { return r.arrays_.data() + static_cast<std::size_t>(m) * n; }
  const double* operator[](A m) const { return r.arrays_.data() + static_cast<std::size_t>(m) * n; }
  double& s(S m) { return r.scalars_[static_cast<int>(m)]; }
  double s(S m) const { return r.scalars_[static_cast<int>(m)]; }
  double* operator[](PA m) { return r.periods_.data() + static_cast<std::size_t>(m) * tl.size(); }
  const double* operator[](PA m) const { return r.periods_.data() + static_cast<std::size_t>(m) * tl.size(); }
  // A run starts from the rows of an earlier one: each block zeroes the rows it writes
  // only in part, here the rows from..to in member order, or only their construction
  // years.
  void clear(A from, A to) { std::fill((*this)[from], (*this)[to] + n, 0.0); }
  void clear(A m) { clear(m, m); }
  void clear_construction(A from, A to) {
    for (int m = static_cast<int>(from); m <= static_cast<int>(to); ++m) std::fill_n((*this)[static_cast<A>(m)], t, 0.0);
  }
};

// The share of a revenue or income tax levied in operating year k (from 1): none in the
// exempt years, or under the 3 + 3 holiday none in years 1–3 and half in years 4–6.
inline double levied_share(int k, bool holiday, double exempt_years) {
  if (holiday) return k <= 3 ? 0.0 : k <= 6 ? 0.5 : 1.0;
  return k <= exempt_years ? 0.0 : 1.0;
}

// Who pays for the battery cells (repl_funding): the sponsors, the year's operating cash
// flow, or a maintenance reserve account filled ahead from it.
inline constexpr std::int64_t REPL_BY_SPONSORS = 0, REPL_FROM_OPERATIONS = 1, REPL_FROM_RESERVE = 2;

// A switch or count read "as an integer": truncated toward zero; `absent` when missing.
std::int64_t code(const ParamSet& p, Key k, std::int64_t absent);
// A number where a missing key or an empty text counts as 0.
double num_or_zero(const ParamSet& p, Key k);

// `loan_share` is the loan as a share of the debt base, which sets the construction
// interest; NaN reads it as `debt_ratio`.
void derive_params(ParamSet& p, double loan_share = NAN);
// Refuses inputs outside the engine's assumptions (see InvalidInput) before any work.
void check_inputs(const ParamSet& p);

// The periods of r (construction years whole, operating years split into `per_year`)
// and its year grid: yr, k and the two year flags over r.n years.
void fill_timeline(ModelResult& r, int per_year = 1);
// An empty result, with the storage of a finished one on this thread when there is one.
ModelResult reuse_result();

// `compute` with a bound on the rounds that settle a loan sized or sculpted on the cash
// flow; the bound of a plain `compute` is MAX_DEBT_ROUNDS.
inline constexpr int MAX_DEBT_ROUNDS = 100;
ModelResult compute_within(const ParamSet& overrides, int max_rounds);

void revenue_block(Run& run);
void cost_block(Run& run);
void financing_block(Run& run);
void cashflow_block(Run& run);
void lender_block(Run& run);
void metrics_block(Run& run);

// The lender's sizing (lender.cpp). Whether the run sizes or sculpts the loan from its
// own cash flow, and so has to be iterated to a fixed point.
bool debt_follows_cash(const ParamSet& p);
DebtPlan first_plan(const ParamSet& p);
// The plan that the cash flow of a finished round supports, and whether the debt-ratio
// cap held the loan below what that cash flow would carry.
DebtPlan next_plan(const Run& run, bool& cap_binds);
// The loan's repayment window: operating years t to repay_end − 1.
int repay_end(const Run& run);

}  // namespace tarvo::engine
