// The hourly inputs that the form values may carry beside the form's fields (from the
// page, a project file, a batch line or Python): the series and the storage dispatch
// settings that only a run with a profile reads (engine/hourly.hpp).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::schema {

enum class HourlyFieldKind { series, number, pct, yes_no };

struct HourlyField {
  std::string key;
  std::string label;
  HourlyFieldKind kind;
  std::string unit;
};

// profile, prices, tod, grid_limit_mw, storage_rte, storage_max_cycles, storage_grid_charge.
extern const std::vector<HourlyField> HOURLY_FIELDS;
const HourlyField* find_hourly_field(std::string_view key);

// One value as the form values hold it: a series as a list of numbers (a 12 × 24 table
// may be nested), CSV text or the engine's encoding; a number or its text; null or an
// empty text leaves the input out. A refused series throws engine::HourlyRefused, a
// refused setting a CoerceError naming the key.
void coerce_hourly(engine::ParamSet& out, const HourlyField& field, const nlohmann::ordered_json& value);
void coerce_hourly_text(engine::ParamSet& out, const HourlyField& field, std::string_view text);
// With a profile, the plant's first-year hours are the profile's first year.
void finish_hourly(engine::ParamSet& out);

}  // namespace tarvo::schema
