// The risk calls' reading of their arguments: what the page may send, checked field by
// field, each refusal naming the argument (and the form field, for a driver).
#pragma once

#include <cstdint>
#include <optional>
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

// The label of a form field in Chinese and English.
std::string field_label(std::string_view key);
std::string field_label_en(std::string_view key);

}  // namespace tarvo::shell
