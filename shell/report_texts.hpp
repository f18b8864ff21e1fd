// The report texts of a compute reply in the interface languages. The report
// builders write Chinese, often with an English line; a page shown in another
// language looks each text up here instead of showing it as written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api.hpp"

namespace tarvo::shell {

// How one language renders a report text: "en" the English workbook's words (with
// amounts in 万元), "zh"/"zh-CN" the Chinese lines, any other code through its
// language pack, falling back to the English wherever the pack leaves Chinese.
std::string report_text_in(std::string_view code, std::string_view s, const std::filesystem::path& resource_dir);

// A code whose texts are the Chinese as written: none, "zh" or "zh-CN" (not "zh-TW").
bool is_chinese_code(std::string_view code);

// text -> {main, sub} for every text holding Chinese in `tables` (any depth),
// like the unit map: main in `lang`, sub in `lang2` when that is another real
// language and says something else. Empty for a Chinese primary language, which
// shows the texts as written. The three functions fit the texts to the display
// currency: `key_of` gives the key the page will see (the money pass rewrites
// texts after this map is built), `source_of` the CNY text the English tables and
// the packs know, `shown_of` a rendering in the display currency.
void collect_report_texts(const Json& node, std::vector<std::string>& out);

template <typename KeyOf, typename SourceOf, typename ShownOf>
Json report_text_map(const Json& tables, std::string_view lang, std::string_view lang2,
                     const std::filesystem::path& resource_dir, KeyOf key_of, SourceOf source_of,
                     ShownOf shown_of) {
  Json map = Json::object();
  if (is_chinese_code(lang)) return map;
  const bool second = !lang2.empty() && lang2 != "none" && lang2 != lang;
  std::vector<std::string> texts;
  collect_report_texts(tables, texts);
  for (const std::string& s : texts) {
    const std::string key = key_of(s);
    if (map.contains(key)) continue;
    const std::string source = source_of(s);
    std::string main = shown_of(report_text_in(lang, source, resource_dir), lang);
    std::string sub = second ? shown_of(report_text_in(lang2, source, resource_dir), lang2) : std::string();
    if (sub == main) sub.clear();
    map[key] = Json{{"main", std::move(main)}, {"sub", std::move(sub)}};
  }
  return map;
}

// One of the program's own texts (a dialog's proposed file name or file type) in
// the interface language the form `values` name in `ui_lang`: Chinese as written,
// else the language pack's text, else `en`.
std::string interface_text(const Json& values, std::string_view zh, std::string_view en,
                           const std::filesystem::path& resource_dir);

}  // namespace tarvo::shell
