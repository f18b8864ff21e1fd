// Collects every text a "pair" workbook looks up in a language pack: the default
// run and the offshore wind preset are exported in pair mode through the Api, and
// each text handed to the export's translation function is recorded. Built and run
// by scripts/i18n_workbook, which writes the list that scripts/i18n_sources reads.
//
// The recording wraps the translation entry points at link time
// (-Wl,--wrap=<symbol>), so the export runs exactly as the program runs it.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include "export/languages.hpp"
#include "export/text.hpp"
#include "schema/dictionary.hpp"
#include "shell/api.hpp"

namespace fs = std::filesystem;
using tarvo::shell::Json;
using tarvo::xlsx::Tr;

namespace {
// The preset being exported (0 default, 1 offshore wind) and the texts seen in each.
int current_preset = 0;
std::vector<std::pair<int, std::string>>& seen_texts() {
  static std::vector<std::pair<int, std::string>> v;
  return v;
}
std::vector<std::string>& seen_units() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace

// Itanium ABI: the returned string's slot first, then `this`, then the arguments.
extern "C" {
std::string __real__ZNK5tarvo4xlsx2TrclB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEEb(const Tr*, std::string_view, bool);
std::string __wrap__ZNK5tarvo4xlsx2TrclB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEEb(const Tr* self, std::string_view s, bool title) {
  seen_texts().emplace_back(current_preset, tarvo::xlsx::_unesc(s));
  return __real__ZNK5tarvo4xlsx2TrclB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEEb(self, s, title);
}
std::string __real__ZNK5tarvo4xlsx2Tr9pair_unitB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE(const Tr*, std::string_view);
std::string __wrap__ZNK5tarvo4xlsx2Tr9pair_unitB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE(const Tr* self, std::string_view u) {
  seen_units().emplace_back(u);
  return __real__ZNK5tarvo4xlsx2Tr9pair_unitB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE(self, u);
}
}

namespace {

bool has_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Chinese runs (U+4E00..U+9FFF), the pieces a pack translates inside a text it
// does not hold whole.
std::vector<std::string> han_runs(std::string_view s) {
  std::vector<std::string> out;
  const std::u32string u = tarvo::xlsx::text::decode(s);
  for (std::size_t i = 0; i < u.size();) {
    if (!tarvo::xlsx::text::is_han(u[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < u.size() && tarvo::xlsx::text::is_han(u[j])) ++j;
    out.push_back(tarvo::xlsx::text::encode(u.substr(i, j - i)));
    i = j;
  }
  return out;
}

// A text that carries its own English line besides the Chinese one.
bool bilingual(std::string_view s) {
  bool han = false, other = false;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view line = s.substr(start, end - start);
    if (tarvo::xlsx::text::has_han(line)) han = true;
    else if (line.find_first_not_of(" \t") != std::string_view::npos) other = true;
    start = end + 1;
  }
  return han && other;
}

bool has_english(std::string_view s) {
  return !tarvo::schema::en(s).empty() || tarvo::xlsx::en_extra(s) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: i18n_workbook REPO_ROOT\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path scratch = fs::temp_directory_path() / ("tarvo_i18n_workbook_" + std::to_string(::getpid()));
  fs::create_directories(scratch / "home");
  // Own home and data folders; market data from the embedded tables, rates from the
  // fallback (nothing listens on port 9).
  setenv("HOME", (scratch / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  setenv("TARVO_ASSET_DIR", (root / "web").c_str(), 1);
  setenv("TARVO_FX_URL", "https://127.0.0.1:9/v6/latest/USD", 1);

  tarvo::shell::Api api;
  int failures = 0;
  for (const Json& preset : {Json{{"name", "基准"}}, Json{{"name", "海上风电"}}}) {
    current_preset = preset["name"] == "基准" ? 0 : 1;
    Json values = api.call("preset", preset)["values"];
    Json r = api.call("compute", {{"raw", values}});
    if (!r.value("ok", false)) {
      std::cerr << "compute failed: " << r.dump() << "\n";
      ++failures;
      continue;
    }
    // A foreign first language writes thousands of CNY ("k"); Chinese first, 万元.
    for (const Json& langs : {Json{"ru", "en"}, Json{"en", "ru"}, Json{"zh", "ru"}}) {
      const fs::path out = scratch / "book.xlsx";
      Json e = api.export_to_path(out.string(), {{"lang", "pair"}, {"langs", langs}});
      if (!e.value("ok", false)) {
        std::cerr << "export failed: " << e.dump() << "\n";
        ++failures;
      }
    }
  }
  fs::remove_all(scratch);

  // A text without digits is fixed wording and is listed whole; so is any text the
  // dictionary knows, since the pack must win over the English there. A text with
  // figures in it changes from run to run: its Chinese runs are listed. A bilingual
  // one that both runs share (a numbered section title) is listed whole as well,
  // since a piecewise rendering would keep its English line beside the translation.
  std::set<std::string> in_default, in_offshore;
  for (const auto& [preset, s] : seen_texts()) (preset == 0 ? in_default : in_offshore).insert(s);
  std::set<std::string> done;
  auto emit = [&done](const std::string& s) {
    if (!tarvo::xlsx::text::has_han(s) || !done.insert(s).second) return;
    std::string line;
    for (char c : s) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::cout << line << "\n";
  };
  for (const auto& [preset, s] : seen_texts()) {
    if (has_english(s) || !has_digit(s)) {
      emit(s);
      continue;
    }
    if (bilingual(s) && in_default.contains(s) && in_offshore.contains(s)) emit(s);
    for (const auto& run : han_runs(s)) emit(run);
  }
  for (const std::string& u : seen_units()) emit(u);
  return failures ? 1 : 0;
}
