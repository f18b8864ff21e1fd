// The opt-in "Risk" sheet: the last risk run's statistics, chances and histogram
// counts, in the workbook's language mode. The figures are the run's own (CNY; IRRs
// and shares as fractions), whatever the workbook's money unit: they come from
// thousands of runs that the workbook does not hold.
#pragma once

#include <string_view>

#include "export/languages.hpp"
#include "export/sheet.hpp"
#include "risk/report.hpp"

namespace tarvo::xlsx {

inline constexpr std::string_view RISK_SHEET = "Risk";

// Fills `ws` (a new, empty sheet) with the report.
void sheet_risk(Sheet& ws, const risk::RiskReport& r, const Tr& tr);

}  // namespace tarvo::xlsx
