// One project of a portfolio risk run: the risk call's runs on a sample whose shared
// columns every project of the portfolio draws alike.
#include "shell/portfolio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "risk/latin_hypercube.hpp"
#include "risk/monte_carlo.hpp"
#include "shell/risk_internal.hpp"

namespace tarvo::shell::portfolio {

namespace {

// Marks a figure that a draw does not have, so that it cannot be taken for a true zero.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Evaluated at compile time for the fixed names below. A name absent from METRICS gives
// METRIC_COUNT, one past the last index, so a name used as a subscript must be in that table.
constexpr std::size_t metric_index(std::string_view name) {
  for (std::size_t i = 0; i < risk::METRIC_COUNT; ++i)
    if (risk::METRICS[i] == name) return i;
  return risk::METRIC_COUNT;
}

// A null value counts as absent, so callers treat both alike. The pointer refers into `obj` and is
// valid while that object lives unchanged.
const Json* member(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A driver list as read_risk_args reads it; an empty list is no driver.
bool has_drivers(const Json* list) { return list && !(list->is_array() && list->empty()); }

}  // namespace

// The multiplier is odd and every later step can be undone, so under one seed two different
// projects never get the same result. Sums and products wrap modulo 2^64 by design. Changing a
// constant or a shift changes every project's own draws for an existing seed.
std::uint64_t project_seed(std::uint64_t seed, std::uint64_t project) {
  // splitmix64's finaliser over the pair.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (project + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each refusal returns early with its answer in `reply`, `runs` at 0 and the vectors empty.
// Otherwise the steps are: read both driver lists, join their samples column by column, run them
// through risk_reply, then unpack the outcomes into per-draw arrays.
ProjectRisk project_risk(Api& api, const Json& args) {
  ProjectRisk out;
  if (!args.is_object()) {
    out.reply = Json{{"ok", false}, {"error", "the arguments are not an object"}, {"field", nullptr}};
    return out;
  }
  engine::ParamSet decoded;
  if (auto failed = decode_risk_form(args, decoded)) {
    out.reply = std::move(*failed);
    return out;
  }
  const Sigmas sigmas = read_sigmas(decoded);

  // The scalars and the own drivers as the risk call reads them; the shared drivers
  // through the same reading, their paths renamed.
  Json own_args = Json::object();
  for (const char* k : {"runs", "seed", "hurdle", "threads"})
    if (const Json* v = member(args, k)) own_args[k] = *v;
  const Json* own = member(args, "drivers");
  const Json* shared = member(args, "shared");
  // An empty list is left out here, so read_risk_args sees no `drivers` at all. Whatever it then
  // puts into `ra.drivers` is cleared below, as such a project must move by its shared drivers
  // alone.
  if (has_drivers(own)) own_args["drivers"] = *own;
  RiskArgs ra;
  if (auto e = read_risk_args(own_args, decoded, sigmas, ra)) {
    out.reply = error_reply(*e);
    return out;
  }
  if (!has_drivers(own)) ra.drivers.clear();
  std::vector<risk::Driver> shared_drivers;
  if (has_drivers(shared)) {
    RiskArgs rs;
    if (auto e = read_risk_args(Json{{"drivers", *shared}}, decoded, sigmas, rs)) {
      // "drivers" has seven letters, so "drivers[2].key" becomes "shared[2].key" and points at the
      // list the caller really sent.
      if (e->arg.starts_with("drivers")) e->arg = "shared" + e->arg.substr(7);
      out.reply = error_reply(*e);
      return out;
    }
    shared_drivers = std::move(rs.drivers);
  }
  // A key in both lists would give one input two sample columns. The check compares own against
  // shared drivers, and the answer names the place in the shared list.
  for (std::size_t i = 0; i < shared_drivers.size(); ++i)
    for (const auto& d : ra.drivers)
      if (d.key == shared_drivers[i].key) {
        out.reply = error_reply({"ValueError: 「" + field_label(d.key) + "」既是项目自身的风险因素又是共同风险因素 · " +
                                     field_label_en(d.key) + " is both a project's own and a shared risk driver",
                                 "shared[" + std::to_string(i) + "].key", d.key});
        return out;
      }
  if (ra.drivers.empty() && shared_drivers.empty()) {
    out.reply = error_reply({"ValueError: 组合风险须至少有一项风险因素 · A portfolio risk run needs at least one driver, "
                             "its own or shared",
                             "drivers", std::nullopt});
    return out;
  }
  std::uint64_t project = 0;
  if (const Json* p = member(args, "project")) {
    // Accepts a signed integer too, as long as it is not negative; 1.0 is a float and is refused.
    // A missing or null `project` means 0.
    if (!p->is_number_unsigned() && !(p->is_number_integer() && p->get<std::int64_t>() >= 0)) {
      out.reply = error_reply({"ValueError: 「项目序号」须为非负整数 · The project's place must be a whole number from 0",
                               "project", std::nullopt});
      return out;
    }
    project = p->get<std::uint64_t>();
  }

  const std::size_t runs = ra.runs, n_own = ra.drivers.size(), n_shared = shared_drivers.size();
  const std::size_t dims = n_own + n_shared;
  const std::vector<double> u_own = risk::latin_hypercube(runs, n_own, project_seed(ra.seed, project));
  // Uses the bare seed and nothing of the project, so projects agree row by row when runs, seed
  // and the number of shared drivers agree. The shared list must also keep one order, since
  // columns go by position.
  const std::vector<double> u_shared = risk::latin_hypercube(runs, n_shared, ra.seed);
  std::vector<double> u(runs * dims);
  // Both samples are row-major and are joined per draw, own columns first. With 2 own and 1 shared
  // driver, draw 1 takes u_own[2..3] into u[3..4] and u_shared[1] into u[5].
  for (std::size_t r = 0; r < runs; ++r) {
    std::copy_n(u_own.begin() + static_cast<std::ptrdiff_t>(r * n_own), n_own, u.begin() + static_cast<std::ptrdiff_t>(r * dims));
    std::copy_n(u_shared.begin() + static_cast<std::ptrdiff_t>(r * n_shared), n_shared,
                u.begin() + static_cast<std::ptrdiff_t>(r * dims + n_own));
  }
  // Driver i reads column i of `u`, so this order must match the copy above: own, then shared.
  ra.drivers.insert(ra.drivers.end(), shared_drivers.begin(), shared_drivers.end());

  std::vector<risk::Outcome> outcomes;
  out.reply = risk_reply(api, decoded, ra, u, RiskKeep{.runs = &outcomes, .cfads = true});
  out.runs = outcomes.size();

  constexpr std::size_t PNPV = metric_index("project_npv"), DSCR = metric_index("min_dscr");
  out.project_npv.resize(out.runs, NaN);
  out.min_dscr.resize(out.runs, NaN);
  out.lockup.resize(out.runs, NaN);
  // Reversed limits, so the first timeline found sets both; if none is found, `first` stays above
  // `last`.
  int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
  for (std::size_t r = 0; r < out.runs; ++r) {
    const risk::Outcome& o = outcomes[r];
    if (!o.ok) continue;
    out.project_npv[r] = o.values[PNPV];
    out.min_dscr[r] = o.values[DSCR];
    out.lockup[r] = o.lockup;
    // `extra` holds the first year, then one figure per year. Four entries starting with 2027
    // cover 2027 to 2029, hence the minus 2.
    if (o.extra.size() > 1) {
      const int y0 = static_cast<int>(o.extra.front());
      first = std::min(first, y0);
      last = std::max(last, y0 + static_cast<int>(o.extra.size()) - 2);
    }
  }
  if (first > last) return out;
  for (int y = first; y <= last; ++y) out.years.push_back(y);
  const std::size_t width = out.years.size();
  out.cfads.assign(out.runs * width, 0.0);
  for (std::size_t r = 0; r < out.runs; ++r) {
    const risk::Outcome& o = outcomes[r];
    double* row = out.cfads.data() + r * width;
    if (!o.ok) {
      std::fill(row, row + width, NaN);
      continue;
    }
    if (o.extra.size() < 2) continue;
    // Column of the draw's first year: 2 when it starts in 2028 and the earliest start is 2026.
    // `first` and `last` span all these draws, so the offset is not negative and the copy stays
    // inside the row.
    const std::size_t at = static_cast<std::size_t>(static_cast<int>(o.extra.front()) - first);
    std::copy(o.extra.begin() + 1, o.extra.end(), row + at);
  }
  return out;
}

}  // namespace tarvo::shell::portfolio
