/*
 * Opens an XLSX zip package and turns its XML parts into an in-memory book of sheets, cells,
 * styles, print settings and charts. read_workbook drives it: styles and shared strings load first
 * because cells refer to them by position, then the workbook's relationships give the path of each
 * sheet part. Sheets are parsed in workbook order, and from each one the relationship files lead
 * on to drawings and their charts. Print titles come last, since they point at sheets by index. A
 * package that won't open, or a required part that is missing or malformed, raises ReadError,
 * while absent optional elements mostly leave empty or default values.
 */
#include "export/xlsx_reader.hpp"

#include <zip.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

namespace tarvo::xlsx {

namespace {

// Owns the libzip handle for the duration of one read. Copying is disabled because two owners
// would discard the same handle twice.
class Package {
 public:
  explicit Package(const std::filesystem::path& path) {
    int err = 0;
    zip_ = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
    if (zip_ == nullptr) throw ReadError("not a readable XLSX package: " + path.string());
  }
  ~Package() {
    // Discarding closes the archive without writing anything back, which suits a handle opened
    // read-only.
    if (zip_) zip_discard(zip_);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Lets callers test for optional parts before asking for them, because read throws when a part
  // is absent.
  bool has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

  std::string read(const std::string& name) const {
    zip_stat_t st;
    if (zip_stat(zip_, name.c_str(), 0, &st) != 0) throw ReadError("missing part " + name);
    zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
    if (f == nullptr) throw ReadError("cannot open part " + name);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t got = 0;
    // zip_fread may return fewer bytes than asked for, so reading continues at the current offset
    // until the size from the directory entry is reached, or until an error or the end of the data
    // stops it.
    while (got < static_cast<zip_int64_t>(st.size)) {
      const zip_int64_t n = zip_fread(f, data.data() + got, st.size - got);
      if (n <= 0) break;
      got += n;
    }
    zip_fclose(f);
    data.resize(static_cast<std::size_t>(got));
    return data;
  }

  pugi::xml_document xml(const std::string& name) const {
    pugi::xml_document doc;
    const std::string data = read(name);
    // load_buffer makes its own copy of the bytes, so the document stays valid after the local
    // string is gone.
    if (!doc.load_buffer(data.data(), data.size())) throw ReadError("malformed part " + name);
    return doc;
  }

 private:
  zip_t* zip_ = nullptr;
};

// Local names: the reader does not care which prefix a writer chose.
const char* local(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// Looks at direct children only and returns the first match. With no match it returns a null node,
// on which pugixml calls are harmless, so lookups can be chained without a check at every level.
pugi::xml_node child(const pugi::xml_node& n, const char* name) {
  for (auto c : n.children())
    if (std::strcmp(local(c), name) == 0) return c;
  return {};
}

template <class Fn>
void each(const pugi::xml_node& n, const char* name, Fn&& fn) {
  for (auto c : n.children())
    if (std::strcmp(local(c), name) == 0) fn(c);
}

// Gives an empty string rather than null for a missing attribute, so callers can pass the result
// straight to atoi (which yields 0), strcmp or std::string. The pointer belongs to the document
// and must not outlive it.
const char* attr(const pugi::xml_node& n, const char* name) {
  for (auto a : n.attributes()) {
    const char* an = a.name();
    const char* colon = std::strchr(an, ':');
    if (std::strcmp(colon ? colon + 1 : an, name) == 0) return a.value();
  }
  return "";
}

// "FF16324F" -> "16324F".
std::string rgb(const pugi::xml_node& color) {
  std::string v = attr(color, "rgb");
  if (v.size() == 8) v = v.substr(2);
  return v;
}

// Every <t> below `n`, phonetic runs left out.
void collect_text(const pugi::xml_node& n, std::string& out) {
  for (auto c : n.children()) {
    // Skipping the whole element keeps pronunciation hints out of the cell text. Other wrappers,
    // such as rich text runs, are descended into, so their pieces join in document order.
    if (std::strcmp(local(c), "rPh") == 0) continue;
    if (std::strcmp(local(c), "t") == 0) {
      out += c.text().get();
    } else {
      collect_text(c, out);
    }
  }
}

std::string builtin_format(int id) {
  switch (id) {
    case 0: return "";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 49: return "@";
    // Ids without a mapping stay recognisable instead of turning into an empty format: 14 becomes
    // "builtin:14".
    default: return "builtin:" + std::to_string(id);
  }
}

// Flattens the style tables into one entry per cellXfs record. Fonts, fills and borders are
// gathered first because each record names them by position. The result is never empty, and its
// order must match the file, since a cell's style number indexes it.
std::vector<ReadStyle> read_styles(const Package& pkg) {
  std::vector<ReadStyle> out;
  if (!pkg.has("xl/styles.xml")) {
    out.emplace_back();
    return out;
  }
  const auto doc = pkg.xml("xl/styles.xml");
  const auto root = doc.document_element();
  std::map<int, std::string> numfmts;
  each(child(root, "numFmts"), "numFmt", [&](const pugi::xml_node& f) {
    numfmts[std::atoi(attr(f, "numFmtId"))] = attr(f, "formatCode");
  });
  struct Font {
    bool bold = false, italic = false;
    std::string color;
  };
  std::vector<Font> fonts;
  each(child(root, "fonts"), "font", [&](const pugi::xml_node& f) {
    Font ft;
    // The element's presence alone turns bold on; only an explicit val of "0" turns it off. Italic
    // works the same way.
    ft.bold = child(f, "b") && std::strcmp(attr(child(f, "b"), "val"), "0") != 0;
    ft.italic = child(f, "i") && std::strcmp(attr(child(f, "i"), "val"), "0") != 0;
    if (auto c = child(f, "color")) ft.color = rgb(c);
    fonts.push_back(ft);
  });
  std::vector<std::string> fills;
  each(child(root, "fills"), "fill", [&](const pugi::xml_node& f) {
    const auto p = child(f, "patternFill");
    std::string v;
    if (p && std::strcmp(attr(p, "patternType"), "solid") == 0) v = rgb(child(p, "fgColor"));
    // Pushed even when the fill isn't solid and the colour is empty, because skipping an entry
    // would shift the fillId of all later ones.
    fills.push_back(v);
  });
  struct Border {
    bool box = false;
    std::string color;
  };
  std::vector<Border> borders;
  each(child(root, "borders"), "border", [&](const pugi::xml_node& b) {
    Border bd;
    // Assume a full box, then let any side that isn't "thin" clear it. The colour is taken from
    // the left side alone.
    bd.box = true;
    for (const char* side : {"left", "right", "top", "bottom"})
      if (std::strcmp(attr(child(b, side), "style"), "thin") != 0) bd.box = false;
    bd.color = rgb(child(child(b, "left"), "color"));
    borders.push_back(bd);
  });
  each(child(root, "cellXfs"), "xf", [&](const pugi::xml_node& x) {
    ReadStyle s;
    const int fmt = std::atoi(attr(x, "numFmtId"));
    // Formats defined in the file win over the built-in table when both know the id.
    s.num_format = numfmts.count(fmt) ? numfmts[fmt] : builtin_format(fmt);
    // A negative id turns into a huge unsigned value, so the single upper-bound check below
    // rejects it too and the default font settings remain.
    const auto font = static_cast<std::size_t>(std::atoi(attr(x, "fontId")));
    if (font < fonts.size()) {
      s.bold = fonts[font].bold;
      s.italic = fonts[font].italic;
      s.font_color = fonts[font].color;
    }
    const auto fill = static_cast<std::size_t>(std::atoi(attr(x, "fillId")));
    if (fill < fills.size()) s.fill = fills[fill];
    const auto border = static_cast<std::size_t>(std::atoi(attr(x, "borderId")));
    if (border < borders.size()) {
      s.border = borders[border].box;
      s.border_color = borders[border].color;
    }
    if (auto a = child(x, "alignment")) {
      s.halign = attr(a, "horizontal");
      s.valign = attr(a, "vertical");
      const std::string w = attr(a, "wrapText");
      s.wrap = (w == "1" || w == "true");
    }
    out.push_back(s);
  });
  // Guarantees a style 0, the index a cell gets when it has no style attribute.
  if (out.empty()) out.emplace_back();
  return out;
}

// Turns a workbook relationship target into a zip entry name. "worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml", while "/xl/worksheets/sheet1.xml" only loses its leading slash.
std::string resolve_target(std::string target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  return "xl/" + target;
}

}  // namespace

// Returns row first, then column, both counted from 1. Letters are base-26 digits running from 1
// to 26: in "AB12", A gives 1, then 1 * 26 + 2 = 28, so the result is {12, 28}. A missing part
// stays 0, and parsing stops at the first character that doesn't fit, so "A1:B2" yields only its
// first cell.
std::pair<int, int> parse_ref(std::string_view ref) {
  int col = 0, row = 0;
  std::size_t i = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    ++i;
  }
  while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
    row = row * 10 + (ref[i] - '0');
    ++i;
  }
  return {row, col};
}

std::string cell_ref(int row, int col) {
  std::string letters;
  while (col > 0) {
    // Subtracting 1 is needed because the letters have no zero digit. Column 28 gives 27 % 26 = 1,
    // so B, then 27 / 26 = 1, which gives A in front: "AB".
    const int rem = (col - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return letters + std::to_string(row);
}

// Null means the file had no such cell. The pointer refers to the sheet's own storage and must not
// outlive it.
const ReadCell* ReadSheet::cell(int row, int col) const {
  auto it = cells.find({row, col});
  return it == cells.end() ? nullptr : &it->second;
}

// Answers only for text cells. An error cell also keeps its code in the text field, but yields an
// empty string here.
std::string ReadSheet::text(int row, int col) const {
  const ReadCell* c = cell(row, col);
  return (c && c->kind == ReadCell::Kind::text) ? c->text : std::string();
}

// Booleans share the number field but have their own kind, so they return nullopt rather than 0 or
// 1.
std::optional<double> ReadSheet::number(int row, int col) const {
  const ReadCell* c = cell(row, col);
  if (c && c->kind == ReadCell::Kind::number) return c->number;
  return std::nullopt;
}

std::vector<std::string> ReadBook::sheet_names() const {
  std::vector<std::string> v;
  for (const auto& s : sheets) v.push_back(s.name);
  return v;
}

// The match is exact and case-sensitive. The pointer refers into the book and must not outlive it.
const ReadSheet* ReadBook::sheet(std::string_view name) const {
  for (const auto& s : sheets)
    if (s.name == name) return &s;
  return nullptr;
}

const ReadStyle& ReadBook::style(const ReadCell& c) const {
  // Static so that the fallback can be returned by reference and stay valid after the call.
  static const ReadStyle none;
  if (c.style >= 0 && static_cast<std::size_t>(c.style) < styles.size()) return styles[c.style];
  return none;
}

namespace {

// A relationship target relative to the part that names it.
std::string part_relative(const std::string& from, const std::string& target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  std::vector<std::string> parts;
  // Everything up to and including the last slash is the directory; without a slash, npos + 1
  // wraps to 0 and it is empty. From "xl/worksheets/sheet1.xml", the target
  // "../drawings/drawing1.xml" drops "worksheets" and gives "xl/drawings/drawing1.xml".
  std::string dir = from.substr(0, from.rfind('/') + 1), seg;
  for (const std::string& piece : {dir, target}) {
    for (std::size_t i = 0; i <= piece.size(); ++i) {
      // The index runs one past the end so that the last segment, which no slash follows, is also
      // flushed.
      if (i == piece.size() || piece[i] == '/') {
        if (seg == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
          parts.push_back(seg);
        }
        seg.clear();
      } else {
        seg += piece[i];
      }
    }
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Maps "xl/worksheets/sheet1.xml" to "xl/worksheets/_rels/sheet1.xml.rels", the place where the
// package format keeps a part's relationships.
std::string rels_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// Targets of a part's relationships whose type ends with `type`.
std::vector<std::string> related(const Package& pkg, const std::string& part, std::string_view type) {
  std::vector<std::string> out;
  const std::string rels = rels_of(part);
  // A part without a relationship file simply has no related parts, so this isn't an error.
  if (!pkg.has(rels)) return out;
  const auto doc = pkg.xml(rels);
  each(doc.document_element(), "Relationship", [&](const pugi::xml_node& r) {
    if (std::string_view(attr(r, "Type")).ends_with(type)) out.push_back(part_relative(part, attr(r, "Target")));
  });
  return out;
}

// Appends the text of matching elements at any depth, in document order, which joins a title split
// over several runs.
void all_text(const pugi::xml_node& n, const char* name, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (std::strcmp(local(c), name) == 0) out += c.text().get();
    all_text(c, name, out);
  }
}

// Depth-first search in document order, so a match nested in an earlier sibling is found before a
// later sibling itself.
pugi::xml_node find_deep(const pugi::xml_node& n, const char* name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (std::strcmp(local(c), name) == 0) return c;
    if (auto d = find_deep(c, name)) return d;
  }
  return {};
}

ReadChart read_chart(const Package& pkg, const std::string& part) {
  ReadChart chart;
  const auto doc = pkg.xml(part);
  const auto plot = find_deep(doc.document_element(), "plotArea");
  all_text(find_deep(child(doc.document_element(), "chart"), "title"), "t", chart.title);
  for (pugi::xml_node k = plot.first_child(); k; k = k.next_sibling()) {
    const std::string_view name = local(k);
    if (name == "catAx") all_text(child(k, "title"), "t", chart.x_title);
    if (name == "valAx") {
      all_text(child(k, "title"), "t", chart.y_title);
      const pugi::xml_node scaling = child(k, "scaling");
      if (auto n = child(scaling, "min")) chart.y_min = n.attribute("val").as_double();
      if (auto n = child(scaling, "max")) chart.y_max = n.attribute("val").as_double();
      if (auto n = child(k, "majorUnit")) chart.y_step = n.attribute("val").as_double();
      // A format linked to the source cells is ignored, so y_format is filled only when the axis
      // carries its own.
      if (auto n = child(k, "numFmt"); n && std::string_view(n.attribute("sourceLinked").value()) != "1")
        chart.y_format = n.attribute("formatCode").value();
    }
    if (!name.ends_with("Chart")) continue;
    // The first plot element names the chart's kind. In a combined chart the later ones still add
    // their series to the same list.
    if (chart.kind.empty()) chart.kind = local(k);
    each(k, "ser", [&](const pugi::xml_node& ser) {
      ReadChart::Series s;
      all_text(child(ser, "tx"), "v", s.name);
      // Stores the formula that points at the cells, not the cached values, whereas the series
      // name above comes from the cached text.
      all_text(child(ser, "val"), "f", s.values);
      all_text(child(ser, "cat"), "f", s.categories);
      const pugi::xml_node ln = child(child(ser, "spPr"), "ln");
      // Only a literal RGB colour is picked up; a line coloured through the theme leaves this
      // empty.
      s.line_color = find_deep(child(ln, "solidFill"), "srgbClr").attribute("val").value();
      s.dash = child(ln, "prstDash").attribute("val").value();
      chart.series.push_back(std::move(s));
    });
  }
  return chart;
}

}  // namespace

ReadBook read_workbook(const std::filesystem::path& path) {
  Package pkg(path);
  ReadBook book;
  book.styles = read_styles(pkg);

  std::vector<std::string> shared;
  if (pkg.has("xl/sharedStrings.xml")) {
    const auto doc = pkg.xml("xl/sharedStrings.xml");
    each(doc.document_element(), "si", [&](const pugi::xml_node& si) {
      std::string s;
      collect_text(si, s);
      shared.push_back(std::move(s));
    });
  }

  std::map<std::string, std::string> targets;
  {
    const auto rels = pkg.xml("xl/_rels/workbook.xml.rels");
    each(rels.document_element(), "Relationship", [&](const pugi::xml_node& r) {
      targets[attr(r, "Id")] = resolve_target(attr(r, "Target"));
    });
  }
  const auto wbdoc = pkg.xml("xl/workbook.xml");
  std::vector<std::pair<std::string, std::string>> order;
  each(child(wbdoc.document_element(), "sheets"), "sheet", [&](const pugi::xml_node& s) {
    // Attributes are matched without their prefix, so "id" finds r:id, the relationship key, and
    // not sheetId, whose local name differs.
    order.emplace_back(attr(s, "name"), targets[attr(s, "id")]);
  });

  for (const auto& [name, part] : order) {
    ReadSheet sh;
    sh.name = name;
    const auto doc = pkg.xml(part);
    const auto root = doc.document_element();
    if (auto views = child(root, "sheetViews")) {
      const std::string grid = attr(child(views, "sheetView"), "showGridLines");
      // Gridlines count as shown unless the attribute explicitly switches them off.
      sh.gridlines = !(grid == "0" || grid == "false");
      if (auto pane = child(child(views, "sheetView"), "pane")) {
        const std::string state = attr(pane, "state");
        // A pane that is merely split doesn't count as frozen and leaves frozen_at untouched.
        if (state == "frozen" || state == "frozenSplit") sh.frozen_at = attr(pane, "topLeftCell");
      }
    }
    each(child(root, "cols"), "col", [&](const pugi::xml_node& c) {
      const int lo = std::atoi(attr(c, "min")), hi = std::atoi(attr(c, "max"));
      // One col element covers a range: min 2 and max 4 set the same width for columns 2, 3 and 4.
      // The second condition caps the entries a single element can create at 16384.
      for (int k = lo; k <= hi && k - lo < 16384; ++k) sh.widths[k] = std::atof(attr(c, "width"));
    });
    each(child(root, "sheetData"), "row", [&](const pugi::xml_node& row) {
      const int rnum = std::atoi(attr(row, "r"));
      if (*attr(row, "ht")) sh.heights[rnum] = std::atof(attr(row, "ht"));
      each(row, "c", [&](const pugi::xml_node& c) {
        auto [r, col] = parse_ref(attr(c, "r"));
        // A reference without row digits falls back to the number of the enclosing row.
        if (r == 0) r = rnum;
        ReadCell cell;
        cell.style = std::atoi(attr(c, "s"));
        const std::string t = attr(c, "t");
        // The formula is kept alongside the cached result read below, so one cell can carry both.
        if (auto f = child(c, "f")) cell.formula = f.text().get();
        const auto v = child(c, "v");
        if (t == "s") {
          // The value is a position in the shared string table, not the text itself: 3 selects the
          // fourth entry. An index past the end gives empty text.
          const auto idx = static_cast<std::size_t>(std::atoi(v.text().get()));
          cell.kind = ReadCell::Kind::text;
          cell.text = idx < shared.size() ? shared[idx] : std::string();
        } else if (t == "inlineStr") {
          cell.kind = ReadCell::Kind::text;
          collect_text(child(c, "is"), cell.text);
        } else if (t == "str") {
          cell.kind = ReadCell::Kind::text;
          cell.text = v.text().get();
        } else if (t == "b") {
          cell.kind = ReadCell::Kind::boolean;
          cell.number = std::atoi(v.text().get());
        } else if (t == "e") {
          cell.kind = ReadCell::Kind::error;
          cell.text = v.text().get();
        } else if (v) {
          cell.kind = ReadCell::Kind::number;
          cell.number = std::strtod(v.text().get(), nullptr);
        }
        if (r > sh.max_row) sh.max_row = r;
        if (col > sh.max_col) sh.max_col = col;
        sh.cells[{r, col}] = std::move(cell);
      });
    });
    each(child(root, "mergeCells"), "mergeCell",
         [&](const pugi::xml_node& m) { sh.merges.emplace_back(attr(m, "ref")); });
    if (auto setup = child(root, "pageSetup")) {
      sh.print.landscape = std::string_view(attr(setup, "orientation")) == "landscape";
      sh.print.paper = std::atoi(attr(setup, "paperSize"));
      // Checked for presence first, so a missing attribute keeps the default instead of becoming
      // 0, which atoi would return for an empty string.
      if (*attr(setup, "fitToWidth")) sh.print.fit_width = std::atoi(attr(setup, "fitToWidth"));
      if (*attr(setup, "fitToHeight")) sh.print.fit_height = std::atoi(attr(setup, "fitToHeight"));
    }
    const std::string fit = attr(child(child(root, "sheetPr"), "pageSetUpPr"), "fitToPage");
    sh.print.fit_to_page = fit == "1" || fit == "true";
    if (auto hf = child(root, "headerFooter")) {
      sh.print.header = child(hf, "oddHeader").text().get();
      sh.print.footer = child(hf, "oddFooter").text().get();
    }
    // Charts are two steps away: the sheet refers to a drawing, and the drawing refers to its
    // charts. The leading slash in each type makes the last segment match whole, so a type ending
    // in "/vmlDrawing" isn't taken for a drawing.
    for (const std::string& drawing : related(pkg, part, "/drawing"))
      for (const std::string& chart : related(pkg, drawing, "/chart")) sh.charts.push_back(read_chart(pkg, chart));
    book.sheets.push_back(std::move(sh));
  }
  each(child(wbdoc.document_element(), "definedNames"), "definedName", [&](const pugi::xml_node& d) {
    // Print titles belong to a single sheet, so a name without a sheet index is skipped.
    if (std::string_view(attr(d, "name")) != "_xlnm.Print_Titles" || !*attr(d, "localSheetId")) return;
    const auto idx = static_cast<std::size_t>(std::atoi(attr(d, "localSheetId")));
    // The index counts from 0 in workbook order, which is the order the sheets were pushed in: 1
    // means the second sheet.
    if (idx < book.sheets.size()) book.sheets[idx].print.titles = d.text().get();
  });
  return book;
}

}  // namespace tarvo::xlsx
