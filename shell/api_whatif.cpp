// Two-way data tables, the user's own scenarios and projects side by side: loops of
// plain runs on form values, answered in CNY like the built-in comparisons.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/bounds.hpp"
#include "schema/dictionary.hpp"
#include "schema/params.hpp"
#include "shell/scenarios.hpp"
#include "shell/whatif_internal.hpp"

namespace tarvo::shell {

namespace {

using namespace whatif;

// Answers three requests by running the model repeatedly: a grid of one metric over two fields, a
// list of named changes to one form, and several forms next to each other. Each field text is
// decoded into an engine value before the run that uses it, and FormRuns applies the changed
// fields over the decoded form. The calls stop at the first problem and return that failure
// instead of a partial reply. The display currency is taken from the decoded form before the form
// is moved into FormRuns, and that order must stay.
constexpr std::size_t kMaxTableSide = 15;
// The limits 15, 20 and 8 are also written out in the refusal messages below, so changing one here
// means changing its text there too.
constexpr std::size_t kMaxScenarios = 20;
constexpr std::size_t kMaxCompared = 8;

// A form text decoded on its own, as the whole form would decode it. Throws the
// decoding failure, or the bound refusal, naming the field.
engine::Value decode_one(const std::string& key, const std::string& text) {
  // The set is built from this one entry, so a decoding failure can come from this field alone.
  const engine::ParamSet one = schema::coerce_params(std::vector<std::pair<std::string, std::string>>{{key, text}});
  const engine::Value* v = one.find(key);
  // No entry for the key means the text gave no value. Throwing lets callers treat it in the same
  // catch as a bound refusal.
  if (!v) throw schema::NumberError("「" + schema::param_label(key) + "」不是有效数字：" + text, key);
  engine::check_bounds(one);
  return *v;
}

// One side of a data table: a field and the texts it takes.
struct Axis {
  std::string key;
  // texts[i] and values[i] belong to the same entry: the text is echoed in the reply and in error
  // messages, the value goes into the run.
  std::vector<std::string> texts;
  std::vector<engine::Value> values;
};

// Fills `out` from the argument called `name` and returns nullopt, or returns the failure to send
// back. After a failure `out` may be half filled and must be dropped.
std::optional<Json> read_axis(const Json& args, std::string_view name, Lang lang, Axis& out) {
  const std::string arg(name);
  auto it = args.find(name);
  if (it == args.end() || !it->is_object())
    return failure(pick(lang, "缺少「", "Missing \"") + arg + pick(lang, "」：需要 {key, values}", "\": {key, values} expected"), arg);
  const Json& axis = *it;
  out.key = text_arg(axis, "key");
  if (out.key.empty() || !schema::KNOWN_KEYS.contains(out.key))
    return failure(pick(lang, "未知字段：", "Unknown field: ") + out.key, arg);
  auto values = axis.find("values");
  if (values == axis.end() || !values->is_array() || values->empty())
    return failure(field_label(out.key, lang) + pick(lang, "：取值列表为空", ": the list of values is empty"), arg);
  if (values->size() > kMaxTableSide)
    return failure(field_label(out.key, lang) + pick(lang, "：最多 15 个取值", ": at most 15 values"), arg);
  for (const auto& v : *values) {
    // A JSON number is taken as its own text, so 5 and "5" are decoded alike. A boolean, null or
    // nested value becomes an empty text, which the next check refuses.
    std::string text = v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
    if (schema::strip_space(text).empty())
      return failure(field_label(out.key, lang) + pick(lang, "：取值不能为空", ": a value is empty"), arg);
    try {
      out.values.push_back(decode_one(out.key, text));
    } catch (const std::exception& e) {
      Json reply = failure_reply(e);
      // Overwrites the field the exception named, so the reply points at the axis argument ("rows"
      // or "cols") like the other refusals here.
      reply["field"] = arg;
      return reply;
    }
    // Moved last, because decode_one still needs the text and a refused one must not be stored.
    out.texts.push_back(std::move(text));
  }
  return std::nullopt;
}

Json axis_json(const Axis& a) {
  Json values = Json::array();
  for (const auto& t : a.texts) values.push_back(t);
  return Json{{"key", a.key}, {"values", std::move(values)}};
}

// A scenario's change of one field: a text ending in "%" moves the current value
// by that share ("+5%", "−10%"); any other text is the field's new form text.
std::optional<Json> apply_change(const FormRuns& runs, const std::string& key, const std::string& text, Lang lang,
                                 const std::string& where, engine::ParamSet& out) {
  // A trimmed view into `text`: the percent sign is cut from the view, while `text` stays whole
  // for the error messages.
  std::string_view s = schema::strip_space(text);
  if (!schema::KNOWN_KEYS.contains(key)) return failure(where + pick(lang, "未知字段：", "unknown field: ") + key, "scenarios");
  if (s.ends_with("%") || s.ends_with("％")) {
    NumericField field;
    if (auto refused = numeric_field(key, "scenarios", lang, field)) {
      (*refused)["error"] = where + (*refused)["error"].get<std::string>();
      return refused;
    }
    // The ASCII sign is one byte and the full-width one is three in UTF-8, so the length to cut
    // depends on which was found.
    s.remove_suffix(s.ends_with("%") ? 1 : std::string_view("％").size());
    std::string number(schema::strip_space(s));
    // The page writes a minus sign (U+2212); a person may type either.
    if (number.starts_with("−")) number.replace(0, std::string_view("−").size(), "-");
    bool bad = false;
    const std::optional<double> pct = number_arg(Json{{"p", number}}, "p", bad);
    // The negated comparison also refuses NaN. Exactly -100 is allowed and moves the value to 0;
    // anything below would flip its sign.
    if (!pct || !(*pct >= -100.0))
      return failure(where + field_label(key, lang) + pick(lang, "：相对变化无效：", ": not a valid relative change: ") + text,
                     "scenarios");
    // The base is the form's own value, not one that an earlier change of the same scenario has
    // set.
    const double base = runs.form_value(field);
    // The share is applied in form units and converted afterwards: a form value of 200 with "+5%"
    // gives 200 * 1.05 = 210, which then goes through to_engine.
    double moved = field.to_engine(base * (1.0 + *pct / 100.0));
    // A whole-number field is stored as an integer, rounded to the nearest with halves away from
    // zero, so 10.5 becomes 11.
    if (field.whole) out.set(key, static_cast<std::int64_t>(std::llround(moved)));
    else out.set(key, moved);
    return std::nullopt;
  }
  try {
    out.set(key, decode_one(key, text));
  } catch (const std::exception& e) {
    return failure(where + failure_text(e), "scenarios");
  }
  return std::nullopt;
}

}  // namespace

// Runs the model once per cell, at most 15 * 15 = 225 times. cells[i][j] belongs to row value i
// and column value j.
Json call_data_table(Api& api, const Json& args) {
  const Json& raw = form_arg(args, "raw");
  const Lang lang = lang_of(raw);
  const std::string metric_key = text_arg(args, "metric");
  const Metric* metric = find_metric(metric_key);
  if (!metric) return failure(pick(lang, "未知指标：", "Unknown metric: ") + metric_key, "metric");
  Axis rows, cols;
  if (auto bad = read_axis(args, "rows", lang, rows)) return *bad;
  if (auto bad = read_axis(args, "cols", lang, cols)) return *bad;
  // Both axes write into one change set, so with a shared key the column value would replace the
  // row value.
  if (rows.key == cols.key)
    return failure(pick(lang, "行与列必须是两个不同的字段", "Rows and columns must be two different fields"), "cols");

  engine::ParamSet decoded;
  if (auto failed = decode_raw(raw, decoded)) return *failed;
  const DisplayCurrency ccy = ApiAccess::display_currency(api, decoded);
  // A money metric in the display currency: amounts in the amount scale, prices at the rate.
  const double shown = metric->unit == "万元" ? ccy.amount : metric->unit.starts_with("元/") ? ccy.scale : 1.0;
  const FormRuns runs(api, std::move(decoded));

  Json cells = Json::array();
  // Both keys are present from the start and the loops overwrite their values, so one set serves
  // the whole table.
  engine::ParamSet changes{{rows.key, rows.values.front()}, {cols.key, cols.values.front()}};
  for (std::size_t i = 0; i < rows.values.size(); ++i) {
    Json line = Json::array();
    line.get_ref<Json::array_t&>().reserve(cols.values.size());
    changes.set(rows.key, rows.values[i]);
    for (std::size_t j = 0; j < cols.values.size(); ++j) {
      changes.set(cols.key, cols.values[j]);
      try {
        // An undefined metric stays NaN through the multiplication, and the JSON library writes
        // NaN as null.
        line.push_back(runs.run(changes).metrics.get(metric->key) * shown);
      } catch (const std::exception& e) {
        // One refused cell ends the whole table; the prefix tells which row and column texts led
        // to it.
        return failure_reply(e, field_label(rows.key, lang) + " " + rows.texts[i] + ", " + field_label(cols.key, lang) +
                                    " " + cols.texts[j] + ": ");
      }
    }
    cells.push_back(std::move(line));
  }
  Json out = reserved_object(6);
  out["ok"] = true;
  out["metric"] = metric->key;
  out["rows"] = axis_json(rows);
  out["cols"] = axis_json(cols);
  out["cells"] = std::move(cells);
  out["ccy"] = ccy_json(ccy);
  return out;
}

// Gives one row per scenario in list order. An empty list is accepted and yields no rows.
Json call_scenario_runs(Api& api, const Json& args) {
  const Json& raw = form_arg(args, "raw");
  const Lang lang = lang_of(raw);
  auto list = args.find("scenarios");
  if (list == args.end() || !list->is_array())
    return failure(pick(lang, "缺少情景列表", "The list of scenarios is missing"), "scenarios");
  if (list->size() > kMaxScenarios)
    return failure(pick(lang, "最多 20 个自定义情景", "At most 20 scenarios of your own"), "scenarios");

  engine::ParamSet decoded;
  if (auto failed = decode_raw(raw, decoded)) return *failed;
  const DisplayCurrency ccy = ApiAccess::display_currency(api, decoded);
  const FormRuns runs(api, std::move(decoded));

  std::set<std::string, std::less<>> names;
  Json rows = Json::array();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& sc = (*list)[i];
    const std::string name(sc.is_object() ? schema::strip_space(text_arg(sc, "name")) : "");
    if (name.empty())
      return failure(pick(lang, "第 ", "Scenario ") + std::to_string(i + 1) + pick(lang, " 个情景没有名称", " has no name"),
                     "scenarios");
    // Names are compared after trimming, so "A" and " A " count as the same name.
    if (!names.insert(name).second)
      return failure(pick(lang, "情景名称重复：", "Two scenarios are named ") + name, "scenarios");
    const std::string where = name + ": ";
    auto changes = sc.find("changes");
    if (changes != sc.end() && !changes->is_null() && !changes->is_object())
      return failure(where + pick(lang, "变更必须是「字段: 取值」的表", "changes must map fields to values"), "scenarios");
    // A new set for each scenario keeps its changes out of the next one. With `changes` missing or
    // null it stays empty and the form runs as it is.
    engine::ParamSet set;
    if (changes != sc.end() && changes->is_object())
      for (const auto& [key, v] : changes->items()) {
        const std::string text = v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
        if (auto bad = apply_change(runs, key, text, lang, where, set)) return *bad;
      }
    try {
      rows.push_back(scenario_row(name, name, runs.run(set).metrics, &ccy));
    } catch (const std::exception& e) {
      return failure_reply(e, where);
    }
  }
  return Json{{"ok", true}, {"rows", std::move(rows)}, {"ccy", ccy_json(ccy)}};
}

Json call_compare(Api& api, const Json& args) {
  auto items = args.find("items");
  // The language is settled before the list is checked, because the refusals below are worded in
  // it. Without a usable first item an empty form takes its place.
  const Json& first_raw = items != args.end() && items->is_array() && !items->empty() && (*items)[0].is_object()
                              ? form_arg((*items)[0], "raw")
                              : empty_object();
  const Lang lang = lang_of(first_raw);
  if (items == args.end() || !items->is_array() || items->empty())
    return failure(pick(lang, "没有要比较的项目", "No projects to compare"), "items");
  if (items->size() > kMaxCompared) return failure(pick(lang, "最多比较 8 个项目", "At most 8 projects side by side"), "items");

  Json rows = Json::array();
  // Pointers to the forms, not copies, so the request must stay unchanged until the differing
  // fields have been collected.
  std::vector<const Json*> forms;
  // Side by side in one currency: the first project's.
  std::optional<DisplayCurrency> ccy;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const Json& item = (*items)[i];
    const std::string name(item.is_object() ? schema::strip_space(text_arg(item, "name")) : "");
    if (name.empty())
      return failure(pick(lang, "第 ", "Project ") + std::to_string(i + 1) + pick(lang, " 个项目没有名称", " has no name"), "items");
    const Json& raw = form_arg(item, "raw");
    engine::ParamSet decoded;
    if (auto failed = decode_raw(raw, decoded)) {
      (*failed)["error"] = name + ": " + (*failed)["error"].get<std::string>();
      return *failed;
    }
    // Set by item 0, since a failure there returns before a later item is reached.
    if (!ccy) ccy = ApiAccess::display_currency(api, decoded);
    try {
      // The empty change set runs the project exactly as decoded. FormRuns is built per item here
      // because every project brings its own form.
      rows.push_back(scenario_row(name, name, FormRuns(api, std::move(decoded)).run({}).metrics, &*ccy));
    } catch (const std::exception& e) {
      return failure_reply(e, name + ": ");
    }
    forms.push_back(&raw);
  }

  // The inputs that tell the projects apart, in form order: a field whose text is
  // not the same in every item (a field an item leaves out counts as empty).
  Json differs = Json::array();
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields) {
      std::vector<std::string> texts;
      // Trimmed texts are compared, not numbers, so "10" and "10.0" are reported as different.
      for (const Json* raw : forms) texts.push_back(std::string(schema::strip_space(text_arg(*raw, f.key))));
      if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return t == texts.front(); })) continue;
      Json values = Json::array();
      for (auto& t : texts) values.push_back(std::move(t));
      differs.push_back(Json{{"key", f.key}, {"label", f.label}, {"label_en", schema::en(f.label)}, {"values", std::move(values)}});
    }
  // `ccy` holds a value here: an empty list was refused above, so the loop has passed through item
  // 0.
  return Json{{"ok", true}, {"rows", std::move(rows)}, {"differs", std::move(differs)}, {"ccy", ccy_json(*ccy)}};
}

}  // namespace tarvo::shell
