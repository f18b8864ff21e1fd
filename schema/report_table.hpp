// A report table of texts: a head, rows of shown texts and a footer line, for the
// page and the workbook alike (the page's JSON form is written in the shell).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/report_kinds.hpp"

namespace tarvo::schema {

struct TextRow {
  std::vector<std::string> cells{};
  std::string cls{};  // how the row is drawn ("total"); empty for a plain row
  bool operator==(const TextRow&) const = default;
};

struct TextTable {
  ReportKind kind = ReportKind::def;
  std::string title{};
  std::string title_en{};
  std::vector<std::string> cols{};
  std::vector<std::string> cols_en{};
  std::optional<int> base{};  // a matrix's marked column, from 1
  std::vector<TextRow> rows{};
  std::string footer{};
  bool operator==(const TextTable&) const = default;
};

// Tables shown one under another on one page or sheet (the WACC pack).
struct ComboReport {
  std::string title{};
  std::string title_en{};
  std::vector<TextTable> sections{};
};

// One row of a four-column table: {bi(item), value, unit, bi(note)}.
TextRow text_row(std::string_view item, std::string value, std::string unit,
                 std::string_view note = "", std::string_view cls = "");

}  // namespace tarvo::schema
