// The constant tables of the comparison runs.
#pragma once

#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "shell/api.hpp"
#include "shell/units.hpp"

namespace tarvo::shell {

struct SensDriver {
  std::string_view label;
  std::string_view label_en;
  std::string_view key;
};

extern const std::vector<SensDriver> SENS_DRIVERS;       // 12, in row order
extern const std::vector<int> TERM_LEVELS;               // loan tenors in years
extern const std::vector<double> SENS_FACTORS;           // 0.9, 1.0, 1.1
extern const std::vector<std::string_view> SENS_LEVELS;  // the level labels sent with the rows

// What a named scenario changes on the user's own inputs `current` (decoded form
// values; keys it lacks take their DEFAULTS value): a numeric override of a key whose
// default is non-zero scales the current value by override ÷ default, so that
// "乐观" raises an offshore plant's own hours by the share it raises the default
// plant's; any other override is taken as it is. On the default inputs this is the
// scenario's override set itself. Returns the changed keys with their new values.
engine::ParamSet scenario_changes(const engine::ParamSet& current, const engine::ParamSet& overrides);

// The user's inputs before the compared scenario (保守 or 乐观) their form names was applied:
// each relative change of that scenario undone, so that comparing or switching
// scenarios never stacks one on another. Overrides taken as they are stay.
engine::ParamSet scenario_base(const engine::ParamSet& current);

// The override set of a named scenario; nullptr when SCENARIOS has no such name.
const engine::ParamSet* scenario_overrides(std::string_view name);

// One row of a scenario comparison: the names, then the seven key metrics as texts,
// NPVs and LCOE in `ccy` (CNY in 万 when null). The user's own scenarios and compared
// projects answer the same rows.
Json scenario_row(std::string_view name, std::string_view name_en, const engine::Metrics& mt,
                  const DisplayCurrency* ccy = nullptr);

}  // namespace tarvo::shell
