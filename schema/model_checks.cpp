/*
 * Reduces a finished engine run to eight pass-or-fail checks. One pass over its series collects
 * the worst gaps, the least cash and the funds raised, while the closing debt, uses, lock-up and
 * convergence figures are each read once. Every row carries its verdict and the figure behind it,
 * and all_pass folds the rows into one answer.
 */
#include "schema/model_checks.hpp"

#include <algorithm>
#include <cmath>

#include "schema/lender.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

std::vector<ModelCheck> model_checks(const engine::ModelResult& m) {
  const engine::ParamSet& p = m.p;
  // Money gaps are rounding when they are below a billionth of the investment.
  const double tol = 1e-9 * std::max(1.0, std::fabs(p.num("total_investment")));
  const auto bs = run_series(m, "bs_check"), tie = run_series(m, "cash_cf_check"), cash = run_series(m, "cash"),
             closing = run_series(m, "closing"), debt_service = run_series(m, "debt_service"),
             dsra_target = run_series(m, "dsra_target"), dsra_bal = run_series(m, "dsra_bal"),
             draw = run_series(m, "draw"), wc_draw = run_series(m, "wc_draw"), equity_in = run_series(m, "equity_cf");

  double bs_gap = 0, tie_gap = 0, least_cash = INFINITY, dsra_short = 0, raised = 0;
  for (int i = 0; i < m.n; ++i) {
    // A NaN gap is no balance: it must fail, not slip through a comparison.
    bs_gap = std::isnan(bs[i]) ? NAN : std::max(bs_gap, std::fabs(bs[i]));
    // std::max returns its first argument when the comparison is false, so a NaN from an earlier
    // period stays to the end; swapping the arguments would lose it.
    tie_gap = std::isnan(tie[i]) ? NAN : std::max(tie_gap, std::fabs(tie[i]));
    least_cash = std::min(least_cash, cash[i]);
    if (debt_service[i] > 0) dsra_short = std::max(dsra_short, dsra_target[i] - dsra_bal[i]);
    raised += draw[i] + wc_draw[i] - equity_in[i];
  }
  // Without periods the minimum would still be INFINITY and be reported as the figure.
  if (m.n == 0) least_cash = 0;
  const double uses = sources_uses(m).total_uses;
  const auto tenor = static_cast<int>(std::min<std::int64_t>(p.integer("debt_tenor"), m.a));
  // The index counts from the start of the series: m.t = 2 and tenor = 10 read closing[11]. A
  // tenor of zero or less owes nothing.
  const double owed = tenor > 0 ? closing[static_cast<std::size_t>(m.t + tenor - 1)] : 0.0;
  const double lockup_years = m.metrics.get("lockup_years");
  const double gap = m.scalar("debt_gap");

  return {
      {"balance_sheet", bs_gap <= tol, bs_gap, "资产负债表每年平衡", "Balance sheet balances every year"},
      {"cash_flow", tie_gap <= tol, tie_gap, "现金流量表与资产负债表现金勾稽一致", "Cash flow statement ties to the balance sheet"},
      {"sources_uses", std::fabs(raised - uses) <= tol, raised - uses, "资金来源等于资金运用", "Sources equal uses"},
      {"debt_repaid", std::fabs(owed) <= tol, owed, "借款期末余额为零", "Debt repaid by the end of the tenor"},
      {"cash_non_negative", least_cash >= -tol, least_cash, "现金余额始终不为负", "Cash never negative"},
      {"dsra_funded", dsra_short <= tol, dsra_short, "DSRA 每个还款年足额", "DSRA at target in every serviced year"},
      {"lockup", lockup_years == 0, lockup_years, "无分红锁定年", "No lock-up year"},
      {"model_converged", gap <= 1e-9, gap, "模型收敛", "Model converged"},
  };
}

// An empty list passes.
bool all_pass(const std::vector<ModelCheck>& checks) {
  return std::all_of(checks.begin(), checks.end(), [](const ModelCheck& c) { return c.ok; });
}

}  // namespace tarvo::schema
