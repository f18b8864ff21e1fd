#include "shell/report_texts.hpp"

#include <cctype>
#include <optional>
#include <utility>

#include "base/lang_code.hpp"
#include "export/languages.hpp"
#include "shell/api_internal.hpp"
#include "export/text.hpp"
#include "schema/dictionary.hpp"

namespace tarvo::shell {

bool is_chinese_code(std::string_view code) { return code.empty() || base::is_simplified(code); }

void collect_report_texts(const Json& node, std::vector<std::string>& out) {
  if (node.is_string()) {
    const auto& s = node.get_ref<const std::string&>();
    if (xlsx::has_cjk(s)) out.push_back(s);
  } else if (node.is_structured()) {
    for (const auto& child : node) collect_report_texts(child, out);
  }
}

namespace {

// The Chinese lines of a text; a line whose only Chinese is the unit 万元 is an
// English line ("Amount (万元)"). Nothing when there are none.
std::optional<std::string> chinese_lines(std::string_view s) {
  std::string out;
  std::size_t at = 0;
  while (at <= s.size()) {
    std::size_t end = s.find('\n', at);
    if (end == std::string_view::npos) end = s.size();
    const std::string line(s.substr(at, end - at));
    if (xlsx::has_cjk(xlsx::text::replace_all(line, "万元", ""))) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    at = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Chinese punctuation left between translated words reads as a typo elsewhere.
std::string western_punctuation(std::string t) {
  static const std::pair<std::string_view, std::string_view> marks[] = {
      {"\u3000｜\u3000", " | "}, {"｜", " | "}, {"（", " ("}, {"）", ") "}, {"：", ": "}, {"，", ", "},
      {"；", "; "},              {"。", ". "},  {"＋", " + "}, {"＝", " = "}, {"\u3000", " "}, {"、", ", "},
      {"——", " — "},
  };
  for (const auto& [from, to] : marks) t = xlsx::text::replace_all(t, from, to);
  std::string out;
  for (char ch : t)
    if (!(ch == ' ' && (out.empty() || out.back() == ' ' || out.back() == '(' || out.back() == '\n'))) out += ch;
  for (const char* gap : {" )", " ,", " ;"})
    for (std::size_t i; (i = out.find(gap)) != std::string::npos;) out.erase(i, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Mixed texts put a Chinese run's own English right after it ("测算总投资 Estimated
// total investment", "当收益率为 When IRR ="). Translated word by word they would say
// everything twice, so the English that follows its run is dropped first.
std::string drop_own_english(std::string_view s) {
  using xlsx::text::decode;
  using xlsx::text::is_han;
  const std::u32string u = decode(s);
  auto english_of_run = [](const std::string& run) {
    std::vector<std::string> out;
    if (const std::string& e = schema::en(run); !e.empty()) out.push_back(e);
    if (const std::string* e = xlsx::en_extra(run)) out.push_back(*e);
    for (const auto& [zh, e] : xlsx::EN_PHRASES)
      if (zh == run) out.emplace_back(e);
    return out;
  };
  auto lower = [](char32_t c) { return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c; };
  std::u32string out;
  for (std::size_t i = 0; i < u.size();) {
    if (!is_han(u[i])) {
      out.push_back(u[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < u.size() && is_han(u[j])) ++j;
    out.append(u, i, j - i);
    std::size_t k = j;
    while (k < u.size() && u[k] == U' ') ++k;
    for (const std::string& e : english_of_run(xlsx::text::encode(u.substr(i, j - i)))) {
      const std::u32string eu = decode(e);
      if (eu.empty() || k == j || k + eu.size() > u.size()) continue;
      bool same = true;
      for (std::size_t n = 0; n < eu.size() && same; ++n) same = lower(u[k + n]) == lower(eu[n]);
      const std::size_t after = k + eu.size();
      if (same && (after == u.size() || !std::isalpha(static_cast<int>(u[after] < 0x80 ? u[after] : 0)))) {
        k = after;
        j = k;
        break;
      }
    }
    i = j;
  }
  return xlsx::text::encode(out);
}

bool every_run_translated(const xlsx::Pack& pack, std::string_view s) {
  const std::u32string u = xlsx::text::decode(s);
  for (std::size_t i = 0; i < u.size();) {
    if (!xlsx::text::is_han(u[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < u.size() && xlsx::text::is_han(u[j])) ++j;
    auto it = pack.find(xlsx::text::encode(u.substr(i, j - i)));
    if (it == pack.end() || it->second.empty()) return false;
    i = j;
  }
  return true;
}

}  // namespace

std::string report_text_in(std::string_view code, std::string_view s, const std::filesystem::path& resource_dir) {
  const auto chinese = chinese_lines(s);
  if (is_chinese_code(code)) return chinese ? *chinese : std::string(s);
  const std::string english = xlsx::english_in_wan(s);
  if (code == "en") return english;
  // A pack translates the Chinese of a text; its English line is the English's job.
  const std::string zh = chinese ? *chinese : std::string(s);
  const auto finish = [&](std::string t) {
    t = xlsx::unesc(t);
    return code == "zh-TW" ? t : xlsx::text::replace_all(t, "元/", "CNY/");
  };
  const xlsx::Pack& pack = xlsx::i18n_table(resource_dir, code);
  for (const std::string_view key : {s, std::string_view(zh)})
    if (auto it = pack.find(key); it != pack.end() && !it->second.empty()) return finish(it->second);
  if (code == "zh-TW") return xlsx::to_tw(zh);
  // Texts with figures in them are translated word by word; a word the pack lacks
  // would stay Chinese, so then the whole text is shown in English.
  // Japanese writes kanji, so whether a rendering still holds Chinese is told by the
  // runs the pack translates, not by the characters that come out.
  const std::string words = drop_own_english(zh);
  if (!every_run_translated(pack, words)) return english;
  const xlsx::Tr tr("pair", {std::string(code)}, resource_dir);
  return western_punctuation(finish(tr.piecewise(code, words)));
}

std::string interface_text(const Json& values, std::string_view zh, std::string_view en,
                           const std::filesystem::path& resource_dir) {
  const Json& v = values.is_object() ? values : Json::object();
  const auto it = v.find("ui_lang");
  const std::string code = primary_lang_code(it != v.end() && it->is_string() ? it->get<std::string>() : "");
  if (base::is_simplified(code)) return std::string(zh);
  const xlsx::Pack& pack = xlsx::i18n_table(resource_dir, code);
  if (auto hit = pack.find(zh); hit != pack.end() && !hit->second.empty()) return xlsx::unesc(hit->second);
  return std::string(en);
}

}  // namespace tarvo::shell
