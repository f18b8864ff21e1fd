// The bounded inputs, one row each, in form order.
#include "engine/bounds.hpp"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/keys.hpp"

namespace tarvo::engine {

namespace {

constexpr InputBound share(std::string_view key) { return {key, BoundKind::share, 0.0, 1.0}; }
constexpr InputBound hours(std::string_view key) { return {key, BoundKind::hours_per_year, 0.0, 8760.0}; }
constexpr InputBound years(std::string_view key, double lo, double hi) { return {key, BoundKind::whole_years, lo, hi}; }
// Interest and discount rates: a negative policy rate is real, above 50 % no lender lends.
constexpr InputBound rate(std::string_view key) { return {key, BoundKind::rate, -0.05, 0.50}; }
// Prices and unit costs, in 元/W, 元/Wh or 元/kWh: a thousand times any market price.
constexpr InputBound price(std::string_view key) { return {key, BoundKind::range, 0.0, 1000.0}; }
// The largest plants built are a few GW; 100 GW is no plant at all.
constexpr InputBound capacity(std::string_view key) { return {key, BoundKind::positive, 0.0, 100000.0, true, false}; }

// Shares: a loss, a haircut, a discount, a fee, a tax or a part financed by debt is
// part of the amount it is taken from. Interest rates and inflation are no parts of a
// whole and have ranges of their own; the storage ratio is not capped.
constexpr InputBound ROWS[] = {
    {"storage_ratio", BoundKind::non_negative, 0.0, NO_LIMIT},
    {"storage_duration", BoundKind::non_negative, 0.0, NO_LIMIT},
    years("construct_period", 1, 10),
    years("oper_period", 1, 100),
    capacity("cap_ac_mw"),
    capacity("cap_dc_mw"),
    {"grid_limit_mw", BoundKind::non_negative, 0.0, NO_LIMIT},
    hours("actual_gen_hours"),
    share("line_loss"),
    hours("market_trade_hours"),
    hours("overgen_hours"),
    share("first_year_haircut"),
    share("annual_degradation"),
    // The yield's uncertainties: at 25 % both, the P99 is still a fifth of the P50
    // rather than a negative yield.
    {"gen_sigma_iav", BoundKind::share, 0.0, 0.25},
    {"gen_sigma_unc", BoundKind::share, 0.0, 0.25},
    price("benchmark_tariff"),
    price("market_price"),
    price("overgen_price"),
    price("storage_elec_price"),
    price("grid_fee"),
    price("ancillary_fee"),
    share("guarantee_discount"),
    price("subsidy_price"),
    {"storage_days", BoundKind::days_per_year, 0.0, 366.0},
    price("storage_lease_price"),
    price("storage_unit_price"),
    share("owner_mgmt_rate_stor"),
    price("replace_cost"),
    // A store gives back at most what it took; more than a cycle an hour is no schedule.
    {"storage_rte", BoundKind::share, 0.0, 1.0, true, false},
    {"storage_max_cycles", BoundKind::range, 0.0, 24.0, true, false},
    price("epc_price_station"),
    share("owner_mgmt_rate_stn"),
    price("predev_price_per_w"),
    share("salvage_rate"),
    share("decomm_ratio"),
    share("om_cost_pct"),
    share("land_tax_rate"),
    share("property_tax_rate"),
    // Costs fall by a tenth a year at the most, as prices do after a boom.
    {"cpi", BoundKind::rate, -0.10, 0.50},
    share("self_rep_rate_in"),
    share("self_rep_rate_out"),
    share("out_rep_rate_in"),
    share("out_rep_rate_out"),
    share("insurance_rate"),
    share("ins_rate2"),
    share("ins_rate3"),
    share("ins_rate4"),
    share("ins_rate5"),
    share("insurance_fixed_rate"),
    share("debt_ratio"),
    rate("debt_rate"),
    // A loan outliving the plant is never repaid from its cash.
    {"debt_tenor", BoundKind::whole_years, 1, 100, false, false, "oper_period"},
    // A reserve of two years' debt service is already more than lenders ask.
    {"dsra_months", BoundKind::range, 0.0, 24.0},
    rate("wc_loan_rate"),
    years("mra_years", 1, 100),
    share("wc_loan_ratio"),
    share("tax_rate"),
    share("withholding_rate"),
    share("reserve_rate"),
    share("vat_rate"),
    share("sales_tax_rate"),
    share("local_levy_rate"),
    share("city_constr_tax"),
    share("edu_surcharge"),
    // Below 1 a lender's target would size debt service above the cash that pays it.
    {"target_dscr", BoundKind::cover_ratio, 1.0, 5.0},
    {"lockup_dscr", BoundKind::cover_ratio, 0.0, 5.0},
    {"default_dscr", BoundKind::cover_ratio, 0.0, 5.0},
    rate("wacc_rd"),
    // The user's own exchange rate; left empty, the rate table's applies.
    {"fx_rate", BoundKind::positive, 0.0, NO_LIMIT, true, false},
};

std::string shown(double v) {
  std::string s = std::to_string(v);
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The engine's own wording, for callers that show the key; the shell words it for a
// person by the field's label.
std::string refusal(const InputBound& b, double v) {
  const std::string key(b.key);
  switch (b.kind) {
    case BoundKind::whole_years:
      return key + " must be a whole number of years from " + shown(b.lo) + " to " + shown(b.hi) + " (got " +
             shown(v) + ")";
    case BoundKind::positive:
      if (v > b.hi) return key + " must be at most " + shown(b.hi) + " (got " + shown(v) + ")";
      return key + " must be above 0 (got " + shown(v) + ")";
    case BoundKind::non_negative:
      return key + " must be 0 or more (got " + shown(v) + ")";
    default:
      return key + " must be from " + shown(b.lo) + " to " + shown(b.hi) + " (got " + shown(v) + ")";
  }
}

}  // namespace

const std::span<const InputBound> INPUT_BOUNDS{ROWS, std::size(ROWS)};

bool InputBound::admits(double v) const {
  if (kind == BoundKind::whole_years) v = std::trunc(v);
  if (std::isnan(v)) return false;
  const bool above_lo = lo_open ? v > lo : v >= lo;
  const bool below_hi = hi_open ? v < hi : v <= hi;
  // An infinite input passes no end, even an unlimited one: nothing is sized by infinity.
  return above_lo && below_hi && std::isfinite(v);
}

void check_bounds(const ParamSet& p) {
  // Every run checks every row: the rows' key ids are looked up once, not per run.
  static const std::vector<int> ids = [] {
    std::vector<int> out;
    for (const InputBound& b : INPUT_BOUNDS) out.push_back(known_key(b.key));
    return out;
  }();
  static const std::vector<int> limit_ids = [] {
    std::vector<int> out;
    for (const InputBound& b : INPUT_BOUNDS) out.push_back(b.at_most.empty() ? -1 : known_key(b.at_most));
    return out;
  }();
  for (std::size_t row = 0; row < INPUT_BOUNDS.size(); ++row) {
    const InputBound& b = INPUT_BOUNDS[row];
    const int id = ids[row];
    const Value* given = id >= 0 ? p.find(static_cast<Key>(id)) : p.find(b.key);
    // An empty text is "not set" where the run reads it at all; the run decides.
    if (!given || (std::holds_alternative<std::string>(*given) && std::get<std::string>(*given).empty())) continue;
    const double v = id >= 0 ? p.num(static_cast<Key>(id)) : p.num(b.key);
    if (!b.admits(v)) throw InvalidInput(refusal(b, v), std::string(b.key), &b, v);
    if (b.at_most.empty()) continue;
    const int other = limit_ids[row];
    const Value* limit = other >= 0 ? p.find(static_cast<Key>(other)) : p.find(b.at_most);
    if (!limit || (std::holds_alternative<std::string>(*limit) && std::get<std::string>(*limit).empty())) continue;
    const double most = other >= 0 ? p.num(static_cast<Key>(other)) : p.num(b.at_most);
    const bool whole = b.kind == BoundKind::whole_years;
    if ((whole ? std::trunc(v) : v) > (whole ? std::trunc(most) : most))
      throw InvalidInput(std::string(b.key) + " must be at most " + std::string(b.at_most) + " (got " + shown(v) +
                             " against " + shown(most) + ")",
                         std::string(b.key), &b, v);
  }
}

void check_limits_on_defaults(const ParamSet& overrides) {
  for (const InputBound& b : INPUT_BOUNDS) {
    if (b.at_most.empty() || (!overrides.contains(b.key) && !overrides.contains(b.at_most))) continue;
    ParamSet pair;
    for (std::string_view key : {b.key, b.at_most}) {
      const Value* v = overrides.find(key);
      if (!v) v = DEFAULTS.find(key);
      if (v) pair.set(key, *v);
    }
    check_bounds(pair);
  }
}

const InputBound* input_bound(std::string_view key) {
  for (const auto& b : INPUT_BOUNDS)
    if (b.key == key) return &b;
  return nullptr;
}

}  // namespace tarvo::engine
