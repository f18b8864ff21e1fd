// The export languages: the five modes, the sheet names, and the translation
// function `tr` through which every text of a workbook passes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::xlsx {

// "bi", "en", "zh-CN", "zh-TW", "pair"; any other mode is "bi".
extern const std::vector<std::string_view> LANGS;
std::string normalize_lang(std::string_view lang);

// Table name -> English sheet name, 18 rows in sheet order.
extern const std::vector<std::pair<std::string_view, std::string_view>> SHEET_EN;
// The 18 table names a workbook can hold, in sheet order.
extern const std::vector<std::string_view> ALL_SHEETS;
bool is_sheet(std::string_view name);
// English name of a table in every mode; the name itself when it has none.
std::string _sheet_name(std::string_view name, std::string_view lang = "bi");

// (Chinese phrase, English phrase), 73 rows in table order.
extern const std::vector<std::pair<std::string_view, std::string_view>> _EN_PHRASES;
// _EN_PHRASES longest Chinese phrase first (code points); ties keep table order.
const std::vector<std::pair<std::u32string, std::u32string>>& _EN_SORTED();
// Parameter unit -> English unit of the English workbook, 26 rows.
extern const std::vector<std::pair<std::string_view, std::string_view>> _UNIT_EN;
const std::string* unit_en(std::string_view unit);  // nullptr when absent
// Extra English renderings, 217 entries in table order.
extern const std::vector<std::pair<std::string_view, std::string_view>> _EN_EXTRA;
const std::string* en_extra(std::string_view zh);  // nullptr when absent
// English the design gives no table for, consulted after _EN_EXTRA (whole texts)
// and after _EN_PHRASES (phrases in longer texts).
extern const std::vector<std::pair<std::string_view, std::string_view>> EN_ADDED;
// HTML character references left in texts, in replacement order.
extern const std::vector<std::pair<std::string_view, std::string_view>> _ENTITY;

std::string _unesc(std::string_view s);
bool _has_cjk(std::string_view s);
std::string _en_clean(std::string_view s);
// The English lines ("en") or the Chinese lines (any other value) of a text,
// joined by "\n"; nothing when there are none.
std::optional<std::string> _pick_bilingual(std::string_view s, std::string_view lang);
// Simplified -> Traditional through OpenCC "s2t"; unchanged when OpenCC is unavailable.
std::string _to_tw(std::string_view s);
bool opencc_available();
std::string _piecewise_en(std::string_view s);
// cn + "\n" + en(cn) when the dictionary has a different English text; else cn.
std::string bi_cell(std::string_view cn);
// The English of a text whose amounts stay in 万元 (the page's reports): what the
// English workbook writes, with ten thousands of CNY where that one, whose amounts
// are in thousands, says "k".
std::string english_in_wan(std::string_view s);

using Pack = std::map<std::string, std::string, std::less<>>;
// The language pack resource_dir/web/i18n/<code>.json, read once per file and kept
// for the life of the process; empty when missing or malformed.
const Pack& _i18n_table(const std::filesystem::path& resource_dir, std::string_view code);

// The translation function of one export: mode, pair codes and pack folder.
class Tr {
 public:
  // `langs` is read in pair mode only. A pair list that leaves no code (only "none"
  // or empty entries) falls back to the bilingual mode: a workbook without words
  // helps nobody.
  Tr(std::string_view lang, const std::vector<std::string>& langs,
     std::filesystem::path resource_dir);

  // tr(s, title): title marks column heads, row labels and section titles.
  std::string operator()(std::string_view s, bool title = false) const;

  const std::string& mode() const { return mode_; }
  // Pair codes: `langs` without empty entries and "none", in order.
  const std::vector<std::string>& codes() const { return codes_; }
  bool pair_active() const { return mode_ == "pair" && !codes_.empty(); }

  std::string _text_in(std::string_view code, std::string_view s) const;
  std::string _piecewise(std::string_view code, std::string_view s) const;
  std::string tr_pair(std::string_view s) const;
  std::string pair_unit(std::string_view u) const;

 private:
  std::string mode_;
  std::vector<std::string> codes_;
  std::filesystem::path resource_dir_;
  const Pack& pack(std::string_view code) const { return _i18n_table(resource_dir_, code); }
};

}  // namespace tarvo::xlsx
