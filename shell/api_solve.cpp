// Goal seek on the form: the value of one numeric field at which a metric reaches
// a target. The answer is only ever one a plain run confirms: the field's text is
// written back into the form values, decoded and run like `compute` would.
#include <algorithm>
#include <cmath>

#include "engine/bounds.hpp"
#include "engine/goal_seek.hpp"
#include "schema/bounds.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/units.hpp"
#include "shell/whatif_internal.hpp"

namespace tarvo::shell {

namespace {

using namespace whatif;

// Where the default search may go: the field's bounds, as the engine refuses
// runs outside them. A field without bounds that is not negative stays so (prices,
// costs, hours); a negative answer there needs the range given.
void search_bounds(const NumericField& field, double start, engine::SeekRange& range) {
  if (const engine::InputBound* b = engine::input_bound(field.key)) {
    const schema::FormBound fb = schema::form_bound(*b);
    range.lower_bound = fb.min;
    range.upper_bound = fb.max;
  } else if (start >= 0) {
    range.lower_bound = 0.0;
  }
}

// The metric a run gives, NaN where it is undefined or the run refuses the value.
struct MetricOfField {
  const FormRuns& runs;
  const NumericField& field;
  std::string_view metric;
  std::string* first_refusal;

  double operator()(double form) const {
    try {
      const engine::ModelResult m = runs.run(engine::ParamSet{{field.key, field.to_engine(form)}});
      return m.metrics.get(metric);
    } catch (const std::exception& e) {
      if (first_refusal->empty()) *first_refusal = failure_text(e);
      return std::numeric_limits<double>::quiet_NaN();
    }
  }
};

// The plain run on the form values with `text` in the field. Decoding goes field by
// field, so the text decoded on its own over the decoded form is what `compute`
// would run, without paying for decoding every other field again.
struct Confirmed {
  double number = 0.0;  // the field as decoded from the text
  double achieved = std::numeric_limits<double>::quiet_NaN();
};
Confirmed confirm(const FormRuns& runs, const NumericField& field, const std::string& text, std::string_view metric) {
  const engine::ParamSet decoded = schema::coerce_params(std::vector<std::pair<std::string, std::string>>{{field.key, text}});
  Confirmed c;
  c.number = param_number(decoded, field.key).value_or(std::numeric_limits<double>::quiet_NaN());
  c.achieved = runs.run(decoded).metrics.get(metric);
  return c;
}

// Significant digits for the field's text: as few as keep the metric within
// tolerance at the local slope, with a digit to spare, as `defaults` writes at least.
int digits_for(double x, double slope, double tol) {
  if (!std::isfinite(slope) || slope == 0.0 || x == 0.0) return 6;
  const double allowed = tol / (4 * std::abs(slope));  // half of the rounding, half to spare
  const int d = static_cast<int>(std::ceil(std::log10(std::abs(x) / allowed))) + 1;
  return std::clamp(d, 6, 17);
}

}  // namespace

Json call_solve(Api& api, const Json& args) {
  const Json& raw = form_arg(args, "raw");
  const Lang lang = lang_of(raw);

  const std::string target = text_arg(args, "target");
  const Metric* metric = find_metric(target);
  if (!metric) return failure(pick(lang, "未知目标指标：", "Unknown target metric: ") + target, "target");

  bool bad = false;
  const std::optional<double> value = number_arg(args, "value", bad);
  if (!value) return failure(pick(lang, "目标值不是有效数字", "The target value is not a number"), "value");

  NumericField field;
  if (auto refused = numeric_field(text_arg(args, "vary"), "vary", lang, field)) return *refused;
  if (field.whole)
    return failure(pick(lang, "「", "\"") + field_label(field.key, lang) +
                       pick(lang, "」只取整数，不能精确求解", "\" takes whole numbers only; it cannot be solved for exactly"),
                   "vary");

  const std::optional<double> lo = number_arg(args, "lo", bad);
  if (bad) return failure(pick(lang, "搜索下限不是有效数字", "The lower end of the search range is not a number"), "lo");
  const std::optional<double> hi = number_arg(args, "hi", bad);
  if (bad) return failure(pick(lang, "搜索上限不是有效数字", "The upper end of the search range is not a number"), "hi");
  if (lo && hi && !(*lo < *hi))
    return failure(pick(lang, "搜索上限必须大于下限", "The upper end of the search range must be above the lower end"), "hi");

  engine::ParamSet decoded;
  if (auto failed = decode_raw(raw, decoded)) return *failed;
  // A target is typed, and its answer read, in the units of the metric and the field,
  // both in CNY (the model's currency) whatever the display currency: the reply's ccy
  // says so, rather than leaving a USD page to read CNY figures unannounced.
  DisplayCurrency ccy = shell::display_currency("CNY", Json());
  if (const DisplayCurrency shown = ApiAccess::display_currency(api, decoded); shown.code != "CNY" || shown.amount_scale != 1)
    ccy.note = "目标与答案以人民币计（万元、元/kWh） · Target and answer in CNY (10K CNY, CNY/kWh)";
  const FormRuns runs(api, std::move(decoded));

  engine::SeekRange range;
  range.start = runs.form_value(field);
  if (lo && hi) {
    range.lo = lo;
    range.hi = hi;
    range.start = std::clamp(range.start, *lo, *hi);
  } else {
    search_bounds(field, range.start, range);
    if (lo) range.lower_bound = *lo, range.start = std::max(range.start, *lo);
    if (hi) range.upper_bound = *hi, range.start = std::min(range.start, *hi);
    if (lo && *lo > range.upper_bound) range.upper_bound = std::numeric_limits<double>::infinity();
    if (hi && *hi < range.lower_bound) range.lower_bound = -std::numeric_limits<double>::infinity();
  }

  std::string refusal;
  const MetricOfField f{runs, field, metric->key, &refusal};
  const engine::SeekAccuracy accuracy;
  const engine::SeekResult r = engine::goal_seek(f, *value, range, accuracy);

  const std::string label = field_label(field.key, lang);
  const std::string unit = field_unit(field.key, lang);
  const std::string metric_name = in_lang(lang, metric->label);
  const double span = r.searched_hi - r.searched_lo;
  const std::string over = form_number_text(r.searched_lo, span) + "–" + form_number_text(r.searched_hi, span) +
                           (unit.empty() ? "" : " " + unit);
  const std::string value_text = metric_text(*metric, *value, lang);
  const std::string after = refusal.empty() ? "" : pick(lang, "（", " (") + refusal + pick(lang, "）", ")");

  switch (r.status) {
    case engine::SeekStatus::found:
      break;
    case engine::SeekStatus::unreachable: {
      const std::string reach = r.seen_min == r.seen_max
                                    ? pick(lang, "始终为 ", "stays at ") + metric_text(*metric, r.seen_min, lang)
                                    : pick(lang, "只能达到 ", "only reaches ") + metric_text(*metric, r.seen_min, lang) +
                                          "–" + metric_text(*metric, r.seen_max, lang);
      return failure(lang == Lang::zh ? "在「" + label + "」" + over + " 内，" + metric_name + " " + reach + "，达不到 " +
                                            value_text
                                      : "With " + label + " over " + over + ", " + metric_name + " " + reach + ", not " +
                                            value_text,
                     "value");
    }
    case engine::SeekStatus::undefined:
      if (std::isfinite(r.x))
        return failure(lang == Lang::zh ? "「" + label + "」在 " + form_number_text(r.x, span) + " 附近时，" + metric_name +
                                              " 无定义" + after
                                        : "With " + label + " near " + form_number_text(r.x, span) + ", " + metric_name +
                                              " is undefined" + after,
                       "value");
      return failure(lang == Lang::zh ? "在「" + label + "」" + over + " 内，" + metric_name + " 无定义" + after
                                      : "With " + label + " over " + over + ", " + metric_name + " is undefined" + after,
                     "value");
    case engine::SeekStatus::jump:
      break;  // the text check below answers it
    case engine::SeekStatus::budget:
      return failure(pick(lang, "求解未收敛：已运行 ", "The solve did not converge after ") + std::to_string(r.evaluations) +
                         pick(lang, " 次模型", " model runs"),
                     "value");
  }

  // The text for the field: the fewest digits the slope allows, then more until a
  // plain run confirms it. A metric that steps across the target fails here loudly.
  const double tol = engine::seek_tolerance(*value, accuracy);
  int extra_runs = 0;  // the confirming runs
  if (r.status == engine::SeekStatus::found) {
    std::string last_text;
    for (int d = digits_for(r.x, r.slope, tol); d <= 17; ++d) {
      const std::string text = schema::general(r.x, d);
      if (text == last_text) continue;
      last_text = text;
      Confirmed c;
      try {
        ++extra_runs;
        c = confirm(runs, field, text, metric->key);
      } catch (const std::exception& e) {
        return failure(failure_text(e), field.key);
      }
      if (std::abs(c.achieved - *value) <= tol) {
        Json out = reserved_object(7);
        out["ok"] = true;
        out["vary"] = field.key;
        out["number"] = c.number;
        out["text"] = text;
        out["achieved"] = c.achieved;
        out["runs"] = runs.runs();
        out["ccy"] = ccy_json(ccy);
        return out;
      }
      if (extra_runs >= 4) break;
    }
  }
  return failure(lang == Lang::zh ? metric_name + " 在「" + label + "」≈ " + schema::general(r.x, 6) +
                                        " 处跳变，没有恰好达到 " + value_text + " 的取值"
                                  : metric_name + " jumps across " + value_text + " near " + label + " ≈ " +
                                        schema::general(r.x, 6) + "; no value reaches it exactly",
                 "value");
}

}  // namespace tarvo::shell
