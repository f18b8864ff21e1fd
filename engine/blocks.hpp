// The engine's internal road: the run context that the annual blocks share, and the
// blocks themselves, called by `compute` in this order.
#pragma once

#include <cmath>
#include <vector>

#include "engine/engine.hpp"
#include "engine/keys.hpp"
#include "engine/members.hpp"

namespace tarvo::engine {

// One model run: the result being filled, its parameters and the grid sizes.
struct Run {
  ModelResult& r;
  int t, a, n, last;
  // Year-by-year VAT relief factor (0, 0.5 or 1), shared by revenue and operating VAT.
  std::vector<double> vat_relief;
  // Year-by-year income-tax rate r(k), shared by the levered and unlevered tax.
  std::vector<double> tax_rate;

  const ParamSet& p() const { return r.p; }
  double* operator[](A m) { return r.arrays_.data() + static_cast<std::size_t>(m) * n; }
  const double* operator[](A m) const { return r.arrays_.data() + static_cast<std::size_t>(m) * n; }
  double& s(S m) { return r.scalars_[static_cast<int>(m)]; }
  double s(S m) const { return r.scalars_[static_cast<int>(m)]; }
};

// A switch or count read "as an integer": truncated toward zero; `absent` when missing.
std::int64_t code(const ParamSet& p, Key k, std::int64_t absent);
// A number where a missing key or an empty text counts as 0.
double num_or_zero(const ParamSet& p, Key k);

void _derive_params(ParamSet& p);
// Refuses inputs outside the engine's assumptions (see InvalidInput) before any work.
void check_inputs(const ParamSet& p);

struct Timeline {
  std::vector<int> yr, k;
  std::vector<bool> is_constr, is_op;
};
Timeline build_timeline(const ParamSet& p, int n, int a);

void revenue_block(Run& run);
void cost_block(Run& run);
void financing_block(Run& run);
void cashflow_block(Run& run);
void metrics_block(Run& run);

}  // namespace tarvo::engine
