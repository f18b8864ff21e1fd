// Exchange rates for the display currency: a live table from a public service,
// cached for 1800 s, with a fixed fallback rate when the service cannot be reached.
#include <chrono>
#include <ctime>
#include <cstdlib>

#include "base/json_guard.hpp"
#include "base/number_text.hpp"
#include "schema/format.hpp"
#include "shell/api_internal.hpp"
#include "shell/units.hpp"
#include "wacc/wacc.hpp"

namespace tarvo::shell {

namespace {

constexpr double kCacheSeconds = 1800.0;
constexpr std::chrono::seconds kFxTimeout{6};

// Any service that answers this path with {"rates": {code: units per USD}} will do;
// TARVO_FX_URL replaces the whole address (tests point it at a local server).
std::string fx_url() {
  if (const char* u = std::getenv("TARVO_FX_URL"); u && *u) return u;
  return "https://open.er-api.com/v6/latest/USD";
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double positive_entry(const Json& table, std::string_view code) {
  auto it = table.find(code);
  if (it == table.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

double cny_per_usd(const Json& table) {
  double c = positive_entry(table, "CNY");
  return c == 0.0 ? 7.0 : c;
}

std::optional<Json> fetch_rates() {
  auto body = wacc::https_get(fx_url(), kFxTimeout);
  if (!body) return std::nullopt;
  try {
    Json doc = base::parse_json_guarded(*body);
    if (!doc.is_object() || !doc.contains("rates") || !doc["rates"].is_object()) return std::nullopt;
    Json rates = doc["rates"];
    if (positive_entry(rates, "CNY") > 0.0) return rates;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string utc_date(double epoch_seconds) {
  const std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

Json fallback_table() {
  double r = param_number(engine::DEFAULTS, "exchange_rate").value_or(0.0);
  return Json{{"CNY", r != 0.0 ? r : 7.0}, {"USD", 1.0}};
}

}  // namespace

std::shared_ptr<const Json> Api::fx_table(bool force) {
  const double now = now_seconds();
  FxCache cached = fx_cache();
  if (!force && cached.table && now - cached.ts < kCacheSeconds) return cached.table;
  if (auto rates = fetch_rates()) {
    FxCache fresh{std::make_shared<const Json>(std::move(*rates)), now, "live"};
    ApiAccess::put(*this, &State::fx, fresh);
    return fresh.table;
  }
  if (cached.table && cached.src == "live") return cached.table;
  FxCache fb{std::make_shared<const Json>(fallback_table()), cached.ts, "fallback"};
  ApiAccess::put(*this, &State::fx, fb);
  return fb.table;
}

// CNY, any text that is not a listed code (shown as CNY), and a currency at the
// user's own rate need no table: asking for one would reach for the network for
// nothing, on every call while it is down.
DisplayCurrency Api::display_currency(const engine::ParamSet& params) {
  const std::string code = params.text("display_ccy");
  const double user = param_number(params, "fx_rate").value_or(0.0);
  const std::int64_t scale = static_cast<std::int64_t>(param_number(params, "amount_scale").value_or(1.0));
  if (!reads_rates(code) || user > 0.0) return shell::display_currency(code, Json(), user, scale);
  auto table = fx_table(false);
  // The table and its source are read as one pair, in case another call refreshed both.
  const FxCache fx = fx_cache();
  if (fx.table) table = fx.table;
  RateOrigin origin;
  if (fx.src == "live") {
    origin.source = "live";
    origin.asof = utc_date(fx.ts);
  } else {
    // A rate the program carries is a reference value, not a quote of any day.
    origin.source = "built-in";
  }
  return shell::display_currency(code, *table, 0.0, scale, origin);
}

DisplayCurrency ApiAccess::display_currency(Api& api, const engine::ParamSet& params) {
  return api.display_currency(params);
}

Json call_fx_rate(Api& api, const Json& args) {
  auto table = ApiAccess::fx_table(api, bool_arg(args, "force"));
  // The table and its source are read as one pair, in case another call refreshed both.
  FxCache fx = api.fx_cache();
  if (fx.table) table = fx.table;
  double c = cny_per_usd(*table);
  const std::string& src = fx.src;
  return Json{{"ok", true},
              {"rates", *table},
              {"source", src.empty() ? std::string("fallback") : src},
              {"usd_cny", base::round_to(c, 4)},
              {"note", "1 美元 = " + schema::group_fixed(c, 4) + " 元"}};
}

}  // namespace tarvo::shell
