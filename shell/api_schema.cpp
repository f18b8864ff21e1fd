// The schema call and the form-value calls: everything the page builds its form from.
#include <algorithm>
#include <cmath>
#include <set>

#include "base/number_text.hpp"
#include "engine/bounds.hpp"
#include "engine/hourly.hpp"
#include "schema/bounds.hpp"
#include "schema/cards.hpp"
#include "schema/dictionary.hpp"
#include "schema/form_rules.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "schema/tables.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/derived.hpp"
#include "shell/report_json.hpp"
#include "shell/scenarios.hpp"
#include "shell/units.hpp"
#include "wacc/wacc_data.hpp"

namespace tarvo::shell {

namespace {

// Describes the form to the page and supplies its values. call_schema gathers the static tables
// (fields, choices, cards, bounds, rules) and joins them with the default values and the option
// lists, which depend on live market data and the chosen country. display_all is the common path
// from model parameters to form text, used for the defaults and for whole presets. call_preset
// either builds a fresh form from a preset or applies it to the user's own values, with the same
// undo-then-scale steps as the scenario comparison, so both give the same inputs for a scenario.
const std::vector<std::string> FORM_SCENARIOS = {"基准", "保守", "乐观"};

Json strings(const std::vector<std::string>& xs) {
  Json out = Json::array();
  for (const auto& x : xs) out.push_back(x);
  return out;
}

// Lays the overrides over a copy of the engine defaults and renders the whole as form text. The
// scenario name is written last, so it stands whatever the merged set held.
Json scenario_values(const engine::ParamSet& overrides, const std::string& name) {
  engine::ParamSet merged = engine::DEFAULTS;
  for (const auto& [k, v] : overrides) merged.set(k, v);
  Json values = display_all(merged);
  values["scenario"] = name;
  return values;
}

// Gives 0.0 for a missing member, a non-number or a non-object, so incomplete live data shows a
// zero rate instead of throwing.
double number_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return 0.0;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Returns a reference into `obj`, so the caller must keep `obj` alive. The empty fallback is
// static for the same reason: a local one would dangle.
const Json& object_member(const Json& obj, std::string_view key) {
  static const Json kEmpty = Json::object();
  if (!obj.is_object()) return kEmpty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : kEmpty;
}

// Tries the dictionary, then the unit fallback, then the multiple sign; a unit none of them knows
// is shown as it is.
std::string unit_en_of(std::string_view unit) {
  if (const std::string& e = schema::en(unit); !e.empty()) return e;
  if (std::string_view f = unit_en_fallback(unit); !f.empty()) return std::string(f);
  // A multiple, as the English workbook writes it.
  if (unit == "倍") return "×";
  return std::string(unit);
}

// These strings go to the page as each bound's "kind", so they are part of the reply's format. The
// switch has no default label, which lets a compiler warn when a new kind is not handled.
std::string_view bound_kind_name(engine::BoundKind k) {
  switch (k) {
    case engine::BoundKind::share: return "share";
    case engine::BoundKind::hours_per_year: return "hours";
    case engine::BoundKind::days_per_year: return "days";
    case engine::BoundKind::positive: return "positive";
    case engine::BoundKind::non_negative: return "nonNegative";
    case engine::BoundKind::whole_years: return "wholeYears";
    case engine::BoundKind::cover_ratio: return "coverRatio";
    case engine::BoundKind::rate: return "rate";
    case engine::BoundKind::range: return "range";
  }
  return "";
}

}  // namespace

namespace {

// The dispatch settings are no engine defaults (a run without a profile never reads
// them), yet the form shows the values a dispatch takes when they are not given.
const engine::Value* dispatch_default(std::string_view key) {
  // Static, because the function hands out pointers to these values.
  static const engine::Value rte = engine::DEFAULT_STORAGE_RTE, cycles = engine::DEFAULT_STORAGE_MAX_CYCLES, no = 0.0;
  if (key == "storage_rte") return &rte;
  if (key == "storage_max_cycles") return &cycles;
  if (key == "storage_grid_charge") return &no;
  return nullptr;
}

}  // namespace

// Renders the fields listed in schema::GROUPS; a parameter outside them does not appear. A field's
// value comes from the set, then from the dispatch defaults; with neither, it is listed empty if
// it may be empty and otherwise left out.
Json display_all(const engine::ParamSet& params) {
  Json values = Json::object();
  for (const auto& group : schema::GROUPS)
    for (const auto& field : group.fields) {
      const engine::Value* v = params.find(field.key);
      if (!v) v = dispatch_default(field.key);
      // A field that may be left empty is listed empty: the page then knows empty is its default.
      if (!v && schema::may_be_empty(field.key)) values[field.key] = "";
      if (!v) continue;
      std::string text = schema::display_value(field.key, *v);
      if (schema::may_be_empty(field.key)) {
        // x stays 0 for a text value, which is why the test below also rules out strings:
        // otherwise a text would be cleared as if it were a zero.
        double x = 0.0;
        if (auto* d = std::get_if<double>(v)) x = *d;
        else if (auto* i = std::get_if<std::int64_t>(v)) x = static_cast<double>(*i);
        // A zero tariff means "not set": the guaranteed tariff applies.
        if (std::abs(x) < 1e-12 && !std::holds_alternative<std::string>(*v)) text.clear();
      }
      values[field.key] = text;
    }
  return values;
}

// Lists CNY and USD, plus the country's own currency when one is known. The label and "rate" are
// both cut to three decimals, so the number the page uses agrees with the one it shows.
Json ccy_options(Api& api, std::string_view country) {
  const auto live = ApiAccess::live(api);
  // The live rates are fractions and are turned into percent here: 0.0425 becomes 4.25. The local
  // rate further down is used without this factor, as it is held in percent already.
  const double u = number_member(*live, "rf_usd") * 100.0, c = number_member(*live, "rf_cny") * 100.0;
  Json options = Json::array();
  options.push_back(Json{{"v", "CNY"},
                         {"t", "人民币 RMB（10Y " + schema::plain_fixed(c, 3) + "%）"},
                         {"t_en", "Chinese Yuan（10Y " + schema::plain_fixed(c, 3) + "%）"},
                         {"name", "人民币"},
                         {"name_en", "Chinese Yuan"},
                         {"code", "RMB"},
                         {"rate", base::round_to(c, 3)}});
  options.push_back(Json{{"v", "USD"},
                         {"t", "美元 USD（10Y " + schema::plain_fixed(u, 3) + "%）"},
                         {"t_en", "US Dollar（10Y " + schema::plain_fixed(u, 3) + "%）"},
                         {"name", "美元"},
                         {"name_en", "US Dollar"},
                         {"code", "USD"},
                         {"rate", base::round_to(u, 3)}});
  // With no country, or one without a known local currency, the list ends after the first two
  // options.
  if (!country.empty()) {
    const std::string L = wacc::local_ccy_of(country);
    if (!L.empty()) {
      const wacc::LocalCurrency* info = wacc::local_ccy(L);
      // A currency code without an entry in the table is still offered, with its code as the name
      // and a rate of zero.
      const double r = info ? info->rf : 0.0;
      const std::string cn = info && !info->cn.empty() ? std::string(info->cn) : L;
      const std::string en = info && !info->en.empty() ? std::string(info->en) : L;
      // The value is the fixed word LOCAL, so a form keeps its choice when the country changes;
      // "code" carries the actual currency.
      options.push_back(Json{{"v", "LOCAL"},
                             {"t", "本国货币 " + cn + " " + L + "（10Y " + schema::plain_fixed(r, 3) + "%）"},
                             {"t_en", "Local " + en + " " + L + "（10Y " + schema::plain_fixed(r, 3) + "%）"},
                             {"name", cn},
                             {"name_en", en},
                             {"code", L},
                             {"rate", base::round_to(r, 3)}});
    }
  }
  return options;
}

// Builds the option lists that vary with live data or country. Countries come in priority order
// first, then the remaining ones sorted by name; sectors are sorted by name throughout.
Json field_options(Api& api, std::string_view country) {
  // Held for the whole function, because `countries` and `sectors` below are references into it.
  const auto live = ApiAccess::live(api);
  const Json& countries = object_member(*live, "countries");
  const Json& sectors = object_member(*live, "sectors");

  Json country_opts = Json::array();
  std::set<std::string> placed;
  for (std::string_view name : wacc::COUNTRY_PRIORITY) {
    // A priority country that the live data lacks is not offered.
    if (!countries.contains(name)) continue;
    placed.emplace(name);
    country_opts.push_back(Json{{"v", name}, {"t", wacc::country_label(name)}});
  }
  std::vector<std::string> rest;
  // `placed` keeps a priority country from appearing a second time among the rest.
  for (auto it = countries.begin(); it != countries.end(); ++it)
    if (!placed.count(it.key())) rest.push_back(it.key());
  std::sort(rest.begin(), rest.end());  // byte order of UTF-8 is code-point order
  for (const auto& name : rest) country_opts.push_back(Json{{"v", name}, {"t", wacc::country_label(name)}});

  std::vector<std::string> sector_names;
  for (auto it = sectors.begin(); it != sectors.end(); ++it) sector_names.push_back(it.key());
  std::sort(sector_names.begin(), sector_names.end());
  Json sector_opts = Json::array();
  for (const auto& name : sector_names) {
    // On a constant object, indexing does not insert a missing key, so the name has to exist; it
    // does, as the names were collected from this same object.
    const Json& b = sectors[name];
    // A sector whose beta is not a number is still listed, with NaN passed to the formatter.
    double beta = b.is_number() ? b.get<double>() : std::nan("");
    sector_opts.push_back(Json{{"v", name}, {"t", name + "（βu " + schema::plain_fixed(beta, 4) + "）"}});
  }

  return Json{
      {"wacc_country", std::move(country_opts)},
      {"wacc_sector", std::move(sector_opts)},
      {"wacc_ccy", ccy_options(api, country)},
      {"rd_method", Json::array({Json{{"v", "1"}, {"t", "是（合成评级法）"}, {"t_en", "Yes (synthetic rating)"}},
                                 Json{{"v", "0"}, {"t", "否（投资人指定）"}, {"t_en", "No (investor-specified)"}}})},
  };
}

// Builds the whole form description in one reply and ignores its arguments. The parts are
// assembled as locals first and then moved into the result, so a local must not be read after its
// move.
Json call_schema(Api& api, const Json&) {
  Json groups = Json::array();
  for (const auto& g : schema::GROUPS) {
    Json fields = Json::array();
    for (const auto& f : g.fields) {
      // A field without a hint gets empty strings, so the page finds both hint members on each
      // field.
      const schema::FieldHint* hint = schema::field_hint(f.key);
      fields.push_back(Json{{"key", f.key},
                            {"label", f.label},
                            {"label_en", schema::en(f.label)},
                            {"kind", schema::kind_name(f.kind)},
                            {"unit", f.unit},
                            {"unit_en", unit_en_of(f.unit)},
                            {"hint", hint ? hint->zh : ""},
                            {"hint_en", hint ? hint->en : ""}});
    }
    groups.push_back(Json{{"title", g.title}, {"title_en", schema::en(g.title)}, {"fields", std::move(fields)}});
  }

  Json choices = Json::object(), choices_en = Json::object();
  for (const auto& [key, list] : schema::CHOICES) {
    // Both languages come from the same label list, which keeps the English choices tied to the
    // Chinese ones.
    auto labels = list.labels();
    choices[key] = strings(labels);
    choices_en[key] = strings(schema::en_list(labels));
  }
  // Currencies are offered by name, "US Dollar (USD)", as their Chinese labels do.
  {
    // Replaces the entry the loop above has just written for this key, so it has to run after the
    // loop.
    Json names = Json::array();
    for (const auto& [code, name] : schema::CCY_NAMES_EN) names.push_back(std::string(name) + " (" + std::string(code) + ")");
    choices_en["display_ccy"] = std::move(names);
  }

  Json cards = Json::array();
  for (const auto& c : schema::CARD_DEFS) {
    std::string_view unit = schema::card_unit(c.key);
    cards.push_back(Json{{"key", c.key},
                         {"label", c.label},
                         {"label_en", schema::en(c.label)},
                         {"kind", schema::kind_name(c.kind)},
                         {"cat", c.category},
                         {"cat_en", schema::en(c.category)},
                         {"unit", unit},
                         {"unit_en", schema::en(unit)}});
  }

  Json tables = Json::array();
  for (const auto& table_def : schema::TABLE_DEFS) {
    // The column lists are moved out of `head` just below; it serves one table and is rebuilt for
    // the next.
    SeriesColumns head = series_columns(table_def);
    tables.push_back(Json{{"name", table_def.name},
                          {"name_en", schema::table_name_en(table_def.name)},
                          {"type", "series"},
                          {"cols", std::move(head.cols)},
                          {"cols_en", std::move(head.cols_en)},
                          {"kinds", std::move(head.kinds)}});
  }
  // Special tables carry a type but no columns, so the page must go by "type" before it reads
  // "cols".
  for (const auto& sp : schema::SPECIAL_TABLES)
    tables.push_back(Json{{"name", sp.name}, {"name_en", schema::table_name_en(sp.name)}, {"type", schema::kind_name(sp.kind)}});

  // Shared by the "rules" and "disableRules" members, which therefore have the same shape: a key,
  // its driver and the driver's values.
  auto rules_of = [](const std::vector<schema::FieldRule>& rules) {
    Json out = Json::array();
    for (const auto& r : rules) out.push_back(Json{{"key", r.key}, {"driver", r.driver}, {"values", strings(r.values)}});
    return out;
  };

  // Keyed by group title, so two groups with the same title would overwrite one another. A row
  // without an anchor has "under" as null.
  Json derived = Json::object();
  for (const auto& g : DERIVED_FIELDS) {
    Json rows = Json::array();
    for (const auto& r : g.rows)
      rows.push_back(Json{{"key", r.key},
                          {"label", r.label},
                          {"label_en", r.label_en},
                          {"unit", r.unit},
                          {"unit_en", schema::en(r.unit)},
                          {"under", r.anchor ? Json(*r.anchor) : Json(nullptr)},
                          {"hint", r.hint},
                          {"hint_en", r.hint_en}});
    derived[std::string(g.title)] = std::move(rows);
  }

  // Form units (percent for shares); an end without a limit crosses as null.
  Json bounds = reserved_object(engine::INPUT_BOUNDS.size());
  for (const auto& b : engine::INPUT_BOUNDS) {
    // Converts the engine's limit into form units; the page must compare it with the typed figure,
    // not with the decoded one.
    const schema::FormBound fb = schema::form_bound(b);
    bounds[std::string(b.key)] = Json{{"kind", bound_kind_name(b.kind)},
                                      {"min", fb.min},
                                      {"max", fb.max},
                                      {"minOpen", fb.min_open},
                                      {"maxOpen", fb.max_open}};
    // A limit by another field: the page checks the pair before sending.
    if (!b.at_most.empty()) bounds[std::string(b.key)]["atMost"] = std::string(b.at_most);
  }

  // Member by member into reserved room: an initializer list would copy all of it.
  Json out = reserved_object(19);
  // Nineteen members are set from here to the end, matching the reserved size above; a new member
  // should raise that figure as well.
  out["appName"] = APP_NAME();
  out["version"] = APP_VERSION;
  out["buildStamp"] = build_stamp();
  out["groups"] = std::move(groups);
  out["choices"] = std::move(choices);
  out["choicesEn"] = std::move(choices_en);
  // These options fit the default country only; for another country they come from
  // call_field_options.
  out["fieldOptions"] = field_options(api, engine::DEFAULTS.text("wacc_country"));
  // Takes the values through call_defaults, so the schema's defaults and that call's reply are
  // built the same way.
  out["defaults"] = std::move(call_defaults(api, Json::object())["values"]);
  out["cards"] = std::move(cards);
  out["tables"] = std::move(tables);
  out["rules"] = rules_of(schema::FIELD_RULES);
  out["disableRules"] = rules_of(schema::FIELD_DISABLE);
  out["notes"] = schema::FIELD_NOTES;
  out["notesEn"] = schema::NOTES_EN;
  out["scenarios"] = strings(FORM_SCENARIOS);
  out["scenariosEn"] = strings(schema::en_list(FORM_SCENARIOS));
  out["derivedFields"] = std::move(derived);
  out["bounds"] = std::move(bounds);
  // Every built-in preset, for the page's "new project from preset" menu; the three
  // scenarios above act on a project, these replace it.
  Json presets = Json::array();
  for (const auto& [name, overrides] : engine::SCENARIOS) presets.push_back(Json{{"name", name}, {"name_en", schema::en(name)}});
  out["presets"] = std::move(presets);
  return out;
}

// The starting values are the engine defaults with the 基准 overrides laid on top; if that scenario
// is not in the table, the defaults stand alone under its name.
Json call_defaults(Api&, const Json&) {
  const engine::ParamSet* base = scenario_overrides("基准");
  return Json{{"ok", true}, {"values", scenario_values(base ? *base : engine::ParamSet{}, "基准")}};
}

// Has two modes. Without a "raw" object it returns the preset on top of the engine defaults, a
// complete new form; with one it adapts the user's form and also lists the changed keys.
Json call_preset(Api&, const Json& args) {
  const std::string name = text_arg(args, "name");
  const engine::ParamSet* overrides = scenario_overrides(name);
  if (!overrides) return Json{{"ok", false}, {"error", "未知情景：" + name}};
  auto it = args.find("raw");
  if (it == args.end() || !it->is_object()) return Json{{"ok", true}, {"values", scenario_values(*overrides, name)}};

  // On the user's own form: the scenario its values carry undone, this one applied
  // relatively, and only the keys either touches changed; everything else is theirs.
  engine::ParamSet decoded;
  try {
    decoded = decode_form(*it);
  } catch (const std::exception& e) {
    return failure_reply(e);
  }
  // Undoing comes first. Take a default of 100, a form at the cautious 90 and a preset of 110: the
  // base goes back to 100 and the preset gives 110, whereas scaling 90 directly would give 99.
  const engine::ParamSet base = scenario_base(decoded);
  engine::ParamSet target = base;
  for (const auto& [k, v] : scenario_changes(base, *overrides)) target.set(k, v);
  // Starts from the raw form, not from the decoded set, so entries the preset does not touch keep
  // the exact text the user typed.
  Json values = *it;
  Json changed = Json::array();
  for (const auto& [key, value] : target) {
    // The scenario name is written separately after the loop and is not reported as changed; keys
    // the form does not know are left out.
    if (key == "scenario" || !schema::KNOWN_KEYS.contains(key)) continue;
    const engine::Value* before = decoded.find(key);
    // Compared with the form as decoded, not with `base`, so a key that was merely restored by the
    // undo is also written back and reported.
    if (before && *before == value) continue;
    // A key the form left out already runs at its default, so a result equal to that default is no
    // change.
    if (!before && engine::DEFAULTS.find(key) && *engine::DEFAULTS.find(key) == value) continue;
    values[key] = schema::display_value(key, value);
    changed.push_back(key);
  }
  values["scenario"] = name;
  return Json{{"ok", true}, {"values", std::move(values)}, {"changed", std::move(changed)}};
}

// Rebuilds the option lists for the given country, which affects the currency list; the country
// and sector lists do not depend on it.
Json call_field_options(Api& api, const Json& args) {
  return Json{{"ok", true}, {"options", field_options(api, text_arg(args, "country"))}};
}

}  // namespace tarvo::shell
