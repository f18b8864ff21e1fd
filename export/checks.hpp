// The opt-in "Checks" sheet: the key metrics recomputed by live spreadsheet formulas
// over the unrounded yearly series of the run, each beside the app's own value, so a
// reviewer can see in their spreadsheet that the workbook's numbers follow from its
// cash flows. Amounts stay in the model's units (万元, CNY per kWh) whatever the
// workbook's money unit: the formulas must reproduce the engine's numbers exactly.
#pragma once

#include "engine/engine.hpp"
#include "export/languages.hpp"
#include "export/sheet.hpp"

namespace tarvo::xlsx {

// One checked metric: its label, the Metrics name of the app's value.
struct CheckedMetric {
  std::string_view label_cn, label_en;
  std::string_view metric;
};
// In the order of the sheet.
extern const std::vector<CheckedMetric> CHECKED_METRICS;

// Relative tolerance of the "agrees" cells, and the absolute one near zero.
inline constexpr double CHECK_RTOL = 1e-9;
inline constexpr double CHECK_ATOL = 1e-12;

// A text in the workbook's language mode from its Chinese and English forms.
std::string say(const Tr& tr, std::string_view cn, std::string_view en);

// Fills `ws` (a new, empty sheet) with the checks of run `m`.
void sheet_checks(Sheet& ws, const engine::ModelResult& m, const Tr& tr);

}  // namespace tarvo::xlsx
