// The master check a lender's reviewer reads first: each statement of the run tested
// against the others, one line per test, in a fixed order.
#pragma once

#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::schema {

// One test of a run: its stable key, whether it holds, the figure that decides it (the
// worst gap in 万元, a count or a ratio; see model_checks) and its labels.
struct ModelCheck {
  std::string_view key;
  bool ok;
  double value;
  std::string_view label, label_en;
};

// balance_sheet (largest |assets − liabilities and equity|), cash_flow (largest
// |balance-sheet cash − the statement's closing cash|), sources_uses (funds raised in
// construction − the uses), debt_repaid (the loan left at the end of the tenor),
// cash_non_negative (least cash), dsra_funded (largest shortfall of the DSRA under its
// target in a serviced year), lockup (lock-up years) and model_converged (the relative
// gap between the loan carried and the loan the run's own cash flow supports).
std::vector<ModelCheck> model_checks(const engine::ModelResult& m);

// Whether every check holds.
bool all_pass(const std::vector<ModelCheck>& checks);

}  // namespace tarvo::schema
