// The hourly calls: import_profile reads an analyst's CSV of a generation profile, an
// hourly price curve or a time-of-day table; dispatch answers one year's schedule.
#include <cmath>

#include "engine/hourly.hpp"
#include "engine/profile.hpp"
#include "shell/api_internal.hpp"

namespace tarvo::shell {

namespace {

// A `line` of 0 or less is left out of the reply, so a caller with no CSV line to point at omits
// the argument.
Json refused(std::string error, std::string_view field, int line = 0) {
  Json out{{"ok", false}, {"error", std::move(error)}, {"field", field}};
  if (line > 0) out["line"] = line;
  return out;
}

}  // namespace

// Keeps nothing in the Api: the parsed series goes back to the page in the reply.
Json call_import_profile(Api&, const Json& args) {
  const auto kind_it = args.find("kind");
  engine::HourlyKind kind{};
  // The order matters: get_ref needs a string, and kind_from_key fills `kind` for the reading
  // below.
  if (kind_it == args.end() || !kind_it->is_string() || !engine::kind_from_key(kind_it->get_ref<const std::string&>(), kind))
    return refused("ValueError: 「kind」取值无效：" + text_arg(args, "kind") + "（应为 profile、prices 或 tod）", "kind");
  const auto text_it = args.find("text");
  if (text_it == args.end() || !text_it->is_string())
    return refused("ValueError: 「text」应为 CSV 文件的文本", "text");
  try {
    const engine::HourlySeries s = engine::read_hourly_csv(text_it->get_ref<const std::string&>(), kind);
    Json out = reserved_object(5);
    out["ok"] = true;
    out["values"] = s.values;
    out["years"] = s.years();
    // A first-year sum is given for a generation profile alone; prices and tod get null.
    out["first_year_hours"] = kind == engine::HourlyKind::profile ? Json(s.year_sum(0)) : Json(nullptr);
    out["peak"] = s.peak();
    return out;
  } catch (const engine::HourlyRefused& e) {
    return refused(failure_text(e), e.key, e.line);
  }
}

}  // namespace tarvo::shell

namespace tarvo::shell {

// The hourly schedule of one operating year of the form values' run.
Json call_dispatch(Api& api, const Json& args) {
  const auto year_it = args.find("year");
  // 3.0 passes and 2.5 is refused. NaN is refused too, as it never equals its own floor; infinity
  // does, and is caught by the cast's bound below.
  if (year_it == args.end() || !year_it->is_number() || year_it->get<double>() != std::floor(year_it->get<double>()))
    return refused("ValueError: 「year」应为运营年份（从 1 起的整数）：" + text_arg(args, "year"), "year");
  const RunOutcome outcome = api.run(map_arg(args, "raw"));
  if (!outcome.run) return outcome.failure;
  const double year = year_it->get<double>();
  try {
    // Converting a double outside int's range is undefined, so the size is tested first: 2024
    // stays 2024, while 1e6, 1e12 or infinity becomes 0. Zero and negative years reach
    // year_schedule unchanged.
    const int k = std::fabs(year) < 1e6 ? static_cast<int>(year) : 0;
    const engine::DispatchSchedule d = engine::year_schedule(outcome.run->result, k);
    const engine::DispatchTotals& t = d.totals;
    Json out = reserved_object(16);
    out["ok"] = true;
    out["year"] = k;
    out["generation"] = d.generation;
    out["export"] = d.exported;
    out["charge"] = d.charge;
    out["grid_charge"] = d.grid_charge;
    out["discharge"] = d.discharge;
    out["soc"] = d.soc;
    out["curtailed"] = d.curtailed;
    out["price"] = d.price;
    out["revenue"] = t.revenue;
    out["storage_revenue"] = t.storage_revenue;
    out["cycles"] = t.cycles;
    // Curtailing 50 of 200 generated gives 0.25; a year without generation gives 0 instead of
    // dividing by zero.
    out["curtailed_share"] = t.generation > 0 ? t.curtailed / t.generation : 0.0;
    return out;
  } catch (const engine::InvalidInput& e) {
    return failure_reply(e);
  }
}

}  // namespace tarvo::shell
