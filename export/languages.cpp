#include "export/languages_internal.hpp"

#include <opencc/opencc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "base/lang_code.hpp"
#include "base/language_pack.hpp"
#include "base/plural.hpp"
#include "export/text.hpp"
#include "schema/dictionary.hpp"

namespace tarvo::xlsx {

using namespace detail;

namespace {

using text::decode;
using text::encode;
using text::is_space;

// Python-style simple case folding, enough for the phrase table's Latin and Greek.
char32_t fold(char32_t c) {
  // In each of these ranges the small letter lies 32 above the capital. The two exceptions are the
  // multiplication sign, which has no case, and an unassigned place among the Greek capitals.
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  return c;
}

// Compares in place from position at; a phrase that would run past the end is no match, so callers
// may pass any position up to the size.
bool match_ci(const std::u32string& s, std::size_t at, const std::u32string& p) {
  if (at + p.size() > s.size()) return false;
  for (std::size_t k = 0; k < p.size(); ++k)
    if (fold(s[at + k]) != fold(p[k])) return false;
  return true;
}

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }

// Chinese phrase, optional white space, then its own English phrase: keep the English.
std::u32string drop_chinese_halves(const std::u32string& s, const std::u32string& zh,
                                   const std::u32string& enp) {
  // With the pair 光伏组件 and "PV Modules", the text "光伏组件 pv modules" becomes "PV Modules": the
  // match ignores case and the table's spelling is written. A Chinese phrase without its English
  // behind it is copied unchanged for the later replacements.
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (match_ci(s, i, zh)) {
      std::size_t j = i + zh.size();
      while (j < s.size() && is_space(s[j])) ++j;
      if (match_ci(s, j, enp)) {
        out += enp;
        i = j + enp.size();
        continue;
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

// Each count of years ("25 年", "2年") in the words of `code`, by its plural rules
// ("25 лет", "1 year"); a 年 that starts a longer word (年限) is left to the packs, and
// so are a calendar year ("2027年") and a figure with decimals.
std::u32string counted_years(const std::u32string& s, std::string_view code) {
  constexpr std::size_t kCountDigits = 3;  // a count of years; four digits are a year
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t d = i;
    while (d < s.size() && s[d] >= U'0' && s[d] <= U'9') ++d;
    if (d > i && d - i <= kCountDigits && (i == 0 || s[i - 1] != U'.')) {
      std::size_t y = d < s.size() && s[d] == U' ' ? d + 1 : d;
      if (y < s.size() && s[y] == U'年' && (y + 1 == s.size() || !text::is_han(s[y + 1]))) {
        const double n = std::stod(encode(s.substr(i, d - i)));
        out += decode(base::count_text(code, base::CountUnit::year, n));
        i = y + 1;
        continue;
      }
    }
    if (d > i) {
      out.append(s, i, d - i);
      i = d;
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

// "运营期 " digits " 年" -> "operating period " digits " years" ("1 year").
std::u32string operating_years(const std::u32string& s) {
  static const std::u32string head = U"运营期 ";
  static const std::u32string tail = U" 年";
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, head.size(), head) == 0) {
      std::size_t j = i + head.size();
      std::size_t d = j;
      while (d < s.size() && is_digit(s[d])) ++d;
      if (d > j && s.compare(d, tail.size(), tail) == 0) {
        out += U"operating period ";
        out += counted_years(s.substr(j, d - j) + U" 年", "en");
        i = d + tail.size();
        continue;
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

// Four passes, each reading the result of the one before, repair the gaps that dropped Chinese
// leaves. "( a ) ;b" becomes "(a ) ;b", then "(a) ;b", then "(a); b".
std::u32string tidy_spacing(const std::u32string& s) {
  // White space after "(" and before ")".
  std::u32string a;
  for (std::size_t i = 0; i < s.size(); ++i) {
    a.push_back(s[i]);
    if (s[i] == U'(') {
      while (i + 1 < s.size() && is_space(s[i + 1])) ++i;
    }
  }
  std::u32string b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_space(a[i])) {
      std::size_t j = i;
      while (j < a.size() && is_space(a[j])) ++j;
      if (j < a.size() && a[j] == U')') {
        // Steps to the last blank of the run, so that the loop's own increment lands on the
        // bracket.
        i = j - 1;
        continue;
      }
    }
    b.push_back(a[i]);
  }
  // White space around ";" becomes "; ".
  std::u32string c;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] == U';') {
      while (!c.empty() && is_space(c.back())) c.pop_back();
      c += U"; ";
      while (i + 1 < b.size() && is_space(b[i + 1])) ++i;
      continue;
    }
    c.push_back(b[i]);
  }
  // Runs of two or more white-space characters become one blank.
  std::u32string d;
  for (std::size_t i = 0; i < c.size(); ++i) {
    // A single white-space character stays what it is, so a lone line break survives; a run that
    // contains one collapses into a blank.
    if (is_space(c[i]) && i + 1 < c.size() && is_space(c[i + 1])) {
      std::size_t j = i;
      while (j < c.size() && is_space(c[j])) ++j;
      d.push_back(U' ');
      i = j - 1;
      continue;
    }
    d.push_back(c[i]);
  }
  // Separators left at either end once their neighbours were dropped are cut off together with the
  // blanks.
  auto strip_ch = [](char32_t ch) { return ch == U' ' || ch == U';' || ch == U','; };
  std::size_t lo = 0, hi = d.size();
  while (lo < hi && strip_ch(d[lo])) ++lo;
  while (hi > lo && strip_ch(d[hi - 1])) --hi;
  return d.substr(lo, hi - lo);
}

// Breaks at the same characters as Python's splitlines. A carriage return with its line feed
// counts once, an empty line in the middle is kept, and a break at the very end adds no empty
// line.
std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  const std::u32string u = decode(s);
  std::u32string cur;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char32_t c = u[i];
    const bool brk = c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C ||
                     c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (brk) {
      if (c == U'\r' && i + 1 < u.size() && u[i + 1] == U'\n') ++i;
      lines.push_back(encode(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(encode(cur));
  return lines;
}

bool blank_line(std::string_view line) {
  for (char32_t c : decode(line))
    if (!is_space(c)) return false;
  return true;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// en(s), else the extra table's entry, else "".
std::string english_of(std::string_view s);

// The range test comes first because isalnum is defined only for values that fit an unsigned char.
bool ascii_alnum(char32_t c) { return c < 0x80 && std::isalnum(static_cast<unsigned char>(c)); }

// Mixed texts such as "光伏组件 PV Modules" or "结余 balance = (1) − (2)" put a
// Chinese run right before its own English. True when the run u[begin, end) is
// followed, after blanks, by its English as a whole word; `skip` is then the
// position of that English, so the run and the blanks can be dropped instead of
// rendering the same words twice.
bool followed_by_own_english(const std::u32string& u, std::size_t begin, std::size_t end,
                             std::size_t& skip) {
  const std::string e = english_of(encode(u.substr(begin, end - begin)));
  if (e.empty()) return false;
  const std::u32string eu = decode(e);
  std::size_t j = end;
  while (j < u.size() && is_space(u[j])) ++j;
  if (j == end || !match_ci(u, j, eu)) return false;
  const std::size_t after = j + eu.size();
  if (after < u.size() && ascii_alnum(u[after]) && ascii_alnum(eu.back())) return false;
  skip = j;
  return true;
}

// Each Chinese run replaced by render(run); the pieces between runs stay. With
// `drop_doubles`, a run followed by its own English is left out (the English
// stays), unless keep(run) asks for the run to be rendered anyway.
template <class Fn, class Keep>
std::string map_han_runs(std::string_view s, Fn&& render, bool drop_doubles, Keep&& keep) {
  const std::u32string u = decode(s);
  std::string out;
  std::size_t i = 0;
  while (i < u.size()) {
    std::size_t j = i;
    if (text::is_han(u[i])) {
      while (j < u.size() && text::is_han(u[j])) ++j;
      const std::string run = encode(u.substr(i, j - i));
      std::size_t skip = 0;
      if (drop_doubles && !keep(run) && followed_by_own_english(u, i, j, skip)) {
        // Continues at the English itself, which the next round copies as an ordinary piece.
        // Setting i to j here would leave the blanks in front of it.
        i = skip;
        continue;
      }
      out += render(run);
    } else {
      while (j < u.size() && !text::is_han(u[j])) ++j;
      out += encode(u.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

// Goes from the dictionary to the extra table to the added pairs and takes the first hit. The
// whole text must match, and an empty result tells the caller to try phrase by phrase.
std::string english_of(std::string_view s) {
  const std::string& e = schema::en(s);
  if (!e.empty()) return e;
  if (const std::string* x = en_extra(s)) return *x;
  for (const auto& [zh, e] : EN_ADDED)
    if (zh == s) return std::string(e);
  return {};
}

std::size_t ascii_letters(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s)
    if (std::isalpha(static_cast<unsigned char>(ch))) ++n;
  return n;
}

}  // namespace

std::string_view mode_name(LangMode mode) { return LANGS[static_cast<std::size_t>(mode)]; }

std::optional<LangMode> find_lang_mode(std::string_view lang) {
  for (std::size_t i = 0; i < LANGS.size(); ++i)
    if (LANGS[i] == lang) return static_cast<LangMode>(i);
  return std::nullopt;
}

LangMode lang_mode(std::string_view lang) { return find_lang_mode(lang).value_or(LangMode::bi); }

bool is_sheet(std::string_view name) {
  return std::find(ALL_SHEETS.begin(), ALL_SHEETS.end(), name) != ALL_SHEETS.end();
}

std::string sheet_name(std::string_view name) {
  for (const auto& [zh, e] : SHEET_EN)
    if (zh == name) return std::string(e);
  return std::string(name);
}

const std::vector<std::pair<std::u32string, std::u32string>>& detail::EN_SORTED() {
  static const auto sorted = [] {
    std::vector<std::pair<std::u32string, std::u32string>> v;
    for (const auto& [zh, e] : EN_PHRASES) v.emplace_back(decode(zh), decode(e));
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return v;
  }();
  return sorted;
}

namespace {
// The values are copied but the keys are views, so the characters of the table's keys must outlive
// the index.
struct Index {
  std::unordered_map<std::string_view, std::string> map;
  explicit Index(const std::vector<std::pair<std::string_view, std::string_view>>& rows) {
    for (const auto& [k, v] : rows) map.emplace(k, std::string(v));  // first row wins
  }
  const std::string* find(std::string_view k) const {
    auto it = map.find(k);
    return it == map.end() ? nullptr : &it->second;
  }
};
}  // namespace

const std::string* detail::unit_en(std::string_view unit) {
  static const Index idx(UNIT_EN);
  return idx.find(unit);
}

const std::string* en_extra(std::string_view zh) {
  static const Index idx(EN_EXTRA);
  return idx.find(zh);
}

std::string unesc(std::string_view s) {
  // Every reference starts with "&".
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out(s);
  for (const auto& [from, to] : ENTITY) out = text::replace_all(out, from, to);
  return out;
}

bool has_cjk(std::string_view s) { return text::has_cjk(s); }

std::string detail::en_clean(std::string_view s) {
  std::u32string u = decode(s);
  const auto& sorted = EN_SORTED();
  for (const auto& [zh, e] : sorted) u = drop_chinese_halves(u, zh, e);
  u = operating_years(u);
  for (const auto& [zh, e] : sorted) u = text::replace_all(u, zh, e);
  for (const auto& [zh, e] : EN_ADDED) u = text::replace_all(u, decode(zh), decode(e));
  static const std::vector<std::pair<std::u32string, std::u32string>> punct = {
      {U"\u3000\uFF5C\u3000", U" | "}, {U"\uFF5C", U" | "}, {U"；", U"; "}, {U"，", U", "},
      {U"：", U": "},   {U"。", U". "},   {U"（", U" ("},   {U"）", U") "},
      {U"＋", U" + "},  {U"＝", U" = "},  {U"\u3000", U" "}, {U"——", U" — "},
  };
  for (const auto& [from, to] : punct) u = text::replace_all(u, from, to);
  std::u32string kept;
  for (char32_t c : u)
    if (!text::is_cjk(c)) kept.push_back(c);
  kept = tidy_spacing(kept);
  for (char32_t c : kept)
    if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) return encode(kept);
  return std::string(s);
}

std::optional<std::string> detail::pick_bilingual(std::string_view s, std::string_view lang) {
  std::vector<std::string> picked;
  for (auto& line : split_lines(s)) {
    if (blank_line(line)) continue;
    const bool cjk = text::has_cjk(line);
    if ((lang == "en") ? !cjk : cjk) picked.push_back(std::move(line));
  }
  if (picked.empty()) return std::nullopt;
  return join(picked, "\n");
}

namespace {
struct OpenCC {
  // opencc_open reports failure as -1 and not as null, so that value also stands for a converter
  // that was never opened.
  opencc_t handle = reinterpret_cast<opencc_t>(-1);
  OpenCC() { handle = opencc_open("s2t"); }
  ~OpenCC() {
    if (ok()) opencc_close(handle);
  }
  bool ok() const { return handle != reinterpret_cast<opencc_t>(-1); }
};
const OpenCC& converter() {
  static const OpenCC cc;  // created once; a failure is remembered the same way
  return cc;
}
}  // namespace

bool opencc_available() { return converter().ok(); }

std::string to_tw(std::string_view s) {
  const OpenCC& cc = converter();
  if (!cc.ok() || s.empty()) return std::string(s);
  char* out = opencc_convert_utf8(cc.handle, s.data(), s.size());
  if (out == nullptr) return std::string(s);
  std::string r(out);
  opencc_convert_utf8_free(out);
  return r;
}

std::string detail::piecewise_en(std::string_view s) {
  return map_han_runs(
      s,
      [](const std::string& run) {
        std::string e = english_of(run);
        return e.empty() ? run : e;
      },
      true, [](const std::string&) { return false; });
}

std::string detail::bi_cell(std::string_view cn) {
  const std::string& e = schema::en(cn);
  if (!e.empty() && e != cn) return std::string(cn) + "\n" + e;
  // A label the dictionary lacks still gets the English the English workbook gives
  // it, unless it already carries its English: an English line, or its words beside
  // the Chinese on one line ("小计 Subtotal"), which most of its letters then show.
  if (!has_cjk(cn) || pick_bilingual(cn, "en")) return std::string(cn);
  std::string more = english_of(cn);
  if (more.empty()) more = en_clean(cn);
  if (more.empty() || has_cjk(more) || 10 * ascii_letters(cn) >= 6 * ascii_letters(more))
    return std::string(cn);
  // This mode keeps amounts in 万元, so its English says ten thousands as the
  // dictionary does; the English tables say thousands for the English workbook.
  if (text::contains(cn, "万元")) more = text::replace_all(more, "(k", "(¥10k");
  return std::string(cn) + "\n" + more;
}

std::string english_in_wan(std::string_view text) {
  std::string r = english_of(text);
  if (r.empty()) {
    // An English line that names its unit in Chinese ("Amount (万元)") is still the
    // English line.
    std::vector<std::string> lines = split_lines(text);
    for (auto& line : lines)
      if (text::contains(line, "万元") && !has_cjk(text::replace_all(line, "万元", "")))
        line = text::replace_all(line, "万元", "¥10k");
    const std::string s = join(lines, "\n");
    const auto english = pick_bilingual(s, "en");
    r = en_clean(english ? *english : s);
  }
  const std::string_view s = text;
  if (text::contains(s, "万元")) {
    r = text::replace_all(r, "k CNY", "¥10k");
    // "k" as a word of its own is the English tables' thousand.
    std::string out;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const bool word_start = i == 0 || r[i - 1] == ' ' || r[i - 1] == '(';
      const bool word_end = i + 1 == r.size() || std::strchr(" )/,;·", r[i + 1]) != nullptr;
      if (r[i] == 'k' && word_start && word_end)
        out += "¥10k";
      else
        out += r[i];
    }
    r = std::move(out);
  }
  r = text::replace_all(r, "¥10k", "10K CNY");
  return text::replace_all(r, "¥", "CNY");
}

const Pack& i18n_table(const std::filesystem::path& resource_dir, std::string_view code) {
  static std::mutex mu;
  static std::map<std::string, Pack, std::less<>> cache;
  static const Pack empty;
  if (code.find('/') != std::string_view::npos || code.find('\\') != std::string_view::npos)
    return empty;
  const std::filesystem::path folder = resource_dir / "web" / "i18n";
  const std::string key = (folder / (std::string(code) + ".json")).string();
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Pack pack;
  if (const auto doc = base::read_pack(folder, code))
    for (const auto& [k, v] : doc->items())
      if (v.is_string()) pack.emplace(k, v.get<std::string>());
  return cache.emplace(key, std::move(pack)).first->second;
}

namespace {

// Each part with its length in front, so no two different lists of parts make one key.
void append_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

// The answers of every translation function so far. An answer depends on the text,
// the mode, the pair codes and the pack folder only (packs are read once per
// process), and every workbook and every compute reply passes the same few hundred
// labels through it. A text that carries figures adds an entry per run, so the
// memory starts over when it grows past kMaxEntries.
class Memo {
 public:
  std::optional<std::string> find(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void put(std::string key, const std::string& value) {
    std::lock_guard lock(mu_);
    if (map_.size() >= kMaxEntries) map_.clear();
    map_.emplace(std::move(key), value);
  }

 private:
  static constexpr std::size_t kMaxEntries = 1 << 14;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mu_;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> map_;
};

Memo& memo() {
  static Memo m;
  return m;
}

}  // namespace

Tr::Tr(LangMode mode, const std::vector<std::string>& langs, std::filesystem::path resource_dir)
    : mode_(mode), resource_dir_(std::move(resource_dir)) {
  if (mode_ == LangMode::pair || mode_ == LangMode::mono) {
    for (const auto& c : langs)
      if (!c.empty() && c != "none") codes_.push_back(c);
    if (mode_ == LangMode::mono) {
      if (codes_.size() > 1) codes_.resize(1);
      if (codes_.empty()) mode_ = LangMode::bi;
      // English and the Chinese have modes of their own, with their own money units.
      else if (codes_.front() == "en") mode_ = LangMode::en;
      else if (base::is_simplified(codes_.front())) mode_ = LangMode::zh_cn;
      else if (codes_.front() == "zh-TW") mode_ = LangMode::zh_tw;
      if (mode_ != LangMode::mono) codes_.clear();
    } else if (!langs.empty() && codes_.empty()) {
      mode_ = LangMode::bi;
    }
  }
  append_part(memo_key_, mode_name(mode_));
  for (const auto& c : codes_) append_part(memo_key_, c);
  append_part(memo_key_, resource_dir_.native());
}

namespace {
std::atomic<TextRecorder*> recorder{nullptr};
}  // namespace

void set_text_recorder(TextRecorder* r) { recorder.store(r, std::memory_order_release); }

std::string Tr::operator()(std::string_view s, bool title) const {
  if (TextRecorder* rec = recorder.load(std::memory_order_acquire)) rec->text(s);
  std::string key = memo_key_;
  key += title ? 'T' : 't';
  key += s;
  if (auto hit = memo().find(key)) return std::move(*hit);
  std::string r = translate(s, title);
  memo().put(std::move(key), r);
  return r;
}

std::string english_text(std::string_view s) {
  std::string r = english_of(s);
  if (r.empty()) {
    const auto lines = pick_bilingual(s, "en");
    r = en_clean(lines ? *lines : s);
  }
  r = text::replace_all(r, "¥10k", "k");
  r = text::replace_all(r, "¥", "CNY");
  return ascii_punctuation(r);
}

std::string ascii_punctuation(std::string_view s) {
  static const std::vector<std::pair<std::string_view, std::string_view>> marks = {
      {"（", " ("}, {"）", ")"}, {"：", ": "}, {"；", "; "}, {"，", ", "}, {"、", ", "},
      {"。", ". "}, {"＼", "\\"}, {"／", "/"}, {"％", "%"}, {"～", "~"}, {"＋", "+"},
      {"＝", "="}, {"【", "["}, {"】", "]"}, {"「", "\""}, {"」", "\""}, {"\u3000", " "},
      {"｜", " | "},
  };
  bool any = false;
  for (const auto& [from, to] : marks) any = any || s.find(from) != std::string_view::npos;
  if (!any) return std::string(s);
  std::string r(s);
  for (const auto& [from, to] : marks) r = text::replace_all(r, from, to);
  // A mark that became a blank and its neighbour's blank make one.
  std::string out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n' || out.back() == '(')) continue;
    if ((r[i] == ')' || r[i] == ',' || r[i] == ';' || r[i] == ':' || r[i] == '.' || r[i] == '\n') &&
        !out.empty() && out.back() == ' ')
      out.pop_back();
    out += r[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Tr::translate(std::string_view s, bool title) const {
  std::string r;
  if (mode_ == LangMode::bi) {
    r = title ? bi_cell(s) : s;
  } else if (mode_ == LangMode::en) {
    r = english_text(s);
  } else if (pair_active()) {
    r = tr_pair(s);
  } else {
    const auto lines = pick_bilingual(s, "zh-CN");
    r = lines ? *lines : s;
    if (mode_ == LangMode::zh_tw) r = to_tw(r);
  }
  return r;
}

std::string Tr::piecewise(std::string_view code, std::string_view s) const {
  const Pack& p = pack(code);
  if (p.empty()) return std::string(s);
  auto translated = [&p](const std::string& run) {
    auto it = p.find(run);
    return it != p.end() && !it->second.empty();
  };
  return map_han_runs(
      s, [&p, &translated](const std::string& run) { return translated(run) ? p.find(run)->second : run; },
      true, translated);
}

std::string Tr::pack_text(std::string_view code, std::string_view s) const {
  const Pack& p = pack(code);
  auto it = p.find(s);
  if (it == p.end() || it->second.empty()) return {};
  return ascii_punctuation(unesc(it->second));
}

std::string Tr::text_in(std::string_view code, std::string_view s) const {
  std::string r;
  if (code.empty() || base::is_simplified(code)) {
    r = s;
  } else {
    const Pack& p = pack(code);
    auto it = p.find(s);
    if (it != p.end() && !it->second.empty()) {
      r = it->second;
    } else if (code == "zh-TW") {
      // Without a pack the Traditional line comes from OpenCC, never from English.
      r = to_tw(s);
    } else {
      const std::string e = english_of(s);
      if (!e.empty() && e != s) {
        r = e;
      } else if (text::has_han(s)) {
        const std::string counted = encode(counted_years(decode(s), code));
        r = (code == "en") ? piecewise_en(counted) : piecewise(code, counted);
        if (r.empty()) r = s;
      } else {
        r = s;
      }
    }
  }
  r = unesc(r);
  if (!code.empty() && !base::is_chinese(code)) {
    r = text::replace_all(r, "元/", "CNY/");
    // One language alone: what its pack leaves Chinese reads in English.
    if (mono() && text::has_han(r)) r = english_text(s);
    r = ascii_punctuation(r);
  }
  return r;
}

std::string Tr::tr_pair(std::string_view s) const {
  std::vector<std::string> got;
  for (const auto& code : codes_) {
    std::string t = text_in(code, s);
    if (!t.empty() && std::find(got.begin(), got.end(), t) == got.end()) got.push_back(std::move(t));
  }
  // A bilingual source text already carries an English line that the English
  // rendering repeats; a cell shows each line once.
  std::vector<std::string> lines;
  for (const auto& t : got)
    for (auto& line : split_lines(t))
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  return join(lines, "\n");
}

std::string Tr::pair_unit(std::string_view u) const {
  if (TextRecorder* rec = recorder.load(std::memory_order_acquire)) rec->unit(u);
  static const std::vector<std::string> zh_only = {"zh"};
  const auto& codes = codes_.empty() ? zh_only : codes_;
  const bool has_slash = u.find('/') != std::string_view::npos;
  const bool has_dot = u.find("·") != std::string_view::npos;
  std::vector<std::string> got;
  for (const auto& code : codes) {
    std::string s = text_in(code, u);
    if (s == u && (has_slash || has_dot)) {
      const std::size_t cut = u.find('/');
      const std::string_view head = has_slash ? u.substr(0, cut) : u;
      const std::string_view tail = has_slash ? u.substr(cut + 1) : std::string_view{};
      std::vector<std::string> segs;
      std::size_t pos = 0;
      const std::string_view dot = "·";
      while (has_slash) {
        const std::size_t hit = tail.find(dot, pos);
        const std::string_view seg = tail.substr(pos, hit == std::string_view::npos ? hit : hit - pos);
        if (!seg.empty()) segs.push_back(text_in(code, seg));
        if (hit == std::string_view::npos) break;
        pos = hit + dot.size();
      }
      s = text_in(code, head);
      if (has_slash) s += "/" + join(segs, "·");
    }
    if (!s.empty() && std::find(got.begin(), got.end(), s) == got.end()) got.push_back(std::move(s));
  }
  return got.empty() ? std::string(u) : join(got, "\n");
}

}  // namespace tarvo::xlsx
