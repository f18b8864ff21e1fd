// compute: defaults, overrides, derivation, then the annual blocks in their order.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/blocks.hpp"
#include "engine/bounds.hpp"
#include "engine/drawdown.hpp"
#include "engine/hourly.hpp"

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string shown(double v) {
  std::string s = std::to_string(v);
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The inputs that decide a loan sized or sculpted on the cash flow, for the messages
// that refuse one.
std::string loan_terms(const ParamSet& p) {
  return "debt_ratio " + shown(p.num(Key::debt_ratio)) + ", debt_rate " + shown(p.num(Key::debt_rate)) +
         ", debt_tenor " + std::to_string(code(p, Key::debt_tenor, 0)) + ", repay_method " +
         std::to_string(code(p, Key::repay_method, 1)) + ", debt_sizing " +
         std::to_string(code(p, Key::debt_sizing, 1)) + ", target_dscr " + shown(p.num(Key::target_dscr));
}

LoanTerms terms_of(const Run& run) {
  const ParamSet& p = run.p();
  return {p.num(Key::debt_ratio), p.num(Key::target_dscr), code(p, Key::repay_method, 1),
          code(p, Key::debt_sizing, 1), repay_end(run) - run.t};
}

// Tighter than the 1e-9 the loan must settle to, so that a sculpted schedule repays
// its last instalment to the cent; the rounds contract fast enough to get there.
constexpr double SETTLED = 1e-12;

bool settled(double now, double next) {
  if (std::isnan(now) || std::isnan(next)) return std::isnan(now) == std::isnan(next);
  return std::fabs(next - now) <= SETTLED * std::max(std::fabs(now), 1e-300);
}

// The revenue, cost and financing blocks of one round; each writes its rows whole, over
// whatever an earlier round or run left in them (see Run::clear).
void run_round(Run& run, double loan_share) {
  ModelResult& r = run.r;
  std::fill(r.scalars_.begin(), r.scalars_.end(), 0.0);
  derive_params(r.p, loan_share);
  revenue_block(run);
  cost_block(run);
  financing_block(run);
}

// The loan, its construction interest and the cash flow that services it depend on each
// other: rounds until the plan a round's cash flow supports is the plan it ran with.
void settle_debt(Run& run, int max_rounds) {
  ModelResult& r = run.r;
  const ParamSet& p = r.p;
  run.plan = first_plan(p);
  bool cap_binds = false;
  for (int round = 1;; ++round) {
    run_round(run, run.plan.share);
    const double debt = r.scalars_[static_cast<int>(S::debt)];
    const DebtPlan next = next_plan(run, cap_binds);
    const double next_debt = next.share * p.num(Key::debt_base_amt);
    if (settled(debt, next_debt) && settled(run.plan.sculpt_dscr, next.sculpt_dscr)) {
      run.s(S::debt_rounds) = round;
      break;
    }
    if (round >= max_rounds)
      throw LoanRefused("the loan sized on the cash flow did not settle in " + std::to_string(max_rounds) +
                            " rounds (" + loan_terms(p) + "): the debt still moved from " + shown(debt) + " to " +
                            shown(next_debt) + " 万元; no result is given for it",
                        LoanRefused::Why::unsettled,
                        code(p, Key::debt_sizing, 1) == 2 ? "debt_sizing" : "repay_method", terms_of(run),
                        next_debt, next.sculpt_dscr, round);
    run.plan = next;
  }
  run.s(S::debt_cap_binds) = cap_binds ? 1.0 : 0.0;

  const double debt = run.s(S::debt);
  if (code(p, Key::repay_method, 1) == 3 && debt > 0) {
    const int end = repay_end(run);
    const double owed = r.arrays_[static_cast<std::size_t>(A::closing) * run.n + end - 1];
    if (!(run.plan.sculpt_dscr >= 1.0) || owed > 1e-9 * debt)
      throw LoanRefused("the project cannot carry a debt of " + shown(debt) + " 万元 over a debt_tenor of " +
                            std::to_string(end - run.t) + " years (" + loan_terms(p) +
                            "): its CFADS covers the sculpted debt service only " + shown(run.plan.sculpt_dscr) +
                            " times; lower debt_ratio, lengthen debt_tenor or size the debt by target_dscr",
                        LoanRefused::Why::cannot_carry, "debt_tenor", terms_of(run), debt, run.plan.sculpt_dscr,
                        static_cast<int>(run.s(S::debt_rounds)));
  }
}

}  // namespace

std::int64_t code(const ParamSet& p, Key k, std::int64_t absent) {
  const Value* v = p.find(k);
  if (v == nullptr) return absent;
  if (const std::int64_t* i = std::get_if<std::int64_t>(v)) return *i;
  double d = p.num(k);
  if (!(std::fabs(d) < 9.2e18)) return std::isnan(d) ? 0 : (d > 0 ? INT64_MAX : INT64_MIN);
  return static_cast<std::int64_t>(std::trunc(d));
}

double num_or_zero(const ParamSet& p, Key k) {
  const Value* v = p.find(k);
  if (v == nullptr) return 0.0;
  if (const std::string* s = std::get_if<std::string>(v); s != nullptr && s->empty()) return 0.0;
  return p.num(k);
}

void check_inputs(const ParamSet& p) {
  check_bounds(p);
  check_hourly(p);
  const std::int64_t periods = code(p, Key::debt_periods, 1);
  if (std::find(std::begin(DEBT_PERIOD_CHOICES), std::end(DEBT_PERIOD_CHOICES), periods) ==
      std::end(DEBT_PERIOD_CHOICES))
    throw InvalidInput("debt_periods must be 1, 2 or 4 debt periods a year (got " + std::to_string(periods) + ")",
                       "debt_periods");
  const std::int64_t drawdown = code(p, Key::drawdown, DRAW_EVEN_PER_YEAR);
  if (drawdown != DRAW_EVEN_PER_YEAR && drawdown != DRAW_MONTHLY_S_CURVE)
    throw InvalidInput("drawdown must be 1 (even per year) or 2 (monthly S-curve) (got " + std::to_string(drawdown) +
                           ")",
                       "drawdown");
}

void fill_timeline(ModelResult& r, int per_year) {
  r.timeline.build(r.t, r.a, per_year);
  const int n = r.n;
  r.yr.resize(n);
  r.k.resize(n);
  r.is_constr.resize(n);
  r.is_op.resize(n);
  for (int i = 0; i < n; ++i) {
    const Period& first = r.timeline[r.timeline.first_of(i)];
    r.yr[i] = first.year;
    r.is_constr[i] = first.phase == Phase::construction;
    r.is_op[i] = first.phase == Phase::operation;
    r.k[i] = first.op_index;
  }
}

ModelResult compute(const ParamSet& overrides) { return compute_within(overrides, MAX_DEBT_ROUNDS); }

ModelResult compute_within(const ParamSet& overrides, int max_rounds) {
  ModelResult r = reuse_result();
  r.p.reserve(DEFAULTS.size() + overrides.size() + KNOWN_KEY_COUNT - DEFAULTS.size());
  r.p = DEFAULTS;
  for (const auto& [key, value] : overrides) r.p.set(key, value);
  check_inputs(r.p);
  derive_params(r.p);

  const int t = static_cast<int>(code(r.p, Key::construct_period, 0));
  const int a = static_cast<int>(code(r.p, Key::oper_period, 0));
  r.t = t;
  r.a = a;
  r.n = t + a;
  r.last = t + a - 1;
  fill_timeline(r, static_cast<int>(code(r.p, Key::debt_periods, 1)));

  // Each block writes its rows in full (see Run::clear). A debug build starts every row
  // as NaN, so that the tests show a row that a block leaves unwritten.
  r.arrays_.resize(static_cast<std::size_t>(ARRAY_COUNT) * r.n);
#ifndef NDEBUG
  std::fill(r.arrays_.begin(), r.arrays_.end(), NaN);
#endif
  r.scalars_.assign(SCALAR_COUNT, 0.0);
  r.metrics.values.assign(METRIC_COUNT, NaN);
  r.periods_.assign(static_cast<std::size_t>(PERIOD_ARRAY_COUNT) * r.timeline.size(), 0.0);
  r.draw_months = code(r.p, Key::drawdown, DRAW_EVEN_PER_YEAR) == DRAW_MONTHLY_S_CURVE ? 12 * t : 0;
  r.draws_.assign(static_cast<std::size_t>(DRAW_ARRAY_COUNT) * r.draw_months, 0.0);

  // The two scratch rows live as long as the thread, so a run allocates only what
  // it returns; the batch and risk runs call this from many threads at once.
  thread_local std::vector<double> scratch;
  scratch.assign(2 * static_cast<std::size_t>(r.n), 0.0);
  const std::span<double> rows{scratch};
  Run run{r, t, a, r.n, r.last, {r.p.num(Key::debt_ratio), NaN}, rows.first(r.n), rows.last(r.n), r.timeline};
  if (debt_follows_cash(r.p)) {
    settle_debt(run, max_rounds);
  } else {
    revenue_block(run);
    cost_block(run);
    financing_block(run);
    run.s(S::debt_rounds) = 1;
  }
  cashflow_block(run);
  lender_block(run);
  metrics_block(run);
  // The loan a finished run carries against the loan its own cash flow supports: what a
  // reviewer re-sizing it from the result would find (0 for a loan set by the ratio).
  if (debt_follows_cash(r.p)) {
    bool cap_binds = false;
    const double supported = next_plan(run, cap_binds).share * r.p.num(Key::debt_base_amt);
    run.s(S::debt_gap) = std::fabs(supported - run.s(S::debt)) / std::max(std::fabs(run.s(S::debt)), 1.0);
  }
  return r;
}

}  // namespace tarvo::engine
