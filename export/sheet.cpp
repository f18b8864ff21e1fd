#include "export/sheet.hpp"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export/export.hpp"
#include "export/text.hpp"

namespace tarvo::xlsx {

// The font helpers set both bold and italic, so one fully replaces the font of another; fill,
// alignment, wrap and border stay as they were.
void header_font(Style& s) {
  s.bold = true, s.italic = false, s.font_color = palette::header_font;
}
void section_font(Style& s) {
  s.bold = true, s.italic = false, s.font_color = palette::section_font;
}
void banner_font(Style& s) {
  s.bold = true, s.italic = false, s.font_color = palette::banner_font;
}
void title_font(Style& s) {
  s.bold = true, s.italic = false, s.font_color = palette::title_font;
}
void footer_font(Style& s) {
  s.bold = false, s.italic = true, s.font_color = palette::footer_font;
}

// The extent only grows here, and `finish` walks all of it, so a single stray cell far out
// enlarges the bordered area.
void Sheet::touch(int row, int col) {
  if (row > max_row_) max_row_ = row;
  if (col > max_col_) max_col_ = col;
}

Cell& Sheet::at(int row, int col) {
  touch(row, col);
  const std::pair<int, int> key{row, col};
  // Builders mostly fill a sheet row by row, left to right: a new last cell needs no search.
  if (cells_.empty() || cells_.rbegin()->first < key) return cells_.emplace_hint(cells_.end(), key, Cell{})->second;
  return cells_[key];
}

const Cell* Sheet::find(int row, int col) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

void Sheet::set(int row, int col, double v) {
  Cell& c = at(row, col);
  // A worksheet number cannot be NaN or infinite, so such a value leaves an empty cell. The style
  // is kept.
  if (!std::isfinite(v)) {
    c.kind = Cell::Kind::empty;
    return;
  }
  c.kind = Cell::Kind::number;
  c.number = v;
}

void Sheet::set(int row, int col, std::string_view s) {
  Cell& c = at(row, col);
  if (s.empty()) {
    c.kind = Cell::Kind::empty;
    c.text.clear();
    return;
  }
  c.kind = Cell::Kind::text;
  c.text = no_formula(s);
  // A line break shows only in a wrapped cell.
  if (c.text.find('\n') != std::string::npos) c.style.wrap = true;
}

void Sheet::set_bool(int row, int col, bool b) {
  Cell& c = at(row, col);
  c.kind = Cell::Kind::boolean;
  c.boolean = b;
}

// `cached` is the result a reader shows before it recalculates. One that is not finite marks the
// cell empty, and `write_cell` then stores the formula with the cell's text as its result.
void Sheet::set_formula(int row, int col, std::string_view formula, double cached) {
  Cell& c = at(row, col);
  c.kind = std::isfinite(cached) ? Cell::Kind::number : Cell::Kind::empty;
  c.number = cached;
  c.formula = formula;
}

void Sheet::set_formula_bool(int row, int col, std::string_view formula, bool cached) {
  Cell& c = at(row, col);
  c.kind = Cell::Kind::boolean;
  c.boolean = cached;
  c.formula = formula;
}

void Sheet::clear(int row, int col) { at(row, col).kind = Cell::Kind::empty; }

// Touching each cell of the range carries the sheet's extent to its far corner: a title merged
// over columns 1 to 9 makes the sheet nine columns wide even if only column 1 has text.
void Sheet::merge(int r1, int c1, int r2, int c2) {
  merges_.push_back({r1, c1, r2, c2});
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) at(r, c);
}

void Sheet::freeze(int row, int col) { frozen_ = {row, col}; }
void Sheet::col_width(int col, double width) { widths_[col] = width; }
void Sheet::row_height(int row, double points) { heights_[row] = points; }

// The sheets live in a vector, so once it outgrows its capacity the references from earlier calls
// are no longer valid.
Sheet& Book::new_sheet(std::string name) { return sheets_.emplace_back(std::move(name)); }

// The whole run of leading equals signs becomes one full-width sign, so "=A1" and "==A1" both give
// "＝A1". An equals sign further in, as in "a=b", is left alone.
std::string no_formula(std::string_view s) {
  if (s.empty() || s.front() != '=') return std::string(s);
  std::size_t i = 0;
  while (i < s.size() && s[i] == '=') ++i;
  return "＝" + std::string(s.substr(i));
}

namespace {
void head_style(Style& s) {
  s.fill = palette::header_fill;
  header_font(s);
  s.halign = HAlign::center;
  s.valign = VAlign::center;
  s.wrap = true;
}
}  // namespace

void style_header(Sheet& ws, int ncols, int row) {
  for (int c = 1; c <= ncols; ++c) head_style(ws.at(row, c).style);
  ws.row_height(row, 30);
}

void head_cell(Sheet& ws, int r, int c, const std::string& t) {
  ws.set(r, c, t);
  head_style(ws.at(r, c).style);
}

void finish(Sheet& ws, std::optional<int> header_row, std::optional<int> first_data, NumFmt fraction) {
  const bool band = header_row.has_value() && first_data.has_value();
  // The used range in the map's own order, so each cell is found or made where the
  // walk already stands.
  Sheet::Cells& cells = ws.cells();
  auto it = cells.begin();
  for (int r = 1; r <= ws.max_row(); ++r) {
    for (int c = 1; c <= ws.max_col(); ++c) {
      const std::pair<int, int> key{r, c};
      while (it != cells.end() && it->first < key) ++it;
      if (it == cells.end() || it->first != key) it = cells.emplace_hint(it, key, Cell{});
      Cell& cell = it->second;
      cell.style.border = true;
      if (cell.kind != Cell::Kind::number) continue;
      if (cell.style.num == NumFmt::none)
        cell.style.num = (cell.number == std::floor(cell.number)) ? NumFmt::whole : fraction;
      if (band && r >= *first_data && (r - *first_data) % 2 == 1) cell.style.fill = palette::band_fill;
    }
  }
}

namespace {

// Tests Unicode ranges: U+4E2D (中) lies in the second one and is wide, while the em dash U+2014
// lies in none and counts as narrow.
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// Width of a character in digit widths: wide (CJK) characters about two.
double char_width(char32_t c) { return wide(c) ? 2.1 : 1.0; }

// The text cut where a spreadsheet may break a line: after a blank, and around every
// wide character; each piece with its width (bold text a little wider), whether it
// ends its line and whether it ends the text (the last piece always does both).
struct Piece {
  double width;
  bool line_end;
  bool last;
};
template <class Fn>
void for_each_piece(std::string_view s, bool bold, Fn&& fn) {
  const double factor = bold ? 1.1 : 1.0;
  double word = 0;
  auto close = [&](bool line_end, bool last = false) {
    if (word > 0 || line_end) fn(Piece{word * factor, line_end, last});
    word = 0;
  };
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = base::next_code_point(s, i);
    if (c == U'\n') {
      close(true);
    } else if (c == U' ') {
      word += 1.0;
      close(false);
    } else if (wide(c)) {
      close(false);
      word = char_width(c);
      close(false);
    } else {
      word += 1.0;
    }
  }
  close(true, true);
}

// Lines a text takes in a cell `width` characters wide: every line break starts a
// line, and a line wraps before the word that does not fit (a word longer than the
// cell is cut across lines). The estimate errs on the tall side.
int estimated_lines(std::string_view s, double width, bool bold) {
  const double room = std::max(1.0, width - 1.0);
  int lines = 1;
  double used = 0;
  for_each_piece(s, bold, [&](const Piece& p) {
    if (used > 0 && used + p.width > room) {
      ++lines;
      used = 0;
    }
    if (p.width > room) {
      const int extra = static_cast<int>(std::ceil(p.width / room)) - 1;
      lines += extra;
      used = p.width - extra * room;
    } else {
      used += p.width;
    }
    if (p.line_end && !p.last) {
      ++lines;
      used = 0;
    }
  });
  return lines;
}

// The narrowest width that breaks no word of the text: its longest run without a
// blank or a wide character, or half its longest line of wide characters.
double unbroken_width(std::string_view s, bool bold) {
  double best = 0, line = 0;
  for_each_piece(s, bold, [&](const Piece& p) {
    best = std::max(best, p.width);
    line += p.width;
    if (p.line_end) {
      best = std::max(best, line / 2);
      line = 0;
    }
  });
  return best + 1.5;
}

// Whether a merge covers (row, col) other than at its top-left cell.
bool covered_by_merge(const Sheet& ws, int row, int col) {
  for (const Range& m : ws.merges())
    if (m.contains(row, col) && (row != m.r1 || col != m.c1)) return true;
  return false;
}

bool in_merge(const Sheet& ws, int row, int col) {
  for (const Range& m : ws.merges())
    if (m.contains(row, col)) return true;
  return false;
}

}  // namespace

namespace {

// 8.43 characters is Excel's default column width, which applies where no width was set.
double width_of(const Sheet& ws, int col) {
  auto it = ws.widths().find(col);
  return it == ws.widths().end() ? 8.43 : it->second;
}

}  // namespace

double text_width(std::string_view s, bool bold) {
  double best = 0, used = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = base::next_code_point(s, i);
    if (c == U'\n') {
      best = std::max(best, used);
      used = 0;
      continue;
    }
    used += char_width(c);
  }
  return std::max(best, used) * (bold ? 1.1 : 1.0);
}

std::map<int, double> fitted_row_heights(const Sheet& ws) {
  std::map<int, int> lines;  // rows with a wrapped text -> lines of the tallest
  for (const auto& [rc, cell] : ws.cells()) {
    // Without wrapping a text shows on one line whatever it holds, and a row of
    // one-line cells keeps its height.
    if (cell.kind != Cell::Kind::text || !cell.style.wrap) continue;
    const auto [row, col] = rc;
    if (covered_by_merge(ws, row, col)) continue;
    // A one-row merge that starts here gives the text its whole width.
    std::optional<double> span;
    for (const Range& m : ws.merges()) {
      if (m.r1 != m.r2 || m.r1 != row || m.c1 != col) continue;
      double w = 0;
      for (int c = m.c1; c <= m.c2; ++c) w += width_of(ws, c);
      span = w;
    }
    const int n = estimated_lines(cell.text, span ? *span : width_of(ws, col), cell.style.bold);
    int& most = lines[row];
    most = std::max(most, n);
  }
  std::map<int, double> out;
  for (const auto& [r, n] : lines) {
    if (n < 2) continue;
    const double fit = LINE_POINTS * n;
    auto own = ws.heights().find(r);
    if (own == ws.heights().end() || own->second < fit) out[r] = fit;
  }
  return out;
}

void fit_columns(Sheet& ws, double max_width) {
  std::map<int, double> need;
  for (const auto& [rc, cell] : ws.cells()) {
    if (cell.kind != Cell::Kind::text || in_merge(ws, rc.first, rc.second)) continue;
    const double w = cell.style.wrap ? unbroken_width(cell.text, cell.style.bold)
                                     : text_width(cell.text, cell.style.bold) + 1.0;
    need[rc.second] = std::max(need[rc.second], w);
  }
  for (const auto& [col, w] : need)
    if (w > width_of(ws, col)) ws.col_width(col, std::min(w, max_width));
}

namespace {

class Formats {
 public:
  explicit Formats(lxw_workbook* wb) : wb_(wb) {}
  lxw_format* get(const Style& s) {
    if (s == Style{}) return nullptr;
    // Neighbouring cells mostly share their style.
    if (last_ != nullptr && last_->first == s) return last_->second;
    auto it = cache_.find(s);
    if (it != cache_.end()) {
      last_ = &*it;
      return it->second;
    }
    lxw_format* f = workbook_add_format(wb_);
    if (s.fill != NO_COLOR) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, s.fill);
    }
    if (s.font_color != NO_COLOR) format_set_font_color(f, s.font_color);
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    switch (s.halign) {
      case HAlign::left: format_set_align(f, LXW_ALIGN_LEFT); break;
      case HAlign::center: format_set_align(f, LXW_ALIGN_CENTER); break;
      case HAlign::right: format_set_align(f, LXW_ALIGN_RIGHT); break;
      case HAlign::none: break;
    }
    switch (s.valign) {
      case VAlign::top: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
      case VAlign::center: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
      case VAlign::none: break;
    }
    if (s.wrap) format_set_text_wrap(f);
    if (s.border) {
      format_set_border(f, LXW_BORDER_THIN);
      format_set_border_color(f, palette::border);
    }
    if (s.num == NumFmt::whole) format_set_num_format(f, "#,##0");
    if (s.num == NumFmt::fraction) format_set_num_format(f, "#,##0.00");
    if (s.num == NumFmt::upto4) format_set_num_format(f, "#,##0.00##");
    if (s.num == NumFmt::four) format_set_num_format(f, "#,##0.0000");
    if (s.num == NumFmt::exact) format_set_num_format(f, "0.000000000000");
    if (s.num == NumFmt::year) format_set_num_format(f, "0");
    if (s.num == NumFmt::three) format_set_num_format(f, "#,##0.000");
    if (s.num == NumFmt::percent) format_set_num_format(f, "0.00%");
    if (s.num == NumFmt::one) format_set_num_format(f, "0.0");
    if (s.num == NumFmt::general) format_set_num_format(f, "General");
    if (s.num == NumFmt::sci) format_set_num_format(f, "0.00E+00");
    last_ = &*cache_.emplace(s, f).first;
    return f;
  }

 private:
  lxw_workbook* wb_;
  std::map<Style, lxw_format*> cache_;
  const std::pair<const Style, lxw_format*>* last_ = nullptr;
};

// Keeps the first error while writing goes on, so `write_book` can still close the workbook and
// then report the original cause, not a later consequence.
struct Errors {
  lxw_error first = LXW_NO_ERROR;
  void operator()(lxw_error e) {
    if (first == LXW_NO_ERROR) first = e;
  }
};

void write_cell(lxw_worksheet* ws, int r, int c, const Cell& cell, lxw_format* f, Errors& err) {
  const auto row = static_cast<lxw_row_t>(r - 1);
  const auto col = static_cast<lxw_col_t>(c - 1);
  // A formula takes precedence over the kind, which only tells in what form the cached result is
  // stored.
  if (!cell.formula.empty()) {
    if (cell.kind == Cell::Kind::boolean) {
      // libxlsxwriter caches a formula's result as a number or a text only; the text
      // reads right before recalculation and the truth value replaces it after.
      err(worksheet_write_formula_str(ws, row, col, cell.formula.c_str(), f,
                                      cell.boolean ? "TRUE" : "FALSE"));
    } else if (cell.kind == Cell::Kind::number) {
      err(worksheet_write_formula_num(ws, row, col, cell.formula.c_str(), f, cell.number));
    } else {
      err(worksheet_write_formula_str(ws, row, col, cell.formula.c_str(), f, cell.text.c_str()));
    }
    return;
  }
  switch (cell.kind) {
    case Cell::Kind::number: err(worksheet_write_number(ws, row, col, cell.number, f)); break;
    case Cell::Kind::text: err(worksheet_write_string(ws, row, col, cell.text.c_str(), f)); break;
    case Cell::Kind::boolean: err(worksheet_write_boolean(ws, row, col, cell.boolean, f)); break;
    case Cell::Kind::empty:
      // The library ignores a blank without a format, so only styled empty cells, such as bordered
      // gaps, are written.
      if (f != nullptr) err(worksheet_write_blank(ws, row, col, f));
      break;
  }
}

}  // namespace

namespace {

// The library writes a hidden scratch file beside the destination; the finished file
// is flushed and renamed over `path`, so a crash or a failed save at any moment
// leaves either the old workbook or the new one, never a half-written one, and the
// reason of a failure comes back in the exception, not on stderr.
std::filesystem::path scratch_file(const std::filesystem::path& path) {
  // The scratch file must share the target's directory, because a rename replaces a file in one
  // step only within one file system. A bare file name has no parent path, hence ".".
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  std::string tmpl = (dir / name).string();
  // `mkstemp` replaces the X's in place and creates the file, which reserves the name. The
  // descriptor is not needed further, as the library opens the file by its path.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    throw WriteFailed("cannot write " + path.string() + ": " + std::string(std::strerror(errno)));
  ::close(fd);
  return tmpl;
}

// Flushes the finished scratch file to disk with the permissions of an ordinary document.
bool flush_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // The umask can only be read by setting it, so the old value is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // `mkstemp` creates files readable by their owner alone. A umask of 022 gives 0666 & ~022 = 0644
  // instead.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  // The call stands before `ok` so that it runs even after an earlier failure; the same order
  // makes sure that the descriptor is closed.
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

void print_setup(lxw_worksheet* ws, const Sheet& sh, Errors& err) {
  worksheet_set_landscape(ws);
  worksheet_set_paper(ws, 9);  // A4
  // One page wide and, by the 0, as many pages tall as the rows need.
  worksheet_fit_to_pages(ws, 1, 0);
  const PrintSetup& p = sh.print();
  // `repeat_rows` is the number of one row, not a count: 3 repeats row 3 alone at the top of each
  // page.
  if (p.repeat_rows > 0)
    err(worksheet_repeat_rows(ws, static_cast<lxw_row_t>(p.repeat_rows - 1),
                              static_cast<lxw_row_t>(p.repeat_rows - 1)));
  if (!p.header.empty()) err(worksheet_set_header(ws, p.header.c_str()));
  if (!p.footer.empty()) err(worksheet_set_footer(ws, p.footer.c_str()));
}

}  // namespace

AxisScale nice_axis(double lo, double hi, int count) {
  AxisScale a;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) {
    a.num_format = "0.00";
    return a;
  }
  if (lo == hi) {
    const double pad = lo != 0 ? std::fabs(lo) * 0.5 : 1;
    lo -= pad;
    hi += pad;
  }
  const double raw = (hi - lo) / std::max(1, count);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  a.step = 10 * mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * mag * (1 + 1e-12)) {
      a.step = m * mag;
      break;
    }
  a.min = std::floor(lo / a.step + 1e-9) * a.step;
  a.max = std::ceil(hi / a.step - 1e-9) * a.step;
  int decimals = 0;
  while (decimals < 6) {
    const double scaled = a.step * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) break;
    ++decimals;
  }
  a.num_format = decimals == 0 ? "#,##0" : "0." + std::string(static_cast<std::size_t>(decimals), '0');
  return a;
}

namespace {

void insert_charts(lxw_workbook* wb, lxw_worksheet* ws, const Sheet& sh, Errors& err) {
  for (const Chart& c : sh.charts()) {
    lxw_chart* chart = workbook_add_chart(wb, c.kind == Chart::Kind::line ? LXW_CHART_LINE : LXW_CHART_COLUMN);
    if (chart == nullptr) {
      err(LXW_ERROR_MEMORY_MALLOC_FAILED);
      return;
    }
    const auto r1 = static_cast<lxw_row_t>(c.first_row - 1), r2 = static_cast<lxw_row_t>(c.last_row - 1);
    for (const ChartSeries& s : c.series) {
      lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
      const auto col = static_cast<lxw_col_t>(s.col - 1), cat = static_cast<lxw_col_t>(c.category_col - 1);
      chart_series_set_categories(series, sh.name().c_str(), r1, cat, r2, cat);
      chart_series_set_values(series, s.sheet.empty() ? sh.name().c_str() : s.sheet.c_str(), r1, col, r2, col);
      chart_series_set_name(series, s.name.c_str());
      if (s.color != NO_COLOR || s.dashed) {
        lxw_chart_line line{};
        if (s.color != NO_COLOR) line.color = s.color;
        line.dash_type = s.dashed ? LXW_CHART_LINE_DASH_DASH : LXW_CHART_LINE_DASH_SOLID;
        chart_series_set_line(series, &line);
      }
    }
    if (!c.title.empty()) chart_title_set_name(chart, c.title.c_str());
    if (!c.x_title.empty()) chart_axis_set_name(chart->x_axis, c.x_title.c_str());
    if (!c.y_title.empty()) chart_axis_set_name(chart->y_axis, c.y_title.c_str());
    if (c.y_scale) {
      chart_axis_set_min(chart->y_axis, c.y_scale->min);
      chart_axis_set_max(chart->y_axis, c.y_scale->max);
      chart_axis_set_major_unit(chart->y_axis, c.y_scale->step);
      chart_axis_set_num_format(chart->y_axis, c.y_scale->num_format.c_str());
    } else if (!c.y_num_format.empty()) {
      chart_axis_set_num_format(chart->y_axis, c.y_num_format.c_str());
    }
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    lxw_chart_options opts{};
    opts.x_scale = c.width / 480.0;  // the library's default chart is 480 x 288 pixels
    opts.y_scale = c.height / 288.0;
    err(worksheet_insert_chart_opt(ws, static_cast<lxw_row_t>(c.row - 1), static_cast<lxw_col_t>(c.col - 1),
                                   chart, &opts));
  }
}

// libxlsxwriter stages every part of the package (some forty for a full workbook) in
// a temporary file of its own, unlinked at once and dropped once zipped. On a disk
// each costs the file system's journal a create and a delete; in memory they cost
// next to nothing. The first of TMPDIR, XDG_RUNTIME_DIR and /dev/shm that is a
// memory file system this user may write to takes them; else the library's default.
std::string staging_dir() {
  const char* const dirs[] = {std::getenv("TMPDIR"), std::getenv("XDG_RUNTIME_DIR"), "/dev/shm"};
  for (const char* dir : dirs) {
    if (dir == nullptr || *dir != '/') continue;
    struct statfs fs {};
    if (::statfs(dir, &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access(dir, W_OK | X_OK) == 0) return dir;
  }
  return {};
}

void write_book(const std::vector<Sheet>& sheets, const std::filesystem::path& file) {
  std::string staging = staging_dir();
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_FALSE;
  opts.tmpdir = staging.empty() ? nullptr : staging.data();  // the library keeps a copy
  lxw_workbook* wb = workbook_new_opt(file.string().c_str(), &opts);
  if (wb == nullptr) throw WriteFailed("cannot create workbook: " + file.string());
  Formats formats(wb);
  Errors err;
  for (const Sheet& sh : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sh.name().c_str());
    if (ws == nullptr) {
      err(LXW_ERROR_SHEETNAME_ALREADY_USED);
      break;
    }
    worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
    print_setup(ws, sh, err);
    insert_charts(wb, ws, sh, err);
    for (const auto& [col, w] : sh.widths())
      err(worksheet_set_column(ws, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1),
                               w, nullptr));
    std::map<int, double> heights = sh.heights();
    for (const auto& [row, h] : fitted_row_heights(sh)) heights[row] = h;
    for (const auto& [row, h] : heights)
      err(worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), h, nullptr));
    if (auto fr = sh.frozen(); fr && (fr->first > 1 || fr->second > 1))
      worksheet_freeze_panes(ws, static_cast<lxw_row_t>(fr->first - 1),
                             static_cast<lxw_col_t>(fr->second - 1));
    for (const Range& m : sh.merges()) {
      const Cell* top = sh.find(m.r1, m.c1);
      err(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.r1 - 1), static_cast<lxw_col_t>(m.c1 - 1),
                                static_cast<lxw_row_t>(m.r2 - 1), static_cast<lxw_col_t>(m.c2 - 1), "",
                                top ? formats.get(top->style) : nullptr));
    }
    for (const auto& [rc, cell] : sh.cells())
      write_cell(ws, rc.first, rc.second, cell, formats.get(cell.style), err);
  }
  const lxw_error closed = workbook_close(wb);
  if (err.first != LXW_NO_ERROR) throw WriteFailed(std::string(lxw_strerror(err.first)));
  if (closed != LXW_NO_ERROR) throw WriteFailed(std::string(lxw_strerror(closed)));
}

}  // namespace

void Book::save(const std::filesystem::path& path) const {
  const std::filesystem::path scratch = scratch_file(path);
  // Receives the result of the clean-up, so a scratch file that cannot be removed does not hide
  // the error being reported.
  std::error_code ignored;
  try {
    write_book(sheets_, scratch);
  } catch (...) {
    std::filesystem::remove(scratch, ignored);
    throw;
  }
  // `errno` is copied at once, before the removal below can overwrite it.
  const int flush_errno = flush_file(scratch) ? 0 : errno;
  std::error_code ec;
  // The rename waits for a successful flush; otherwise the new name could point to contents not
  // yet on disk.
  if (flush_errno == 0) std::filesystem::rename(scratch, path, ec);
  if (flush_errno != 0 || ec) {
    std::filesystem::remove(scratch, ignored);
    const std::string why = flush_errno != 0 ? std::strerror(flush_errno) : ec.message();
    throw WriteFailed("cannot write " + path.string() + ": " + why);
  }
}

}  // namespace tarvo::xlsx
