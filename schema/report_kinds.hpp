// The kinds of report table and the four special tables, by id (defined beside the
// series tables in tables.cpp, which list them after their own).
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::schema {

// What a report table is; the page's "type" names it.
// A matrix is a section of a combo: a grid with one marked column.
enum class ReportKind { series, glossary, decision, def, combo, matrix };
std::string_view kind_name(ReportKind kind);  // "series", "glossary", ..., "matrix"

// The four tables after the series ones, known by what they are, not by their titles.
enum class SpecialId { glossary, decision, lcoe, wacc };

struct SpecialTable {
  SpecialId id;
  std::string_view name;
  ReportKind kind;
  bool in_cny;  // its figures stay in CNY whatever the display currency
};
extern const std::vector<SpecialTable> SPECIAL_TABLES;  // 4, in SpecialId order
const SpecialTable& special_table(SpecialId id);
const SpecialTable* find_special_table(std::string_view name);  // nullptr for another name

}  // namespace tarvo::schema
