// The 12 annual series tables: their columns, the extra series they draw on, and
// the cell texts of one table (the page's form of it is written in the shell).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "schema/column_kinds.hpp"
#include "schema/report_kinds.hpp"

namespace tarvo::schema {

// One column: the key of its annual series, its Chinese title, its width in
// pixels (the workbook turns it into character units), its cell kind and whether
// its cells are money, shown in the display currency; years, hours, energy, ratios
// and rates never change with it.
struct Column {
  std::string_view source;
  std::string_view title;
  int width;
  ColumnKind kind;
  bool money = true;
};
// The flag of a column that is not money, named where the rows are written.
inline constexpr bool PLAIN = false;

struct TableDef {
  std::string_view name;
  std::vector<Column> cols;
};

// 12 tables, 165 columns; every table starts with 项目年 and 运营年.
extern const std::vector<TableDef> TABLE_DEFS;
extern const std::vector<std::string_view> SERIES_NAMES;  // TABLE_DEFS order

extern const std::vector<std::string_view> ALL_TABLE_NAMES;  // 16: series, then special

// English name of a table: the dictionary's, except the glossary, which has no
// entry and is always called "Glossary".
std::string table_name_en(std::string_view name);

// Further annual series the tables need, in their fixed order; each holds n values.
class ExtraSeries {
 public:
  using Entry = std::pair<std::string, std::vector<double>>;

  void add(std::string key, std::vector<double> values);
  const std::vector<double>* find(std::string_view key) const;  // nullptr when absent
  const std::vector<double>& at(std::string_view key) const;    // throws std::out_of_range
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// The 31 extra series of one run.
ExtraSeries build_extra(const engine::ModelResult& m);

// cfads ÷ debt service where there is debt service, NaN elsewhere.
std::vector<double> dscr_series(const engine::ModelResult& m);

// The covenant a repayment year breaches: 2 below default_dscr, 1 below lockup_dscr, 0
// neither; NaN outside the repayment years and where no debt is serviced.
std::vector<double> covenant_flags(const engine::ModelResult& m);

// A lender's level (`target_dscr`, `lockup_dscr`, `default_dscr`) in the years
// covenant_flags judges, NaN elsewhere: the lines drawn across a DSCR chart.
std::vector<double> covenant_level(const engine::ModelResult& m, std::string_view key);

// Year i of the column with source `src`: the extra series of that key when there
// is one, else the run's array (`yr` and `k` are the grid's own members). Throws
// std::out_of_range for a source the run does not have or an index past n.
double resolve_value(const engine::ModelResult& m, const ExtraSeries& extra,
                     std::string_view src, std::size_t i);

// One series table of a run: a row per project year, each with its operating year
// and its cell texts (fmt_cell's: digits, grouping, sign, the dash, "nan", "inf").
struct SeriesTable {
  const TableDef* def = nullptr;
  std::vector<int> k;
  std::vector<std::string> cells;  // row by row, def->cols.size() to a row

  std::size_t rows() const { return k.size(); }
  std::string_view cell(std::size_t row, std::size_t col) const { return cells[row * def->cols.size() + col]; }
};

// The cells of money columns are multiplied by `scale`.
SeriesTable series_table(const engine::ModelResult& m, const ExtraSeries& extra, const TableDef& table_def,
                         double scale = 1.0);

}  // namespace tarvo::schema
