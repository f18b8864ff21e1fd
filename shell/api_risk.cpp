// The risk calls: the yield's P-cases side by side, and Monte Carlo runs of the whole
// model. Both are loops around the one model run that compute makes, with the same
// market inputs; both keep nothing and stay in CNY.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "engine/finance.hpp"
#include "risk/energy_cases.hpp"
#include "risk/latin_hypercube.hpp"
#include "risk/report.hpp"
#include "risk/statistics.hpp"
#include "shell/units.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"
#include "shell/risk_internal.hpp"
#include "shell/whatif_internal.hpp"

namespace tarvo::shell {

namespace {

// Stands for a figure that does not exist: a share of nothing, or a lock-up level the form does
// not set. Code here tests for it with std::isfinite, since NaN does not equal even itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// More refused runs than this and the figures describe a different project than
// the one asked about: the call fails instead.
constexpr double MAX_FAILED_SHARE = 0.05;

// The reply carries a field member in either case, null when no input is to blame, so a caller can
// read it without testing for it. The arg member is left out when its text is empty.
Json error_reply(std::string text, std::string arg = {}, std::optional<std::string> field = std::nullopt) {
  Json r = reserved_object(4);
  r["ok"] = false;
  r["error"] = std::move(text);
  r["field"] = field ? Json(*field) : Json(nullptr);
  if (!arg.empty()) r["arg"] = std::move(arg);
  return r;
}


// Zero out of zero is undefined, not zero, hence NaN. Both counts are converted before dividing,
// as integer division would turn 3 of 200 into 0 instead of 0.015.
double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? NaN : static_cast<double>(part) / static_cast<double>(whole);
}

// The share of all the runs in which `hit` holds. A run the model refused is in the
// count: a project that cannot carry its debt is the worst outcome, not a missing one.
template <class Hit>
double share_of_runs(const std::vector<risk::Outcome>& runs, Hit hit) {
  std::size_t hits = 0;
  for (const auto& o : runs) hits += hit(o);
  return share(hits, runs.size());
}

// A DSCR level is missed by every run that cannot carry its debt, and by a run whose
// minimum DSCR falls below it as a covenant counts it (each run its own level).
template <class Level>
double dscr_below(const std::vector<risk::Outcome>& runs, std::size_t dscr, Level level) {
  return share_of_runs(runs, [&](const risk::Outcome& o) {
    if (o.cannot_carry) return true;
    return o.ok && engine::below_covenant(o.values[dscr], level(o));
  });
}

// Evaluated at compile time for the chances in call_risk. An unknown name yields METRIC_COUNT, one
// past the last index, so a name passed here has to be one of risk::METRICS.
constexpr std::size_t metric_index(std::string_view name) {
  for (std::size_t i = 0; i < risk::METRIC_COUNT; ++i)
    if (risk::METRICS[i] == name) return i;
  return risk::METRIC_COUNT;
}

// The driver whose sampled values the model refused most often; null when the
// refusals name no driver (a sampled value that broke another input's bound).
const risk::Driver* culprit(const std::vector<risk::Driver>& drivers, const std::vector<risk::Outcome>& runs) {
  std::vector<std::size_t> named(drivers.size(), 0);
  for (const auto& o : runs) {
    if (o.ok || o.cannot_carry) continue;
    for (std::size_t d = 0; d < drivers.size(); ++d)
      if (o.refused == drivers[d].key) ++named[d];
  }
  auto most = std::max_element(named.begin(), named.end());
  return most == named.end() || *most == 0 ? nullptr : &drivers[most - named.begin()];
}

Json summary_json(const risk::Summary& s) {
  Json j = reserved_object(8);
  j["mean"] = s.mean;
  j["sd"] = s.sd;
  j["p10"] = s.p10;
  j["p50"] = s.p50;
  j["p90"] = s.p90;
  j["min"] = s.min;
  j["max"] = s.max;
  j["n"] = s.n;
  return j;
}

Json driver_json(const risk::Driver& d) {
  Json j = reserved_object(8);
  j["key"] = d.key;
  j["label"] = field_label(d.key);
  j["label_en"] = field_label_en(d.key);
  j["base"] = d.base;
  // The members that follow depend on dist: a triangular driver has lo, mode and hi but no sd, so
  // a reader must look at dist first. The longest form fills the eight reserved places.
  switch (d.spread.dist) {
    case risk::Dist::normal:
      j["dist"] = "normal";
      j["sd"] = d.spread.sd;
      break;
    case risk::Dist::triangular:
      j["dist"] = "triangular";
      j["lo"] = d.spread.lo;
      j["mode"] = d.spread.mode;
      j["hi"] = d.spread.hi;
      break;
    case risk::Dist::uniform:
      j["dist"] = "uniform";
      j["lo"] = d.spread.lo;
      j["hi"] = d.spread.hi;
      break;
  }
  return j;
}

// A covenant level of the debt ("lockup_dscr", "default_dscr"), when the model has one.
double level_of(const engine::ParamSet& p, std::string_view key) {
  auto v = param_number(p, key);
  return v && *v > 0.0 ? *v : NaN;
}
double lockup_of(const engine::ParamSet& p) { return level_of(p, "lockup_dscr"); }

bool cannot_carry(const std::exception& e) {
  const auto* refused = dynamic_cast<const engine::LoanRefused*>(&e);
  return refused && refused->why == engine::LoanRefused::Why::cannot_carry;
}

}  // namespace

Json error_reply(const ArgError& e) { return error_reply(e.text, e.arg, e.field); }

std::optional<Json> decode_risk_form(const Json& args, engine::ParamSet& out) {
  try {
    out = decode_form(raw_arg(args));
  } catch (const std::exception& e) {
    Json r = failure_reply(e);
    r["arg"] = "raw";
    return r;
  }
  return std::nullopt;
}

Json call_yield_cases(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode_risk_form(args, decoded)) return *failed;
  const Sigmas s = read_sigmas(decoded);
  const DisplayCurrency ccy = ApiAccess::display_currency(api, decoded);
  const double p50 = param_number(decoded, "actual_gen_hours")
                         .value_or(param_number(engine::DEFAULTS, "actual_gen_hours").value_or(0.0));
  Json rows = Json::array();
  for (const auto& c : risk::ENERGY_CASES) {
    engine::ParamSet params = decoded;
    const double hours = risk::case_hours(c, p50, s.iav, s.unc);
    params.set("actual_gen_hours", hours);
    engine::ModelResult m;
    try {
      m = ApiAccess::compute_with_live(api, params);
    } catch (const std::exception& e) {
      return failure_reply(e, std::string(c.name) + ": ");
    }
    const auto& mt = m.metrics;
    Json row = reserved_object(10);
    row["name"] = c.name;
    row["name_en"] = c.name_en;
    row["hours"] = hours;
    row["pirr"] = schema::fmt_pct(mt.get("project_irr"));
    row["eirr"] = schema::fmt_pct(mt.get("equity_irr"));
    row["npv"] = schema::fmt_num(mt.get("project_npv") * ccy.amount, 0);
    row["enpv"] = schema::fmt_num(mt.get("equity_npv") * ccy.amount, 0);
    row["lcoe"] = schema::fmt_num(mt.get("lcoe") * ccy.scale, 4);
    row["dscr"] = schema::fmt_num(mt.get("min_dscr"), 2);
    row["payback"] = schema::fmt_num(mt.get("project_payback"), 1);
    rows.push_back(std::move(row));
  }
  Json r = reserved_object(5);
  r["ok"] = true;
  r["sigma1"] = risk::sigma_over(s.iav, s.unc, 1.0);
  r["sigma10"] = risk::sigma_over(s.iav, s.unc, 10.0);
  r["sigma_source"] = s.source;
  r["rows"] = std::move(rows);
  r["ccy"] = ccy_json(ccy);
  return r;
}

namespace {

// The page's risk reply in the display currency: the NPVs' statistics, histogram edges
// and base values in the amount scale, the LCOE's at the rate. The kept report (the
// workbook's Risk sheet) and a portfolio's risk columns stay in CNY, as labelled.
void show_in(Json& r, const DisplayCurrency& ccy) {
  if (!r.value("ok", false)) return;
  const std::pair<std::string_view, double> converted[] = {
      {"project_npv", ccy.amount}, {"equity_npv", ccy.amount}, {"lcoe", ccy.scale}};
  for (const auto& [metric, factor] : converted) {
    const double f = factor;
    if (f == 1.0) continue;
    const std::string key(metric);
    auto times = [f](Json& x) {
      if (x.is_number()) x = x.get<double>() * f;
    };
    if (r["stats"].contains(key))
      for (auto it = r["stats"][key].begin(); it != r["stats"][key].end(); ++it)
        if (it.key() != "n") times(it.value());
    if (r["hist"].contains(key))
      for (auto& e : r["hist"][key]["edges"]) times(e);
    if (r["base"].contains(key)) times(r["base"][key]);
  }
  r["ccy"] = ccy_json(ccy);
}

}  // namespace

Json call_risk(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode_risk_form(args, decoded)) return *failed;
  RiskArgs ra;
  if (auto e = read_risk_args(args, decoded, read_sigmas(decoded), ra)) return error_reply(*e);
  const std::vector<double> u = risk::latin_hypercube(ra.runs, ra.drivers.size(), ra.seed);
  Json r = risk_reply(api, decoded, ra, u, RiskKeep{.report = true});
  show_in(r, ApiAccess::display_currency(api, decoded));
  return r;
}

Json risk_reply(Api& api, const engine::ParamSet& decoded, const RiskArgs& ra, std::span<const double> u,
                const RiskKeep& keep) {
  const whatif::FormRuns form(api, decoded);
  engine::ModelResult base;
  try {
    base = form.run({});
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  const double hurdle = ra.hurdle.value_or(base.metrics.get("wacc_capm"));
  const double base_lockup = lockup_of(base.p);

  // Every run is the plain run of the form with the drivers' values changed, the
  // market inputs included; each worker keeps its own set of changes.
  const risk::MakeRun make_run = [&]() -> risk::RunFn {
    return [&, changes = engine::ParamSet()](std::span<const double> values) mutable {
      for (std::size_t d = 0; d < ra.drivers.size(); ++d) {
        if (ra.drivers[d].whole)
          changes.set(ra.drivers[d].key, static_cast<std::int64_t>(values[d]));
        else
          changes.set(ra.drivers[d].key, values[d]);
      }
      risk::Outcome o;
      try {
        const engine::ModelResult m = form.run(changes);
        for (std::size_t i = 0; i < risk::METRIC_COUNT; ++i) o.values[i] = m.metrics.get(risk::METRICS[i]);
        o.lockup = lockup_of(m.p);
        if (keep.cfads && !m.yr.empty()) {
          const auto cfads = m.array("cfads");
          o.extra.reserve(cfads.size() + 1);
          // The commissioning year is the first operating year; construction precedes it.
          const double start = param_number(m.p, "start_year").value_or(param_number(engine::DEFAULTS, "start_year").value_or(0.0));
          o.extra.push_back(start - m.t + (m.yr.front() - 1));
          o.extra.insert(o.extra.end(), cfads.begin(), cfads.end());
        }
        o.in_default = level_of(m.p, "default_dscr");
        const auto equity = m.array("cf_equity");
        o.equity_lost = std::accumulate(equity.begin(), equity.end(), 0.0) < 0.0;
        o.ok = true;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        o.cannot_carry = cannot_carry(e);
        o.error = failure_text(e);
        if (const Json f = failure_field(e); f.is_string()) o.refused = f.get<std::string>();
      }
      return o;
    };
  };
  std::vector<risk::Outcome> kept_runs = risk::run_sample(ra.drivers, ra.runs, u, ra.threads, make_run);
  const std::vector<risk::Outcome>& runs = keep.runs ? (*keep.runs = std::move(kept_runs)) : kept_runs;

  const std::size_t failed = static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const auto& o) { return !o.ok; }));
  const std::size_t carried_not = static_cast<std::size_t>(
      std::count_if(runs.begin(), runs.end(), [](const auto& o) { return o.cannot_carry; }));
  // A debt the project cannot carry is a result of the spread; any other refusal is a
  // sampled value the model has no answer for.
  if (static_cast<double>(failed - carried_not) > MAX_FAILED_SHARE * static_cast<double>(runs.size())) {
    const std::string pct = schema::group_fixed(100.0 * share(failed - carried_not, runs.size()), 1);
    if (const risk::Driver* d = culprit(ra.drivers, runs))
      return error_reply("RiskError: 在 " + pct + "% 的模拟中「" + field_label(d->key) +
                             "」的抽样值被模型拒绝，请收窄其分布 · In " + pct + "% of the runs the sampled " +
                             field_label_en(d->key) + " was refused by the model; narrow its distribution",
                         "drivers", d->key);
    const auto first = std::find_if(runs.begin(), runs.end(), [](const auto& o) { return !o.ok && !o.cannot_carry; });
    return error_reply("RiskError: 在 " + pct + "% 的模拟中模型拒绝了抽样值 · The model refused the sampled values in " +
                           pct + "% of the runs: " + first->error,
                       "drivers");
  }

  auto report = std::make_shared<risk::RiskReport>();
  report->runs = ra.runs;
  report->seed = ra.seed;
  report->failed = failed;
  report->cannot_carry = carried_not;
  report->hurdle = hurdle;
  report->lockup = base_lockup;
  report->drivers = ra.drivers;
  std::vector<double> sorted;
  sorted.reserve(runs.size());
  for (std::size_t i = 0; i < risk::METRIC_COUNT; ++i) {
    sorted.clear();
    for (const auto& o : runs)
      if (o.ok && std::isfinite(o.values[i])) sorted.push_back(o.values[i]);
    std::sort(sorted.begin(), sorted.end());
    report->metrics.push_back({risk::METRICS[i], risk::summarise(sorted), risk::histogram(sorted)});
  }
  constexpr std::size_t DSCR = metric_index("min_dscr"), EIRR = metric_index("equity_irr"),
                        PNPV = metric_index("project_npv");
  report->chances.push_back({"min_dscr_below_1", dscr_below(runs, DSCR, [](const risk::Outcome&) { return 1.0; })});
  if (std::isfinite(base_lockup))
    report->chances.push_back(
        {"min_dscr_below_lockup", dscr_below(runs, DSCR, [](const risk::Outcome& o) { return o.lockup; })});
  if (std::isfinite(level_of(base.p, "default_dscr")))
    report->chances.push_back(
        {"min_dscr_below_default", dscr_below(runs, DSCR, [](const risk::Outcome& o) { return o.in_default; })});
  // An equity that loses money has no IRR to compare, and it surely misses the hurdle.
  report->chances.push_back({"equity_irr_below_hurdle", share_of_runs(runs, [&](const risk::Outcome& o) {
                               const double v = o.values[EIRR];
                               return o.ok && (std::isnan(v) ? o.equity_lost : v < hurdle);
                             })});
  report->chances.push_back({"project_npv_below_0", share_of_runs(runs, [](const risk::Outcome& o) {
                               return o.ok && o.values[PNPV] < 0.0;
                             })});

  Json stats = reserved_object(risk::METRIC_COUNT);
  Json hist = reserved_object(risk::METRIC_COUNT);
  for (const auto& m : report->metrics) {
    stats[std::string(m.metric)] = summary_json(m.summary);
    Json hj = reserved_object(2);
    hj["edges"] = m.hist.edges;
    hj["counts"] = m.hist.counts;
    hist[std::string(m.metric)] = std::move(hj);
  }
  Json prob = reserved_object(report->chances.size());
  for (const auto& c : report->chances) prob[std::string(c.name)] = c.share;
  // Kept beside the compute's result, never in place of it, for the workbook's Risk sheet.
  if (keep.report)
    ApiAccess::put(api, &ApiAccess::State::last_risk, std::shared_ptr<const risk::RiskReport>(std::move(report)));

  Json base_metrics = reserved_object(risk::METRIC_COUNT);
  for (auto name : risk::METRICS) base_metrics[std::string(name)] = base.metrics.get(name);
  Json drivers = Json::array();
  for (const auto& d : ra.drivers) drivers.push_back(driver_json(d));

  Json r = reserved_object(14);
  r["ok"] = true;
  r["runs"] = ra.runs;
  r["seed"] = ra.seed;
  r["failed"] = failed;
  r["cannot_carry"] = carried_not;
  r["stats"] = std::move(stats);
  r["prob"] = std::move(prob);
  r["hist"] = std::move(hist);
  r["hurdle"] = hurdle;
  r["lockup"] = base_lockup;
  r["default_dscr"] = level_of(base.p, "default_dscr");
  r["base"] = std::move(base_metrics);
  r["drivers"] = std::move(drivers);
  r["sigma_source"] = read_sigmas(decoded).source;
  return r;
}

}  // namespace tarvo::shell
