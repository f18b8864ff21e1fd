// How a series-table cell prints: the kinds of column, and the short names the page
// and the schema reply know them by.
#pragma once

#include <string_view>

namespace tarvo::schema {

// whole: a year number; op_year: the operating year, a dash in construction years;
// fixed1, fixed2, fixed4: that many decimals.
enum class ColumnKind { whole, op_year, fixed1, fixed2, fixed4 };

std::string_view kind_name(ColumnKind kind);  // "int", "op", "f1", "f2", "f4"

}  // namespace tarvo::schema
