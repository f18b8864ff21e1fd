// Number texts of every report: fixed decimals, "," grouping of thousands, and the
// dash "—" for a value that is missing, NaN or infinite.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "schema/column_kinds.hpp"

namespace tarvo::schema {

// The dash shown wherever a number is undefined.
inline constexpr std::string_view DASH = "—";

// `x` with `nd` decimals and "," between groups of three integer digits. The digits
// are printf's for the exact binary value (ties to even); a negative value whose
// digits are all zero keeps its sign ("-0.0"). NaN and infinities print as "nan",
// "inf" and "-inf", the form the report texts that have no dash rule show.
std::string group_fixed(double x, int nd);

// `x` with `nd` decimals and no grouping (the ".Nf" texts of the WACC pack).
std::string plain_fixed(double x, int nd);

// Shortest general form with `sig` significant digits, as printf's %g ("2", "2.5").
std::string general(double x, int sig = 6);

// group_fixed, or "—" when x is absent, NaN or infinite.
std::string fmt_num(std::optional<double> x, int nd = 2);

// fmt_num of x × 100 followed by "%" (0.1234 gives "12.34%"); same dash rule.
std::string fmt_pct(std::optional<double> x, int nd = 2);

// One series-table cell by its column kind.
std::string fmt_cell(std::optional<double> v, ColumnKind kind);

}  // namespace tarvo::schema
