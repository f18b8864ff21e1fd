// Comparison runs on the current form values: the three form scenarios, a ±10 %
// sensitivity on twelve drivers and seven loan tenors. They keep nothing and
// stay in CNY.
#include <cmath>

#include "engine/bounds.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"
#include "shell/scenarios.hpp"

namespace tarvo::shell {

const std::vector<SensDriver> SENS_DRIVERS = {
    {"电价（PPA）", "Price (PPA)", "benchmark_tariff"},
    {"电站 EPC 单价", "Station EPC unit price", "epc_price_station"},
    {"首年发电小时", "First-year hours", "actual_gen_hours"},
    {"储能配置比例", "Storage ratio", "storage_ratio"},
    {"储能 EPC 单价", "Storage EPC unit price", "storage_unit_price"},
    {"项目前期开发费", "Pre-development cost", "predev_price_per_w"},
    {"债务比例", "Debt ratio", "debt_ratio"},
    {"债务利率", "Debt interest rate", "debt_rate"},
    {"增值税率", "VAT rate", "vat_rate"},
    {"人均年薪", "Average salary", "avg_salary"},
    {"运维其他费用", "Other O&M cost", "other_cost_rate"},
    {"土地年租金", "Land rent", "land_rent_usd"},
};

const std::vector<int> TERM_LEVELS = {5, 8, 10, 12, 15, 18, 20};
const std::vector<double> SENS_FACTORS = {0.9, 1.0, 1.1};
const std::vector<std::string_view> SENS_LEVELS = {"−10%", "基准 Base", "+10%"};  // U+2212 minus

namespace {

std::optional<double> number_of(const engine::Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

const engine::ParamSet* scenario_overrides(std::string_view name) {
  for (const auto& [n, overrides] : engine::SCENARIOS)
    if (n == name) return &overrides;
  return nullptr;
}

// The default and scenario figures of a relative override; nothing for one taken as it
// is (a text, a code, or a key whose default is zero, which has no share to scale by).
std::optional<std::pair<double, double>> relative(std::string_view key, const engine::Value& value) {
  const engine::Value* dflt = engine::DEFAULTS.find(key);
  if (!dflt || std::holds_alternative<std::int64_t>(value)) return std::nullopt;
  const auto target = number_of(value), base = number_of(*dflt);
  if (!target || !base || *base == 0.0) return std::nullopt;
  return std::pair{*base, *target};
}

engine::ParamSet scenario_changes(const engine::ParamSet& current, const engine::ParamSet& overrides) {
  engine::ParamSet out;
  for (const auto& [key, value] : overrides) {
    const auto rel = relative(key, value);
    const engine::Value* now = current.find(key);
    const auto mine = now ? number_of(*now) : std::nullopt;
    if (!rel || (now && !mine)) {
      out.set(key, value);
      continue;
    }
    const auto [base, target] = *rel;
    // Unchanged inputs get the scenario's own figure, not a product one rounding away from it.
    out.set(key, !mine || *mine == base ? target : *mine * (target / base));
  }
  return out;
}

engine::ParamSet scenario_base(const engine::ParamSet& current) {
  engine::ParamSet out = current;
  // Only the compared scenarios act on a project; the other presets are projects of
  // their own, whose values are the user's to start from.
  const std::string name = current.text("scenario");
  if (name != "保守" && name != "乐观") return out;
  const engine::ParamSet* applied = scenario_overrides(name);
  if (!applied) return out;
  for (const auto& [key, value] : *applied) {
    const auto rel = relative(key, value);
    const engine::Value* now = current.find(key);
    const auto mine = now ? number_of(*now) : std::nullopt;
    if (!rel || !mine || rel->second == 0.0) continue;
    const auto [base, target] = *rel;
    out.set(key, *mine == target ? base : *mine * (base / target));
  }
  return out;
}

namespace {

const std::vector<std::string> COMPARED = {"基准", "保守", "乐观"};

// Decodes the form values into `out`, or answers the decoding failure.
std::optional<Json> decode(const Json& args, engine::ParamSet& out) {
  try {
    out = decode_form(map_arg(args, "raw"));
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  return std::nullopt;
}

}  // namespace

Json scenario_row(std::string_view name, std::string_view name_en, const engine::Metrics& mt) {
  return Json{{"name", name},
              {"name_en", name_en},
              {"pirr", schema::fmt_pct(mt.get("project_irr"))},
              {"eirr", schema::fmt_pct(mt.get("equity_irr"))},
              {"npv", schema::fmt_num(mt.get("project_npv"), 0)},
              {"enpv", schema::fmt_num(mt.get("equity_npv"), 0)},
              {"lcoe", schema::fmt_num(mt.get("lcoe"), 4)},
              {"dscr", schema::fmt_num(mt.get("min_dscr"), 2)},
              {"payback", schema::fmt_num(mt.get("project_payback"), 1)}};
}

Json call_scenarios(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  const engine::ParamSet base = scenario_base(decoded);
  Json rows = Json::array();
  for (const auto& name : COMPARED) {
    engine::ParamSet params = base;
    if (const engine::ParamSet* overrides = scenario_overrides(name))
      for (const auto& [k, v] : scenario_changes(base, *overrides)) params.set(k, v);
    params.set("scenario", name);
    engine::ModelResult m;
    try {
      m = api._compute_with_live(params);
    } catch (const std::exception& e) {
      return failure_reply(e, name + ": ");
    }
    rows.push_back(scenario_row(name, schema::en(name), m.metrics));
  }
  return Json{{"ok", true}, {"rows", std::move(rows)}};
}

Json call_sensitivity(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  Json rows = Json::array();
  try {
    for (const auto& d : SENS_DRIVERS) {
      const double base = param_number(decoded, d.key).value_or(0.0);
      if (std::abs(base) < 1e-12) continue;  // nothing to move: no row
      Json cells = Json::array();
      const engine::InputBound* bound = engine::input_bound(d.key);
      for (double f : SENS_FACTORS) {
        // A valid input moved past its bounds (a debt ratio of 95 % by +10 %) has no
        // model to show: its cell is empty rather than the whole table refused.
        if (bound && !bound->admits(base * f)) {
          const double none = std::nan("");
          cells.push_back(Json{{"irr", none}, {"mirr", none}, {"eq_irr", none}, {"npv", none}, {"dscr", none}});
          continue;
        }
        engine::ParamSet params = decoded;
        params.set(d.key, base * f);
        const engine::ModelResult m = api._compute_with_live(params);
        const auto& mt = m.metrics;
        cells.push_back(Json{{"irr", mt.get("project_irr")},
                             {"mirr", mt.get("mirr_project")},
                             {"eq_irr", mt.get("equity_irr")},
                             {"npv", mt.get("project_npv")},
                             {"dscr", mt.get("min_dscr")}});
      }
      rows.push_back(Json{{"label", d.label}, {"label_en", d.label_en}, {"base", base}, {"cells", std::move(cells)}});
    }
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  Json levels = Json::array();
  for (auto l : SENS_LEVELS) levels.push_back(l);
  return Json{{"ok", true}, {"levels", std::move(levels)}, {"rows", std::move(rows)}};
}

Json call_term_sensitivity(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  Json rows = Json::array();
  try {
    for (int term : TERM_LEVELS) {
      engine::ParamSet params = decoded;
      params.set("debt_tenor", static_cast<std::int64_t>(term));
      const engine::ModelResult m = api._compute_with_live(params);
      const auto& mt = m.metrics;
      rows.push_back(Json{{"term", term},
                          {"pirr", mt.get("project_irr")},
                          {"pmirr", mt.get("mirr_project")},
                          {"eirr", mt.get("equity_irr")},
                          {"emirr", mt.get("mirr_equity")},
                          {"dscr", mt.get("min_dscr")}});
    }
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  return Json{{"ok", true}, {"rows", std::move(rows)}};
}

}  // namespace tarvo::shell
