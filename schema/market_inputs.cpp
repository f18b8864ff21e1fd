/*
 * Fills the market-dependent parameters of a run from the live data and then starts the engine.
 * inject_market looks up the chosen country and sector, copies the market-wide rates and derives
 * the credit spread. compute_with_market calls it first because the engine works from the same
 * ParamSet, which stays changed for the caller afterwards.
 */
#include "schema/market_inputs.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "wacc/wacc_data.hpp"

namespace tarvo::schema {

using Json = nlohmann::ordered_json;

namespace {

// Returns a reference into `obj`, or to a static empty object when the member is missing or not an
// object, so callers can search the result without checking it.
const Json& member_or_empty(const Json& obj, std::string_view key) {
  static const Json kEmpty = Json::object();
  if (!obj.is_object()) return kEmpty;
  auto it = obj.find(key);
  return it == obj.end() || !it->is_object() ? kEmpty : *it;
}

// Every injected value is a floating-point number, whatever form the data holds it in.
double as_double(const Json& v) {
  // Null, arrays, objects and unreadable texts end in the throw below, so a caller that allows
  // null must test for it first.
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) {
    if (auto d = wacc::to_number(v.get_ref<const std::string&>(), false)) return *d;
  }
  // The replace handler keeps invalid UTF-8 in the data from raising a different exception while
  // the message is built.
  throw std::invalid_argument("could not convert to float: " + v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The form's DSCR estimate read as a number, a text included.
std::optional<double> dscr_estimate(const engine::ParamSet& p) {
  const engine::Value* v = p.find("wacc_dscr");
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return wacc::to_number(p.text("wacc_dscr"), false);
}

}  // namespace

engine::ModelResult compute_with_market(engine::ParamSet& params, const Json& live) {
  inject_market(params, live);
  return engine::compute(params);
}

// Keep this in step with inject_market: if it starts to read another key that is not listed here,
// the what-if loops would go on using an outdated injection.
const std::vector<std::string_view> MARKET_READS = {"wacc_country", "wacc_sector", "wacc_dscr"};

void inject_market(engine::ParamSet& params, const Json& live) {
  const std::string country = params.text("wacc_country");
  const Json& countries = member_or_empty(live, "countries");
  const Json* rec = nullptr;
  if (auto it = countries.find(country); it != countries.end() && it->is_object()) rec = &*it;

  if (rec) {
    if (auto crp = rec->find("crp"); crp != rec->end()) params.set("crp", as_double(*crp));
    auto ds = rec->find("ds");
    // For a known country, a missing, null or empty spread is written as 0. A missing "crp"
    // instead leaves the parameter as it was.
    bool empty = ds == rec->end() || ds->is_null() || (ds->is_string() && ds->get_ref<const std::string&>().empty());
    params.set("country_def_spread", empty ? 0.0 : as_double(*ds));
  }

  const Json& sectors = member_or_empty(live, "sectors");
  if (auto it = sectors.find(params.text("wacc_sector")); it != sectors.end())
    params.set("beta_u", as_double(*it));

  const std::pair<std::string_view, std::string_view> market[] = {
      {"erp", "erp"}, {"rf_usd", "risk_free_rate_usd"}, {"rf_cny", "risk_free_rate_cny"}};
  for (const auto& [from, to] : market) {
    if (!live.is_object()) break;
    auto it = live.find(from);
    if (it == live.end() || it->is_null()) continue;
    double v = as_double(*it);
    // Zero counts as no data, so the form's own rate is kept.
    if (v != 0.0) params.set(to, v);
  }

  double local = 0.0;
  if (!country.empty())
    if (auto rf = wacc::local_rf_of(country)) local = *rf / 100.0;
  // Written on every call, so a country without a local rate resets it to 0. The looked-up rate is
  // in percent: 2.5 is stored as 0.025.
  params.set("risk_free_rate_local", local);

  std::string rating;
  if (rec)
    if (auto it = rec->find("rating"); it != rec->end() && it->is_string()) rating = it->get<std::string>();

  // The form's own DSCR estimate, not the run's: the spread is fixed before the run.
  double dscr = dscr_estimate(params).value_or(0.0);
  // An absent, unreadable, zero or non-finite estimate is replaced by this default; a negative one
  // is passed on.
  if (dscr == 0.0 || !std::isfinite(dscr)) dscr = 1.836;
  // The rating stays empty when the country is unknown or has no text rating. The spread is
  // divided by 100, so 1.5 is stored as 0.015.
  params.set("credit_spread", wacc::credit_spread(dscr, rating) / 100.0);
}

}  // namespace tarvo::schema
