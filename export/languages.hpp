// The export languages: the five modes, the sheet names, and the translation
// function `tr` through which every text of a workbook passes. The lookup tables
// and steps behind `tr` are in languages_internal.hpp.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::xlsx {

// The modes of a workbook: bilingual, English, Simplified or Traditional Chinese,
// Chinese paired with the interface languages the export names, or one interface
// language alone (`mono`, its code the first of `langs`).
enum class LangMode { bi, en, zh_cn, zh_tw, pair, mono };
// "bi", "en", "zh-CN", "zh-TW", "pair", "mono", in LangMode order.
extern const std::vector<std::string_view> LANGS;
std::string_view mode_name(LangMode mode);
// The mode a name of LANGS gives; nothing for any other name.
std::optional<LangMode> find_lang_mode(std::string_view lang);
// The mode a name gives; any other name is the bilingual mode.
LangMode lang_mode(std::string_view lang);

// Table name -> English sheet name, 19 rows in sheet order.
extern const std::vector<std::pair<std::string_view, std::string_view>> SHEET_EN;
// The 19 table names a workbook can hold, in sheet order.
extern const std::vector<std::string_view> ALL_SHEETS;
bool is_sheet(std::string_view name);
// English name of a table in every mode; the name itself when it has none.
std::string sheet_name(std::string_view name);

// (Chinese phrase, English phrase), 73 rows in table order.
extern const std::vector<std::pair<std::string_view, std::string_view>> EN_PHRASES;
// The extra English table's rendering of a text; nullptr when absent.
const std::string* en_extra(std::string_view zh);

// HTML character references replaced by their characters (a pack's text may hold one).
std::string unesc(std::string_view s);
bool has_cjk(std::string_view s);
// The English workbook's rendering of a model text.
std::string english_text(std::string_view s);
// Full-width marks ("：", "（", "，", "＼" ...) as their ASCII forms, for texts
// outside Chinese; blanks around them tidied.
std::string ascii_punctuation(std::string_view s);
// Simplified -> Traditional through OpenCC "s2t"; unchanged when OpenCC is unavailable.
std::string to_tw(std::string_view s);
bool opencc_available();
// The English of a text whose amounts stay in 万元 (the page's reports): what the
// English workbook writes, with ten thousands of CNY where that one, whose amounts
// are in thousands, says "k".
std::string english_in_wan(std::string_view s);

using Pack = std::map<std::string, std::string, std::less<>>;
// The language pack resource_dir/web/i18n/<code>.json, read once per file and kept
// for the life of the process; empty when missing or malformed.
const Pack& i18n_table(const std::filesystem::path& resource_dir, std::string_view code);

// Sees every text handed to a translation function (operator()) and every unit
// handed to pair_unit, before it is translated: how a tool lists the wording a
// workbook looks up (scripts/i18n_workbook). Set it before an export starts and
// clear it after; it may be called from several threads at once.
struct TextRecorder {
  virtual ~TextRecorder() = default;
  virtual void text(std::string_view s) = 0;
  virtual void unit(std::string_view u) = 0;
};
// nullptr (the default) records nothing.
void set_text_recorder(TextRecorder* recorder);

// The translation function of one export: mode, pair codes and pack folder.
class Tr {
 public:
  // `langs` is read in the pair and mono modes only. A list that leaves no code (only
  // "none" or empty entries) falls back to the bilingual mode: a workbook without
  // words helps nobody. The mono mode of English or a Chinese is that language's own
  // mode; of any other code, the pair mode of that code alone, where a text its pack
  // leaves Chinese reads in English.
  Tr(LangMode mode, const std::vector<std::string>& langs, std::filesystem::path resource_dir);
  // The same for the mode a name gives (lang_mode).
  Tr(std::string_view lang, const std::vector<std::string>& langs, std::filesystem::path resource_dir)
      : Tr(lang_mode(lang), langs, std::move(resource_dir)) {}

  // tr(s, title): title marks column heads, row labels and section titles.
  std::string operator()(std::string_view s, bool title = false) const;

  LangMode mode() const { return mode_; }
  // Pair codes: `langs` without empty entries and "none", in order (mono: the first).
  const std::vector<std::string>& codes() const { return codes_; }
  // Whether texts are rendered line by line in the languages of codes().
  bool pair_active() const { return (mode_ == LangMode::pair || mode_ == LangMode::mono) && !codes_.empty(); }
  // The mono mode of a pack language: no Chinese line at all.
  bool mono() const { return mode_ == LangMode::mono; }

  // The rendering of a Chinese text in one interface language code.
  std::string text_in(std::string_view code, std::string_view s) const;
  // The code's pack translation of the whole text; "" when the pack has none.
  std::string pack_text(std::string_view code, std::string_view s) const;
  // Each Chinese run the code's pack translates whole replaced by its translation.
  std::string piecewise(std::string_view code, std::string_view s) const;
  std::string tr_pair(std::string_view s) const;
  std::string pair_unit(std::string_view u) const;

 private:
  std::string translate(std::string_view s, bool title) const;
  LangMode mode_;
  std::vector<std::string> codes_;
  std::filesystem::path resource_dir_;
  std::string memo_key_;  // what the answers depend on besides the text: mode, codes, folder
  const Pack& pack(std::string_view code) const { return i18n_table(resource_dir_, code); }
};

}  // namespace tarvo::xlsx
