// The thin workbook layer under the sheet builders: a sheet is a grid of values
// with a style per cell, built freely in any order, then handed to libxlsxwriter
// in one pass at save time. Each distinct style becomes one libxlsxwriter format.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::xlsx {

inline constexpr std::uint32_t NO_COLOR = 0xFFFFFFFFu;

enum class HAlign : std::uint8_t { none, left, center, right };
enum class VAlign : std::uint8_t { none, top, center };
// "#,##0", "#,##0.00", "#,##0.00##" (up to four decimals), "#,##0.0000" (prices per
// kWh, W or Wh), "0.000000000000" (unrounded values), "0" (a calendar year: no
// grouping), "#,##0.000" (ratios), "0.00%" (rates), "0.0" (one decimal), "General"
// (a figure as typed), "0.00E+00" (a difference near zero)
enum class NumFmt : std::uint8_t { none, whole, fraction, upto4, four, exact, year, three, percent, one, general, sci };

struct Style {
  std::uint32_t fill = NO_COLOR;        // solid fill, RGB
  std::uint32_t font_color = NO_COLOR;  // RGB
  bool bold = false;
  bool italic = false;
  HAlign halign = HAlign::none;
  VAlign valign = VAlign::none;
  bool wrap = false;
  bool border = false;  // the thin box border
  NumFmt num = NumFmt::none;
  auto operator<=>(const Style&) const = default;
};

// The palette of the workbook.
namespace palette {
inline constexpr std::uint32_t header_fill = 0x16324F;
inline constexpr std::uint32_t header_font = 0xFFFFFF;
inline constexpr std::uint32_t section_fill = 0xF0F4F8;
inline constexpr std::uint32_t section_font = 0x06141C;
inline constexpr std::uint32_t band_fill = 0xF7FAFC;
inline constexpr std::uint32_t banner_fill = 0xE8F4EE;
inline constexpr std::uint32_t banner_font = 0x042010;
inline constexpr std::uint32_t border = 0xDCE3EC;
inline constexpr std::uint32_t title_font = 0x16324F;
inline constexpr std::uint32_t footer_font = 0x6B7C8F;
inline constexpr std::uint32_t wacc_title_fill = 0xE8EEF5;
// The lender's levels across a DSCR chart, in the page's colours.
inline constexpr std::uint32_t level_target = 0x2F8A5B;
inline constexpr std::uint32_t level_lockup = 0xD39A2C;
inline constexpr std::uint32_t level_default = 0xC4574B;
}  // namespace palette

// Font setters: each replaces the font as a whole, the fill and alignment stay.
void header_font(Style& s);   // bold white
void section_font(Style& s);  // bold 06141C
void banner_font(Style& s);   // bold 042010
void title_font(Style& s);    // bold 16324F
void footer_font(Style& s);   // italic 6B7C8F

// A cell holds a value, or a formula with the value it evaluates to (the cached
// result a reader shows before recalculating): `formula` non-empty, `kind` the kind
// of that value.
struct Cell {
  enum class Kind : std::uint8_t { empty, number, text, boolean };
  Kind kind = Kind::empty;
  double number = 0;
  std::string text;
  bool boolean = false;
  std::string formula;
  Style style;
};

// How a sheet prints: every sheet goes landscape on A4, one page wide.
struct PrintSetup {
  std::string header, footer;  // libxlsxwriter's &L/&C/&R codes, "&" already doubled in texts
  int repeat_rows = 0;         // the head row repeated on every page; 0 for none
};

// A native chart over the sheet's own cells: each series reads rows
// first_row..last_row of its column, against the same rows of the category column.
struct ChartSeries {
  std::string name;
  int col = 0;
  std::string sheet;  // another sheet of the same workbook; "" for the chart's own
  std::uint32_t color = NO_COLOR;  // of the line, RGB; the chart's own colour otherwise
  bool dashed = false;
};
// A value axis at fixed round steps, each label with the step's decimals.
struct AxisScale {
  double min = 0, max = 1, step = 0.25;
  std::string num_format;  // "0.0" for a step of 0.5
};
// Round steps (1, 2, 2.5, 5 × 10^k), about `count` of them from lo to hi.
AxisScale nice_axis(double lo, double hi, int count = 5);

struct Chart {
  enum class Kind : std::uint8_t { line, column };
  Kind kind = Kind::line;
  std::string title, x_title, y_title;
  std::optional<AxisScale> y_scale;  // the spreadsheet's own steps when absent
  std::string y_num_format;          // of the value labels without a y_scale; "" linked to the cells
  std::vector<ChartSeries> series;
  int category_col = 1;
  int first_row = 2, last_row = 2;
  int row = 1, col = 1;           // top-left cell of the chart
  int width = 720, height = 320;  // pixels
};

struct Range {
  int r1, c1, r2, c2;  // 1-based, inclusive
  bool contains(int row, int col) const { return row >= r1 && row <= r2 && col >= c1 && col <= c2; }
};

// One worksheet. Rows and columns are 1-based. Touching a cell (value or style)
// makes it part of the used range, as merging does for the whole range.
class Sheet {
 public:
  using Cells = std::pmr::map<std::pair<int, int>, Cell>;  // (row, col) -> cell, rows first

  explicit Sheet(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  Cell& at(int row, int col);
  const Cell* find(int row, int col) const;  // nullptr when untouched

  void set(int row, int col, double v);
  void set(int row, int col, std::string_view s);  // "" leaves the cell empty
  void set_bool(int row, int col, bool b);
  // A formula ("=..." in the English function names) with its cached number (not
  // finite: the empty text) or truth value.
  void set_formula(int row, int col, std::string_view formula, double cached);
  void set_formula_bool(int row, int col, std::string_view formula, bool cached);
  void clear(int row, int col);  // empty value, style kept

  void merge(int r1, int c1, int r2, int c2);
  void freeze(int row, int col);  // the first unfrozen cell, e.g. (2, 3) for C2
  void col_width(int col, double width);
  void row_height(int row, double points);
  PrintSetup& print() { return print_; }
  const PrintSetup& print() const { return print_; }
  void add_chart(Chart c) { charts_.push_back(std::move(c)); }
  const std::vector<Chart>& charts() const { return charts_; }

  int max_row() const { return max_row_; }
  int max_col() const { return max_col_; }
  const Cells& cells() const { return cells_; }
  Cells& cells() { return cells_; }
  const std::vector<Range>& merges() const { return merges_; }
  std::optional<std::pair<int, int>> frozen() const { return frozen_; }
  const std::map<int, double>& widths() const { return widths_; }
  const std::map<int, double>& heights() const { return heights_; }

 private:
  void touch(int row, int col);
  std::string name_;
  // A sheet makes thousands of cells and drops them all at once: their nodes come
  // from one pool of the sheet's own, kept at a fixed address when the sheet moves.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> pool_ =
      std::make_unique<std::pmr::monotonic_buffer_resource>();
  Cells cells_{pool_.get()};
  std::vector<Range> merges_;
  std::optional<std::pair<int, int>> frozen_;
  std::map<int, double> widths_, heights_;
  PrintSetup print_;
  std::vector<Chart> charts_;
  int max_row_ = 0, max_col_ = 0;
};

// The workbook: sheets in order. Grid lines are hidden on every sheet.
class Book {
 public:
  Sheet& new_sheet(std::string name);
  const std::vector<Sheet>& sheets() const { return sheets_; }
  Sheet& sheet(std::size_t i) { return sheets_.at(i); }
  // Writes the file; throws WriteFailed (export.hpp) with libxlsxwriter's reason.
  void save(const std::filesystem::path& path) const;

 private:
  std::vector<Sheet> sheets_;
};

// Header styling of cells 1..ncols of `row`: header fill and font, centred both
// ways with wrapping, row height 30.
void style_header(Sheet& ws, int ncols, int row = 1);
// One head cell of that look, holding `t`; its row keeps its height.
void head_cell(Sheet& ws, int r, int c, const std::string& t);

// Finishing pass over the used range: box border on every cell, "#,##0" on whole
// numbers and `fraction` ("#,##0.00" unless told) on fractional ones, except where
// a cell already names its format; with header_row and first_data given, numeric
// cells of every second data row (r − first_data odd) get the band fill.
void finish(Sheet& ws, std::optional<int> header_row = std::nullopt,
            std::optional<int> first_data = std::nullopt, NumFmt fraction = NumFmt::fraction);

// Points a line of text takes at the workbook's font size (11 pt).
inline constexpr double LINE_POINTS = 15.0;

// Row heights that fit every row's text. Neither Excel nor LibreOffice grows a row
// for a merged cell, and neither reliably fits a row to wrapped text when the file
// opens, so a row would show only the first line of a two-line label. Every row
// whose tallest cell takes more than one line gets LINE_POINTS a line (lines
// estimated from the column widths, merged widths for merged cells); a row with a
// height of its own keeps it when that is tall enough.
std::map<int, double> fitted_row_heights(const Sheet& ws);

// Characters the longest line of a text takes (digit widths; a CJK character about
// two, bold text a little more).
double text_width(std::string_view s, bool bold);

// Widens columns so that their unmerged texts are never cut: an unwrapped text to
// its longest line, a wrapped one so that no word breaks across lines; up to
// `max_width` characters. A column never narrows.
void fit_columns(Sheet& ws, double max_width);

// The text as stored: a leading run of "=" becomes one full-width "＝", so no text
// can be read as a formula.
std::string no_formula(std::string_view s);

}  // namespace tarvo::xlsx
