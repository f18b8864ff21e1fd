// Comparison runs on the current form values: the three form scenarios, a ±10 %
// sensitivity on twelve drivers and seven loan tenors. They keep nothing and
// stay in CNY.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/bounds.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"
#include "shell/scenarios.hpp"
#include "shell/whatif_internal.hpp"

namespace tarvo::shell {

// Runs the model repeatedly on one decoded form and tabulates the results: under the compared
// scenarios, with one driver moved at a time, and over a ladder of loan tenors. An exception from
// decoding or from a model run becomes a failure reply instead of a partial table. Scenarios act
// relatively: scenario_base first takes out the scenario the form already carries, then
// scenario_changes scales the user's own figures, so that order matters. The scenario and
// sensitivity replies convert money into the display currency; the tenor reply holds no money
// amounts.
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

// Ascending, which is also the row order of the tenor table; call_term_sensitivity drops those
// longer than the operating period.
const std::vector<int> TERM_LEVELS = {5, 8, 10, 12, 15, 18, 20};
// Paired by index with SENS_LEVELS, and with the −10, 0, 10 steps that read_plan fills in by
// default; a change to one needs the same change in the others.
const std::vector<double> SENS_FACTORS = {0.9, 1.0, 1.1};
const std::vector<std::string_view> SENS_LEVELS = {"−10%", "基准 Base", "+10%"};  // U+2212 minus

namespace {

// Reads a real or a whole number as double; a value of another kind, such as text, gives nothing,
// which callers take as "cannot be scaled".
std::optional<double> number_of(const engine::Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

// Linear search by exact name. The pointer leads into the engine's own table, so the caller does
// not own it, and an unknown name gives nullptr.
const engine::ParamSet* scenario_overrides(std::string_view name) {
  for (const auto& [n, overrides] : engine::SCENARIOS)
    if (n == name) return &overrides;
  return nullptr;
}

// The default and scenario figures of a relative override; nothing for one taken as it
// is (a text, a code, or a key whose default is zero, which has no share to scale by).
std::optional<std::pair<double, double>> relative(std::string_view key, const engine::Value& value) {
  const engine::Value* dflt = engine::DEFAULTS.find(key);
  // A whole-number override counts as a code, so it is replaced rather than scaled even where the
  // default is numeric.
  if (!dflt || std::holds_alternative<std::int64_t>(value)) return std::nullopt;
  // The default may itself be stored as a whole number; number_of brings both sides to double
  // before the ratio is formed.
  const auto target = number_of(value), base = number_of(*dflt);
  if (!target || !base || *base == 0.0) return std::nullopt;
  return std::pair{*base, *target};
}

// Turns a scenario's absolute figures into changes relative to the default. With a default of 100,
// a scenario figure of 90 and a current value of 120, the result is 120 × (90 / 100) = 108. Only
// the overridden keys are returned, so the caller has to lay them over its own set.
engine::ParamSet scenario_changes(const engine::ParamSet& current, const engine::ParamSet& overrides) {
  engine::ParamSet out;
  for (const auto& [key, value] : overrides) {
    const auto rel = relative(key, value);
    const engine::Value* now = current.find(key);
    const auto mine = now ? number_of(*now) : std::nullopt;
    // The override goes in unscaled when it has no usable ratio, or when the current value exists
    // but is not a number and so cannot be multiplied.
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

// The inverse of scenario_changes: a current 108 under a scenario that takes 100 to 90 goes back
// to 108 × (100 / 90) = 120. Without this step, applying another scenario would stack on the one
// already in the figures. The "scenario" text itself is not reset here; callers set it afterwards.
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
    // Overrides taken as they are leave no record of the earlier value, so those keys keep what
    // they hold. A scenario figure of zero is skipped too, since undoing it would divide by zero.
    if (!rel || !mine || rel->second == 0.0) continue;
    const auto [base, target] = *rel;
    // A value equal to the scenario's figure returns to the exact default, free of the rounding
    // that a multiply and divide could leave.
    out.set(key, *mine == target ? base : *mine * (base / target));
  }
  return out;
}

namespace {

// Looked up by these names in engine::SCENARIOS and listed in this order in the reply.
const std::vector<std::string> COMPARED = {"基准", "保守", "乐观"};

// Decodes the form values into `out`, or answers the decoding failure.
std::optional<Json> decode(const Json& args, engine::ParamSet& out) {
  try {
    out = decode_form(raw_arg(args));
  } catch (const std::exception& e) {
    // decode_form throws before the assignment happens, so `out` is left as it was; the caller
    // returns this reply and does not use it.
    return failure_reply(e);
  }
  return std::nullopt;
}

}  // namespace

Json scenario_row(std::string_view name, std::string_view name_en, const engine::Metrics& mt,
                  const DisplayCurrency* ccy) {
  // Without a currency both factors are 1 and figures stay in the model's own unit. NPVs take
  // `amount` while the LCOE takes `scale`; rates, cover ratio and payback are not money and stay
  // unscaled.
  const double amount = ccy ? ccy->amount : 1.0, price = ccy ? ccy->scale : 1.0;
  return Json{{"name", name},
              {"name_en", name_en},
              {"pirr", schema::fmt_pct(mt.get("project_irr"))},
              {"eirr", schema::fmt_pct(mt.get("equity_irr"))},
              {"npv", schema::fmt_num(mt.get("project_npv") * amount, 0)},
              {"enpv", schema::fmt_num(mt.get("equity_npv") * amount, 0)},
              {"lcoe", schema::fmt_num(mt.get("lcoe") * price, 4)},
              {"dscr", schema::fmt_num(mt.get("min_dscr"), 2)},
              {"payback", schema::fmt_num(mt.get("project_payback"), 1)}};
}

// Undoes the form's scenario once, then starts each row from that same base, so no scenario builds
// on the previous row. The display currency comes from the decoded form.
Json call_scenarios(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  const engine::ParamSet base = scenario_base(decoded);
  const DisplayCurrency ccy = ApiAccess::display_currency(api, decoded);
  Json rows = Json::array();
  for (const auto& name : COMPARED) {
    engine::ParamSet params = base;
    // A name missing from the engine's table adds no changes, and its row is the base itself.
    if (const engine::ParamSet* overrides = scenario_overrides(name))
      for (const auto& [k, v] : scenario_changes(base, *overrides)) params.set(k, v);
    // Set after the overrides, so the run carries the row's own scenario name rather than the one
    // in the form.
    params.set("scenario", name);
    engine::ModelResult m;
    try {
      m = ApiAccess::compute_with_live(api, params);
    } catch (const std::exception& e) {
      // One failing scenario refuses the whole table; the prefix tells the user which one it was.
      return failure_reply(e, name + ": ");
    }
    rows.push_back(scenario_row(name, schema::en(name), m.metrics, &ccy));
  }
  return Json{{"ok", true}, {"rows", std::move(rows)}, {"ccy", ccy_json(ccy)}};
}

namespace {

// The user's own sensitivity: drivers (numeric form keys) and steps (percentage
// changes), each defaulting to the built-in ones when only the other is given.
struct SensPlan {
  // `key` addresses the model input; the two labels are display text for the row.
  struct Driver {
    std::string key, label, label_en;
  };
  std::vector<Driver> drivers;
  // factors, levels and steps run in parallel: index i is one column, for example step 5, factor
  // 1.05 and its label.
  std::vector<double> factors;
  std::vector<std::string> levels;
  std::vector<double> steps;
  // Set when the caller gave drivers or steps; it also decides whether the reply carries row keys
  // and the step list.
  bool custom = false;
};

// Together with kMaxSteps this caps a request at 30 × 11 = 330 model runs. Both limits are also
// written out in read_plan's messages, which must be changed along with them.
constexpr std::size_t kMaxDrivers = 30;
constexpr std::size_t kMaxSteps = 11;

std::string step_label(double step) {
  if (step == 0) return std::string(SENS_LEVELS[1]);
  // The magnitude is formatted without its sign, so a negative step shows the typographic minus
  // and not the ASCII hyphen.
  return (step < 0 ? "−" : "+") + schema::general(std::abs(step), 6) + "%";  // U+2212, as the built-in levels
}

// Checks the request and fills the plan; a returned reply is a refusal, and the plan may then be
// half filled and must be dropped. Drivers come before steps, so a request wrong in both is
// refused for its drivers.
std::optional<Json> read_plan(const Json& args, SensPlan& plan) {
  using namespace whatif;
  const Lang lang = lang_of(form_arg(args, "raw"));
  auto drivers = args.find("drivers");
  auto steps = args.find("steps");
  // An explicit null counts as not given and falls back to the built-in list; an empty array is
  // refused instead.
  const bool has_drivers = drivers != args.end() && !drivers->is_null();
  const bool has_steps = steps != args.end() && !steps->is_null();
  plan.custom = has_drivers || has_steps;
  if (!has_drivers) {
    for (const auto& d : SENS_DRIVERS) plan.drivers.push_back({std::string(d.key), std::string(d.label), std::string(d.label_en)});
  } else {
    if (!drivers->is_array() || drivers->empty() || drivers->size() > kMaxDrivers)
      return failure(pick(lang, "敏感性因素必须是 1 到 30 个字段", "Drivers must be a list of 1 to 30 fields"), "drivers");
    std::set<std::string, std::less<>> seen;
    for (const auto& d : *drivers) {
      // A non-string entry is turned into its JSON text, so the refusal can still name it.
      const std::string key = d.is_string() ? d.get<std::string>() : d.dump();
      NumericField field;
      if (auto refused = numeric_field(key, "drivers", lang, field)) return refused;
      // Ten percent off a whole number is seldom whole, so such fields are refused at the start
      // instead of being rounded.
      if (field.whole)
        return failure(pick(lang, "「", "\"") + field_label(key, lang) +
                           pick(lang, "」只取整数，不能按百分比变动", "\" takes whole numbers only; it cannot move by a percentage"),
                       "drivers");
      if (!seen.insert(key).second) return failure(pick(lang, "敏感性因素重复：", "A driver is listed twice: ") + field_label(key, lang), "drivers");
      // Built-in drivers keep their short table labels; other fields take the dictionary's label,
      // reduced to English for label_en.
      const SensDriver* known = nullptr;
      for (const auto& sd : SENS_DRIVERS)
        if (sd.key == key) known = &sd;
      if (known) plan.drivers.push_back({key, std::string(known->label), std::string(known->label_en)});
      else plan.drivers.push_back({key, schema::param_label(key), whatif::in_lang(Lang::en, schema::param_label(key))});
    }
  }
  if (!has_steps) {
    plan.steps = {-10, 0, 10};
  } else {
    if (!steps->is_array() || steps->empty() || steps->size() > kMaxSteps)
      return failure(pick(lang, "变动幅度必须是 1 到 11 个百分比", "Steps must be a list of 1 to 11 percentages"), "steps");
    for (const auto& st : *steps) {
      bool bad = false;
      // number_arg reads a named member, so the element is wrapped in a one-member object to reuse
      // it.
      const std::optional<double> v = number_arg(Json{{"s", st}}, "s", bad);
      // The ends are allowed: −100 gives factor 0 and 1000 gives factor 11.
      if (!v || *v < -100 || *v > 1000)
        return failure(pick(lang, "变动幅度必须是 −100 到 1000 之间的百分比：", "A step must be a percentage from −100 to 1000: ") +
                           (st.is_string() ? st.get<std::string>() : st.dump()),
                       "steps");
      // Compared as numbers, so 10 and 10.0 count as the same step.
      if (std::find(plan.steps.begin(), plan.steps.end(), *v) != plan.steps.end())
        return failure(pick(lang, "变动幅度重复：", "A step is listed twice: ") + step_label(*v), "steps");
      plan.steps.push_back(*v);
    }
  }
  if (plan.custom) {
    for (double st : plan.steps) {
      // Percent to multiplier: −25 becomes 0.75.
      plan.factors.push_back(1.0 + st / 100.0);
      plan.levels.push_back(step_label(st));
    }
  } else {
    plan.factors = SENS_FACTORS;
    for (auto l : SENS_LEVELS) plan.levels.emplace_back(l);
  }
  return std::nullopt;
}

}  // namespace

// Moves one driver at a time and runs the model for each step, leaving the other inputs at the
// form's values. The plan is checked before the form is decoded, so a refused plan costs no
// decoding.
Json call_sensitivity(Api& api, const Json& args) {
  SensPlan plan;
  if (auto bad = read_plan(args, plan)) return *bad;
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  // Must be read before the next line moves `decoded` away; after that the inputs are reached
  // through runs.base().
  const DisplayCurrency ccy = ApiAccess::display_currency(api, decoded);
  const whatif::FormRuns runs(api, std::move(decoded));
  Json rows = Json::array();
  try {
    for (const auto& d : plan.drivers) {
      // A driver the form leaves out moves from the project's default, as every call runs it.
      const double base = param_number(runs.base(), d.key).value_or(param_number(engine::DEFAULTS, d.key).value_or(0.0));
      // Scaling zero gives zero at each step, so the row would not vary. The reply can therefore
      // have fewer rows than the plan has drivers.
      if (std::abs(base) < 1e-12) continue;  // nothing to move: no row
      Json cells = Json::array();
      const engine::InputBound* bound = engine::input_bound(d.key);
      for (double f : plan.factors) {
        // A valid input moved past its bounds (a debt ratio of 95 % by +10 %) has no
        // model to show: its cell is empty rather than the whole table refused.
        if (bound && !bound->admits(base * f)) {
          // NaN cells hold the column's place, so cells stay aligned with `levels`.
          const double none = std::nan("");
          cells.push_back(Json{{"irr", none}, {"mirr", none}, {"eq_irr", none}, {"npv", none}, {"dscr", none}});
          continue;
        }
        const engine::ModelResult m = runs.run(engine::ParamSet{{d.key, base * f}});
        const auto& mt = m.metrics;
        // Figures go out as raw numbers, not as formatted text like scenario_row's; only the NPV
        // is money and is converted.
        cells.push_back(Json{{"irr", mt.get("project_irr")},
                             {"mirr", mt.get("mirr_project")},
                             {"eq_irr", mt.get("equity_irr")},
                             {"npv", mt.get("project_npv") * ccy.amount},
                             {"dscr", mt.get("min_dscr")}});
      }
      Json row{{"label", d.label}, {"label_en", d.label_en}, {"base", base}, {"cells", std::move(cells)}};
      // The key lets the caller match rows to the drivers it asked for, since a zero driver has no
      // row.
      if (plan.custom) row["key"] = d.key;
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  Json levels = Json::array();
  for (const auto& l : plan.levels) levels.push_back(l);
  Json out{{"ok", true}, {"levels", std::move(levels)}, {"rows", std::move(rows)}};
  if (plan.custom) out["steps"] = plan.steps;
  out["ccy"] = ccy_json(ccy);
  return out;
}

Json call_term_sensitivity(Api& api, const Json& args) {
  engine::ParamSet decoded;
  if (auto failed = decode(args, decoded)) return *failed;
  Json rows = Json::array();
  try {
    // A tenor beyond the operating period is no loan the model takes: no row.
    const double years = param_number(decoded, "oper_period").value_or(engine::DEFAULTS.num("oper_period"));
    for (int term : TERM_LEVELS) {
      // The period is cut to whole years first: 12.5 years admits a 12-year loan and leaves out
      // 15.
      if (term > std::trunc(years)) continue;
      engine::ParamSet params = decoded;
      // Stored as a whole number, since the parameter set keeps integers and reals as distinct
      // types.
      params.set("debt_tenor", static_cast<std::int64_t>(term));
      const engine::ModelResult m = ApiAccess::compute_with_live(api, params);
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
