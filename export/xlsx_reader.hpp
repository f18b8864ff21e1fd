// A small XLSX reader for checking written workbooks: sheet names in order, cell
// values and formulas, merged ranges, frozen panes, column widths and the cell
// styles (fill, font, alignment, border, number format).
#pragma once

#include <filesystem>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::xlsx {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ReadStyle {
  std::string fill;        // solid fill "RRGGBB", "" for none
  std::string font_color;  // "RRGGBB", "" for the default
  bool bold = false;
  bool italic = false;
  std::string halign, valign;  // "" when not set
  bool wrap = false;
  bool border = false;         // thin line on all four sides
  std::string border_color;    // of the left side, "RRGGBB"
  std::string num_format;      // "" for General
};

struct ReadCell {
  enum class Kind { empty, number, text, boolean, error };
  Kind kind = Kind::empty;
  double number = 0;
  std::string text;     // text value (also the error code)
  std::string formula;  // "" when the cell holds a value
  int style = 0;        // index into ReadBook::styles
};

// How a sheet prints.
struct ReadPrint {
  bool landscape = false;
  int paper = 0;                        // 9 is A4; 0 when not set
  bool fit_to_page = false;
  int fit_width = 1, fit_height = 1;    // pages; 0 for "as many as needed"
  std::string header, footer;           // the odd-page codes, "&&" for "&"
  std::string titles;                   // the print titles, e.g. "'Income Statement'!$1:$1"
};

// A chart drawn on a sheet: its kind ("lineChart", "barChart", ...), title and the
// cell ranges and lines of its series.
struct ReadChart {
  std::string kind, title;
  std::string x_title, y_title;  // the axes' names, "" when unnamed
  // The value axis: its bounds and step (not finite when the spreadsheet picks them)
  // and the format of its labels ("" when linked to the cells).
  double y_min = std::nan(""), y_max = std::nan(""), y_step = std::nan("");
  std::string y_format;
  struct Series {
    std::string name, values, categories;  // names as written; ranges as formulas
    std::string line_color, dash;           // "RRGGBB" and the preset dash ("dash"); "" when not set
  };
  std::vector<Series> series;
};

struct ReadSheet {
  std::string name;
  std::map<std::pair<int, int>, ReadCell> cells;  // (row, col), 1-based
  int max_row = 0, max_col = 0;                    // of the cells present
  std::vector<std::string> merges;                 // "A1:D1"
  std::string frozen_at;                           // top-left unfrozen cell, "" when none
  bool gridlines = true;                           // shown on screen
  std::map<int, double> widths;                    // column -> width
  std::map<int, double> heights;                   // row -> height
  ReadPrint print;
  std::vector<ReadChart> charts;

  const ReadCell* cell(int row, int col) const;  // nullptr when absent
  // Text of a text cell, "" otherwise.
  std::string text(int row, int col) const;
  std::optional<double> number(int row, int col) const;
};

struct ReadBook {
  std::vector<ReadSheet> sheets;
  std::vector<ReadStyle> styles;  // cellXfs order

  std::vector<std::string> sheet_names() const;
  const ReadSheet* sheet(std::string_view name) const;  // nullptr when absent
  const ReadStyle& style(const ReadCell& c) const;
};

// Reads the whole workbook. Throws ReadError for a file that is not an XLSX package.
ReadBook read_workbook(const std::filesystem::path& path);

// "C2" -> (2, 3); (2, 3) -> "C2".
std::pair<int, int> parse_ref(std::string_view ref);
std::string cell_ref(int row, int col);

}  // namespace tarvo::xlsx
