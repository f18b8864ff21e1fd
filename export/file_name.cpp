/*
 * Builds a workbook's default file name from the chosen tables, the language mode and a date
 * string supplied by the caller, which today_yyyymmdd can produce from local time.
 */
#include "base/clock.hpp"
#include "export/export.hpp"
#include "export/languages.hpp"
#include "export/text.hpp"

namespace tarvo::xlsx {

std::string default_file_name(const std::vector<std::string>& tables, LangMode mode,
                              const std::vector<std::string>& langs, std::string_view date8) {
  std::string part;
  if (tables.size() == 1) {
    part = text::replace_all(sheet_name(tables.front()), " ", "_");
  } else if (tables.size() < ALL_SHEETS.size()) {
    // Only the count is compared, so an empty list lands here too.
    part = "Selected_Tables";
  } else {
    part = "All_Tables";
  }
  std::string tag;
  if (mode == LangMode::en) {
    tag = "English";
  } else if (mode == LangMode::zh_cn) {
    tag = "Simplified_Chinese";
  } else if (mode == LangMode::zh_tw) {
    tag = "Traditional_Chinese";
  } else if (mode == LangMode::pair || mode == LangMode::mono) {
    // Pair joins the usable codes in order, so {"fr", "none", "de"} gives "fr_de"; mono stops at
    // the first, "fr".
    for (const auto& c : langs) {
      if (c.empty() || c == "none") continue;
      if (!tag.empty()) tag += "_";
      tag += c;
      if (mode == LangMode::mono) break;
    }
    if (tag.empty()) tag = "Bilingual";
  } else {
    tag = "Bilingual";
  }
  return "Tarvo_Financial_Model_" + part + "_" + std::string(date8) + "_" + tag + ".xlsx";
}

std::string today_yyyymmdd() { return base::local_time("%Y%m%d"); }

}  // namespace tarvo::xlsx
