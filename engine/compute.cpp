// compute: defaults, overrides, derivation, then the annual blocks in their order.
#include <cmath>
#include <limits>
#include <string>

#include "engine/blocks.hpp"
#include "engine/bounds.hpp"

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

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

void check_inputs(const ParamSet& p) { check_bounds(p); }

Timeline build_timeline(const ParamSet& p, int n, int a) {
  const int t = static_cast<int>(code(p, Key::construct_period, 0));
  Timeline g;
  g.yr.resize(n);
  g.k.resize(n);
  g.is_constr.resize(n);
  g.is_op.resize(n);
  for (int i = 0; i < n; ++i) {
    int yr = i + 1;
    g.yr[i] = yr;
    g.is_constr[i] = yr <= t;
    g.is_op[i] = t < yr && yr <= t + a;
    g.k[i] = g.is_op[i] ? yr - t : 0;
  }
  return g;
}

ModelResult compute(const ParamSet& overrides) {
  ModelResult r;
  r.p.reserve(DEFAULTS.size() + overrides.size() + KNOWN_KEY_COUNT - DEFAULTS.size());
  r.p = DEFAULTS;
  for (const auto& [key, value] : overrides) r.p.set(key, value);
  check_inputs(r.p);
  _derive_params(r.p);

  const int t = static_cast<int>(code(r.p, Key::construct_period, 0));
  const int a = static_cast<int>(code(r.p, Key::oper_period, 0));
  r.t = t;
  r.a = a;
  r.n = t + a;
  r.last = t + a - 1;
  Timeline g = build_timeline(r.p, r.n, a);
  r.yr = std::move(g.yr);
  r.k = std::move(g.k);
  r.is_constr = std::move(g.is_constr);
  r.is_op = std::move(g.is_op);

  r.arrays_.assign(static_cast<std::size_t>(ARRAY_COUNT) * r.n, 0.0);
  r.scalars_.assign(SCALAR_COUNT, 0.0);
  r.metrics.values.assign(METRIC_COUNT, NaN);

  Run run{r, t, a, r.n, r.last, std::vector<double>(r.n, 0.0), std::vector<double>(r.n, 0.0)};
  revenue_block(run);
  cost_block(run);
  financing_block(run);
  cashflow_block(run);
  metrics_block(run);
  return r;
}

}  // namespace tarvo::engine
