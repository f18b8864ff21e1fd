// Reading the two Damodaran tables and FRED's CSV. Both HTML pages are read
// the same way: rows, then td cells, then the cell's plain text.
#include "base/text.hpp"
#include "wacc/html_entities.hpp"
#include "wacc/wacc_internal.hpp"

#include <re2/re2.h>

#include <cctype>
#include <cmath>

namespace tarvo::wacc {

namespace {

// Indexed by the code point less 0x80: reference 150 is 0x96, entry 22, and gives U+2013.
// Positions that Windows-1252 leaves undefined hold their own number.
constexpr char32_t WINDOWS_1252_C1[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,    // 0x88
    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,  // 0x98
};

// The last test matches the final two code points of each plane, e.g. 0x1FFFE and 0x1FFFF. Tab,
// line feed, form feed and carriage return are not in the set and stay.
bool dropped_code_point(char32_t c) {
  return (c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// A numeric reference "&#...": the code point it stands for after the HTML5
// repairs (NUL and out-of-range become U+FFFD, C1 controls read as
// Windows-1252, non-characters vanish).
void append_numeric(std::string& out, std::string_view digits, int base) {
  unsigned long long v = 0;
  bool big = false;
  for (char ch : digits) {
    const int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10);
    v = v * base + d;
    // Resetting v to just above the limit keeps the next multiplication small, so a reference with
    // any number of digits cannot overflow. The flag remembers the excess.
    if (v > 0x10FFFF) big = true, v = 0x110000;
  }
  const auto c = static_cast<char32_t>(v);
  if (big || (c >= 0xD800 && c <= 0xDFFF) || c == 0) return base::append_utf8(out, 0xFFFD);
  if (c == 0x0D) return base::append_utf8(out, 0x0D);
  // Has to come before the drop test, whose range includes 0x80 to 0x9F and would remove these
  // characters.
  if (c >= 0x80 && c <= 0x9F) return base::append_utf8(out, WINDOWS_1252_C1[c - 0x80]);
  if (dropped_code_point(c)) return;
  base::append_utf8(out, c);
}

bool name_char(char32_t c) {
  return !(c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';');
}

const RE2& row_re() {
  // (?is) ignores case and lets "." cross line breaks. The lazy ".*?" stops at the first </tr>, so
  // one match does not run on over several closed rows.
  static const RE2 re("(?is)(<tr[^>]*>.*?</tr>)");
  return re;
}
const RE2& cell_re() {
  static const RE2 re("(?is)(<td[^>]*>.*?</td>)");
  return re;
}
const RE2& tag_re() {
  static const RE2 re("<[^>]+>");
  return re;
}

// The match is received through the pattern's first group, so a pattern passed here must be
// wrapped in brackets. It must also never match empty text, because the input would then not
// advance and the loop would not end. The results are copies and do not depend on text.
std::vector<std::string> all_matches(std::string_view text, const RE2& re) {
  std::vector<std::string> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m;
  while (RE2::FindAndConsume(&input, re, &m)) out.emplace_back(m.data(), m.size());
  return out;
}

}  // namespace

// Works in one pass and never looks again at what it has written, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string detail::html_unescape(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(s.substr(i, amp - i));
    std::size_t j = amp + 1;
    // Numeric: "&#123" or "&#x7B", the ";" optional.
    if (j < s.size() && s[j] == '#') {
      const bool hex = j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X');
      std::size_t d = j + (hex ? 2 : 1), e = d;
      while (e < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[e]))
                                  : std::isdigit(static_cast<unsigned char>(s[e]))))
        ++e;
      if (e > d) {
        append_numeric(out, s.substr(d, e - d), hex ? 16 : 10);
        i = (e < s.size() && s[e] == ';') ? e + 1 : e;
        continue;
      }
      // No digits followed, as in "&#x;": the ampersand is kept and reading goes on at the "#",
      // which is then copied as ordinary text.
      out += '&';
      i = j;
      continue;
    }
    // Named: up to 32 name characters and an optional ";"; when the whole run
    // is no name, its longest known prefix (a legacy bare name) is.
    std::size_t e = j, count = 0;
    // The limit counts characters, not bytes, and e moves only past whole characters, so the run
    // never ends inside a UTF-8 sequence.
    while (e < s.size() && count < 32) {
      std::size_t k = e;
      if (!name_char(base::next_code_point(s, k))) break;
      e = k;
      ++count;
    }
    if (count == 0) {
      out += '&';
      // Resumes at the character that ended the run, which may itself be an ampersand: in "&&amp;"
      // the second one still starts a reference.
      i = j;
      continue;
    }
    if (e < s.size() && s[e] == ';') ++e;
    const std::string_view name = s.substr(j, e - j);
    if (const NamedReference* r = find_named_reference(name)) {
      out.append(r->value);
      i = e;
      continue;
    }
    bool found = false;
    // Tries the longest prefix first. For "notit;" it tests "notit" and "noti" and then finds
    // "not", giving "¬" followed by "it;". The name has at least one character here, so size() - 1
    // cannot wrap, and prefixes of one character are not tried.
    for (std::size_t x = name.size() - 1; x >= 2; --x) {
      if (const NamedReference* r = find_named_reference(name.substr(0, x))) {
        out.append(r->value);
        out.append(name.substr(x));
        found = true;
        break;
      }
    }
    if (!found) {
      out += '&';
      out.append(name);
    }
    i = e;
  }
  // Copies what follows the last reference, since the loop leaves at once when no ampersand
  // remains.
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

std::vector<std::string> detail::table_rows(std::string_view html) { return all_matches(html, row_re()); }

std::string detail::cell_text(std::string_view cell_html) {
  std::string s(cell_html);
  // Tags are removed before references are decoded; the other way round, text written as
  // "&lt;b&gt;" would be taken for a tag and lost. Nothing is put in place of a tag, so "A<br>B"
  // becomes "AB".
  RE2::GlobalReplace(&s, tag_re(), "");
  return base::collapse_ws(detail::html_unescape(base::replace_all(s, "&nbsp;", " ")));
}

std::vector<std::string> detail::row_cells(std::string_view row) {
  std::vector<std::string> cells = all_matches(row, cell_re());
  // An empty cell stays in the list as "", which keeps later columns at their index.
  for (std::string& c : cells) c = detail::cell_text(c);
  return cells;
}

// Both signs are removed wherever they stand, and the value is not scaled: "1,000.5%" gives
// 1000.5. Text such as "NA" gives no value.
std::optional<double> detail::num_cell(std::string_view cell_text) {
  std::string s;
  s.reserve(cell_text.size());
  for (char ch : cell_text)
    if (ch != '%' && ch != ',') s += ch;
  return to_number(s);
}

// Returns the latest value as a fraction together with the text before its first comma. The lines
// are views into raw; only that text is copied for the caller.
std::optional<std::pair<double, std::string>> parse_fred(std::string_view raw) {
  const std::string_view t = base::trim(raw);
  // Line breaks as a text reader splits lines: \n, \r, \r\n and the rarer
  // separators a CSV never carries on purpose.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size();) {
    // The start of the break is kept because next_code_point moves i past it, and some breaks take
    // two or three bytes.
    const std::size_t at = i;
    const char32_t c = base::next_code_point(t, i);
    const bool brk = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
                     c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!brk) continue;
    lines.push_back(t.substr(start, at - start));
    if (c == '\r' && i < t.size() && t[i] == '\n') ++i;
    start = i;
  }
  if (start < t.size()) lines.push_back(t.substr(start));
  std::vector<std::string_view> kept;
  for (std::string_view l : lines)
    if (l.find(',') != std::string_view::npos) kept.push_back(l);
  if (kept.size() < 2) return std::nullopt;
  // Counts down and stops at 1, which leaves out the header and keeps the unsigned index from
  // wrapping below zero. A "." gives no number, so the search moves up to the previous line.
  for (std::size_t k = kept.size() - 1; k >= 1; --k) {
    const std::string_view line = kept[k];
    const std::size_t c1 = line.find(',');
    std::string_view value = line.substr(c1 + 1);
    value = value.substr(0, value.find(','));
    if (const auto v = to_number(value)) return std::make_pair(*v / 100.0, std::string(line.substr(0, c1)));
  }
  return std::nullopt;
}

nlohmann::ordered_json parse_ctryprem(std::string_view html) {
  // Doubles as the header filter: "Baa1" and "NR" match, while "Moody's rating" fails on its
  // apostrophe and blank.
  static const RE2 rating_re("^[A-Za-z]{1,4}[0-9]?$");
  // The bracket must open with "updated", so "Guernsey (States of)" keeps its own.
  static const RE2 updated_re("(?i)\\s*\\(updated.*\\)");
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const std::string& row : detail::table_rows(html)) {
    const std::vector<std::string> c = detail::row_cells(row);
    // The size is tested first, which makes the index accesses here and below valid.
    if (c.size() < 6 || !RE2::FullMatch(c[1], rating_re)) continue;
    const auto ds = detail::num_cell(c[2]);
    const auto crp = detail::num_cell(c[3]);
    if (!ds || !crp) continue;
    const auto terp = detail::num_cell(c[4]);
    const auto tax = detail::num_cell(c[5]);
    std::string name = c[0];
    RE2::GlobalReplace(&name, updated_re, "");
    // Collapsed a second time because removing the note can leave blanks at its place.
    name = base::collapse_ws(name);
    nlohmann::ordered_json rec = nlohmann::ordered_json::object();
    rec["rating"] = c[1];
    rec["ds"] = *ds;
    rec["crp"] = *crp;
    rec["terp"] = terp ? nlohmann::ordered_json(*terp) : nlohmann::ordered_json(nullptr);
    rec["tax"] = tax ? nlohmann::ordered_json(*tax) : nlohmann::ordered_json(nullptr);
    // Assigning to a name that already exists replaces the record but keeps its position.
    out[name] = std::move(rec);
  }
  return out;
}

nlohmann::ordered_json parse_betas(std::string_view html) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const std::string& row : detail::table_rows(html)) {
    const std::vector<std::string> c = detail::row_cells(row);
    if (c.size() < 6) continue;
    // Uses to_number directly instead of num_cell, so "1,234" firms or a beta of "0.5%" drops the
    // row. Heading rows go the same way, as their text is no number.
    const auto firms = to_number(c[1]);
    const auto beta = to_number(c[5]);
    if (!firms || !beta) continue;
    const std::string name = base::collapse_ws(c[0]);
    // Counts characters, so a single accented letter is still too short although it takes two
    // bytes.
    if (base::length(name) < 2) continue;
    out[name] = *beta;
  }
  return out;
}

}  // namespace tarvo::wacc
