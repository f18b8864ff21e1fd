// The risk calls' reading of their arguments: what the page may send, checked field by
// field, each refusal naming the argument (and the form field, for a driver).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "risk/monte_carlo.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

// A refused argument: `text` in Chinese and English, `arg` the argument's path
// ("runs", "drivers[2].sd"), `field` the form key when a form field is at fault.
struct ArgError {
  std::string text;
  std::string arg;
  std::optional<std::string> field;
};

inline constexpr std::int64_t RISK_RUNS_DEFAULT = 5000, RISK_RUNS_MIN = 100, RISK_RUNS_MAX = 100000;
inline constexpr std::size_t RISK_DRIVERS_MAX = 20;
inline constexpr unsigned RISK_THREADS_MAX = 256;

struct RiskArgs {
  std::size_t runs = RISK_RUNS_DEFAULT;
  std::uint64_t seed = 1;
  std::vector<risk::Driver> drivers;
  std::optional<double> hurdle;  // none: the run's WACC
  unsigned threads = 0;          // 0: one per core
};

// The two uncertainties of the yield (fractions) from decoded form values, the
// defaults where the form has none (decoding has checked their bounds). A profile of
// enough measured years gives the inter-annual variability instead of the form.
struct Sigmas {
  double iav, unc;
  std::string_view source = "input";  // "profile" or "input": where iav came from
};
Sigmas read_sigmas(const engine::ParamSet& decoded);

// Everything but `raw`. Drivers take their base values from `decoded` (the defaults
// where the form has none); the default drivers need the yield's spread.
std::optional<ArgError> read_risk_args(const Json& args, const engine::ParamSet& decoded, const Sigmas& sigmas,
                                       RiskArgs& out);

// The failure reply of a refused argument: its text, `arg` and `field`.
Json error_reply(const ArgError& e);

// args.raw decoded and bounded, or the refusal naming the field (and `arg` "raw").
std::optional<Json> decode_risk_form(const Json& args, engine::ParamSet& out);

// What a risk run keeps besides its reply: the report for the workbook's Risk sheet
// (the risk call's own run), every run's outcome, each run's CFADS by calendar year
// in its outcome's `extra` (the first calendar year, then the yearly values; the form's
// start_year is the first operating year).
struct RiskKeep {
  bool report = false;
  std::vector<risk::Outcome>* runs = nullptr;
  bool cfads = false;
};

// The risk call's runs and reply on a sample the caller drew: `u` holds ra.runs rows
// of probabilities, one column per driver of `ra.drivers` in its order.
Json risk_reply(Api& api, const engine::ParamSet& decoded, const RiskArgs& ra, std::span<const double> u,
                const RiskKeep& keep);
// The O&M input of the default risk drivers: the one the project's O&M basis reads.
std::string_view om_cost_driver(const engine::ParamSet& decoded);

// The label of a form field in Chinese and English.
std::string field_label(std::string_view key);
std::string field_label_en(std::string_view key);

}  // namespace tarvo::shell
