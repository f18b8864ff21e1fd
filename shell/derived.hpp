// The derived-value panel beside the form: figures the engine derives from the
// inputs, read from the last run (its parameter set and its first operating year) so
// panel and reports agree.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

struct DerivedRow {
  std::string_view key;
  std::string_view label;
  std::string_view label_en;
  std::string_view unit;  // a CNY unit; the page shows it through the unit map
  std::optional<std::string_view> anchor;  // the form field the row sits under
  std::string_view hint;
  std::string_view hint_en;
};

struct DerivedGroup {
  std::string_view title;  // a title of the form's groups
  std::vector<DerivedRow> rows;
};

extern const std::vector<DerivedGroup> DERIVED_FIELDS;  // 4 groups, 25 rows

// Row key -> display text: prices times `scale` (the display rate), amounts in 万
// times `amount` (the rate and the amount scale).
Json build_derived(const engine::ModelResult& m, double scale, double amount);
// Amounts in 万: the amount scale of the form's default.
inline Json build_derived(const engine::ModelResult& m, double scale) { return build_derived(m, scale, scale); }

}  // namespace tarvo::shell
