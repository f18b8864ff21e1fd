// What the what-if calls share (goal seek, data tables, the user's sensitivities,
// scenarios and project comparison): the metrics they may aim at, one way to run
// the model on the form with a few fields changed, and their failure replies.
// Every run is a plain engine run behind the market inputs; none touches `last`.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api_internal.hpp"

namespace tarvo::shell::whatif {

// A metric a what-if call may read, in the unit the model gives it: IRRs as
// fractions, NPVs in 万元, DSCRs as ratios, the LCOE in 元/kWh, the payback in years.
struct Metric {
  std::string_view key;
  std::string_view label;  // the card's label
  std::string_view unit;   // the card's unit; "" for a fraction shown in %
  int decimals;            // for messages: % points for fractions, else the unit's
};
extern const std::vector<Metric> METRICS;  // the 8 aims of goal seek and data tables
const Metric* find_metric(std::string_view key);

// The language of the messages: Chinese for a Chinese interface, English otherwise.
enum class Lang { zh, en };
Lang lang_of(const Json& raw);
std::string pick(Lang lang, std::string_view zh, std::string_view en);
// A Chinese text of the dictionary in the message language (itself when it has no English).
std::string in_lang(Lang lang, std::string_view zh);

// A metric value as a message shows it ("12.3 %", "1,234 万元").
std::string metric_text(const Metric& m, double v, Lang lang);
// A field's label and unit in the message language.
std::string field_label(std::string_view key, Lang lang);
std::string field_unit(std::string_view key, Lang lang);
// A form number as a message shows it, with decimals enough to tell `span` apart.
std::string form_number_text(double x, double span);

// {ok false, error, field}; `field` is the argument or form key at fault, or null.
Json failure(std::string error, std::optional<std::string> field);

// A numeric form field: its kind and how the form writes its numbers (percent for
// a "pct" field, where the engine reads a fraction).
struct NumericField {
  std::string key;
  bool percent = false;
  bool whole = false;  // an "int" field
  double to_engine(double form) const { return percent ? form / 100.0 : form; }
  double to_form(double engine) const { return percent ? engine * 100.0 : engine; }
};
// The numeric field `key`, or the failure reply naming `arg` (the argument that
// named it): an unknown key, or a field that holds a choice or text.
std::optional<Json> numeric_field(std::string_view key, std::string_view arg, Lang lang, NumericField& out);

// The form values decoded once, with the market data in use, so that many runs
// each pay only for the engine: the market inputs are injected once, and a run
// hands the engine only what differs from its defaults. A change that the market
// step reads or writes takes the whole road again, so every run is the plain run
// `compute` would make on the form with that change.
class FormRuns {
 public:
  FormRuns(Api& api, engine::ParamSet decoded);
  const engine::ParamSet& base() const { return base_; }
  // The field's value in the form's unit: as decoded, else the engine default; 0 when neither.
  double form_value(const NumericField& field) const;
  // One run with the given engine values over the decoded ones. Throws what the run throws.
  // Safe to call from several threads at once (the risk runs do).
  engine::ModelResult run(const engine::ParamSet& changes) const;
  int runs() const { return runs_.load(std::memory_order_relaxed); }

 private:
  engine::ParamSet base_;      // as decoded
  engine::ParamSet prepared_;  // base_ with the market inputs, less what equals DEFAULTS
  std::vector<std::string> market_keys_;  // what the market step reads and writes
  std::shared_ptr<const Json> live_;
  mutable std::atomic<int> runs_{0};
};

// args[key] as given, an empty object when absent or null (decode_raw refuses one
// that is no map); by reference, as form values are large and the loops read them many times.
const Json& form_arg(const Json& args, std::string_view key);
const Json& empty_object();

// Decodes the form values into `out` as every running call does (bounds included),
// or answers the failure with the field at fault.
std::optional<Json> decode_raw(const Json& raw, engine::ParamSet& out);

// A numeric argument: a JSON number or a text holding one. Nothing when absent or null.
// Sets `bad` for anything else, a non-finite number included.
std::optional<double> number_arg(const Json& args, std::string_view key, bool& bad);

}  // namespace tarvo::shell::whatif
