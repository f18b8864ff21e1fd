// `tarvo-cli model [OVERRIDES_JSON]`: one model run, the whole result as one JSON object.
// A stable interface for scripts: member order is the engine's, doubles round-trip
// exactly, and NaN / infinities are the strings "nan", "inf", "-inf".
#include <cmath>
#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "schema/params.hpp"
#include "shell/cli/commands.hpp"

namespace {

using nlohmann::ordered_json;
namespace engine = tarvo::engine;

// Runs the engine once on optional overrides and prints the outcome as a single JSON line.
// run_model turns the argument into a typed ParamSet, calls compute, and hands the result to
// result_json, which passes real numbers through number() so that non-finite ones survive as text.
// Bad arguments end with status 2 and a throwing compute with status 1, both explained on stderr.
constexpr const char* USAGE = "model [OVERRIDES_JSON]     run the model; print the result as JSON";

// JSON has no literal for NaN or the infinities, and dump() would write them as null, losing which
// one it was.
ordered_json number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// The two numeric types are probed first; std::get then throws std::bad_variant_access if the
// value is not a string either.
ordered_json value(const engine::Value& v) {
  if (const double* d = std::get_if<double>(&v)) return number(*d);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::get<std::string>(v);
}

int usage_error(const std::string& why) {
  std::cerr << "tarvo-cli model: " << why << "\n"
            << "usage: tarvo-cli " << USAGE << "\n"
            << "  OVERRIDES_JSON is one JSON object of parameter key -> number or text,\n"
            << "  e.g. '{\"oper_period\": 30, \"benchmark_tariff\": 0.38}'\n";
  return 2;
}

ordered_json result_json(const engine::ModelResult& r) {
  ordered_json out = ordered_json::object();
  ordered_json p = ordered_json::object();
  for (const auto& [key, v] : r.p) p[key] = value(v);
  out["p"] = std::move(p);
  out["yr"] = r.yr;
  out["n"] = r.n;
  out["t"] = r.t;
  out["a"] = r.a;
  out["last"] = r.last;
  out["ytot"] = r.n;  // total years: the output has always named n twice
  ordered_json is_constr = ordered_json::array(), is_op = ordered_json::array();
  for (bool b : r.is_constr) is_constr.push_back(b);
  for (bool b : r.is_op) is_op.push_back(b);
  out["is_constr"] = std::move(is_constr);
  out["is_op"] = std::move(is_op);
  out["k"] = r.k;
  for (std::string_view name : engine::ModelResult::member_names()) {
    if (r.has_scalar(name)) {
      out[std::string(name)] = number(r.scalar(name));
      continue;
    }
    ordered_json row = ordered_json::array();
    for (double v : r.array(name)) row.push_back(number(v));
    out[std::string(name)] = std::move(row);
  }
  ordered_json metrics = ordered_json::object();
  for (std::string_view name : engine::Metrics::names())
    metrics[std::string(name)] = number(r.metrics.get(name));
  out["metrics"] = std::move(metrics);
  // The debt schedule by period, where the loan has periods shorter than its years; an
  // annual loan's periods are its years, already above.
  if (r.timeline.per_year() > 1) {
    ordered_json periods = ordered_json::object();
    for (std::string_view name : engine::ModelResult::period_names()) {
      ordered_json row = ordered_json::array();
      for (double v : r.period_array(name)) row.push_back(name == "year" ? ordered_json(static_cast<int>(v)) : number(v));
      periods[std::string(name)] = std::move(row);
    }
    out["periods"] = std::move(periods);
  }
  // Construction drawn month by month: its interest and the months' draws.
  if (r.draw_months > 0) {
    out["idc"] = number(r.p.num("idc"));
    ordered_json draws = ordered_json::object();
    for (std::string_view name : engine::ModelResult::draw_names()) {
      ordered_json row = ordered_json::array();
      for (double v : r.draw_array(name)) row.push_back(name == "month" ? ordered_json(static_cast<int>(v)) : number(v));
      draws[std::string(name)] = std::move(row);
    }
    out["draws"] = std::move(draws);
  }
  return out;
}

int run_model(const std::vector<std::string>& args) {
  if (args.size() > 1) return usage_error("too many arguments");
  engine::ParamSet overrides;
  if (!args.empty()) {
    ordered_json given = ordered_json::parse(args[0], nullptr, false);
    if (given.is_discarded()) return usage_error("OVERRIDES_JSON is not valid JSON");
    if (!given.is_object()) return usage_error("OVERRIDES_JSON must be a JSON object");
    for (const auto& [key, v] : given.items()) {
      // An integer too large for int64 is kept as a real rather than wrapped.
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)
        overrides.set(key, v.get<double>());
      else if (v.is_number_integer())
        overrides.set(key, v.get<std::int64_t>());
      else if (v.is_number())
        overrides.set(key, v.get<double>());
      else if (v.is_string())
        overrides.set(key, v.get<std::string>());
      else
        return usage_error("the value of '" + key + "' must be a number or a text");
    }
  }
  engine::ModelResult r;
  try {
    tarvo::schema::check_engine_values(overrides);
    r = engine::compute(overrides);
  } catch (const std::exception& e) {
    // A refused value names its key, as the other hosts' replies carry it in `field`.
    std::string field;
    if (const auto* bad = dynamic_cast<const tarvo::schema::CoerceError*>(&e)) field = bad->field;
    if (const auto* bad = dynamic_cast<const engine::InvalidInput*>(&e)) field = bad->key;
    std::cerr << "tarvo-cli model: " << e.what() << (field.empty() ? "" : " (field " + field + ")") << "\n";
    return 1;
  }
  std::cout << result_json(r).dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  return 0;
}

tarvo::cli::Register reg{"model", USAGE, run_model};

}  // namespace
