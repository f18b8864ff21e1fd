// Collects every text a "pair" workbook looks up in a language pack: the default
// run and the offshore wind preset are exported in pair mode through the Api, and
// each text handed to the export's translation function is recorded through the
// translator's recording hook, so the export runs exactly as the program runs it.
// Built with the program (target i18n_workbook) and run by scripts/i18n_workbook,
// which writes the list that scripts/i18n_sources reads.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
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

namespace {

// The texts seen in each preset's exports (0 default, 1 offshore wind), in the
// order the export asked for them, and the units handed to pair_unit.
struct Recorder : tarvo::xlsx::TextRecorder {
  int preset = 0;
  std::mutex mu;
  std::vector<std::pair<int, std::string>> texts;
  std::vector<std::string> units;
  void text(std::string_view s) override {
    std::lock_guard<std::mutex> lock(mu);
    texts.emplace_back(preset, s);
  }
  void unit(std::string_view u) override {
    std::lock_guard<std::mutex> lock(mu);
    units.emplace_back(u);
  }
};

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
  Recorder seen;
  tarvo::xlsx::set_text_recorder(&seen);
  int failures = 0;
  // The default run a third time with an hourly profile and prices, for the texts only
  // such a run writes (the Revenue sheet's dispatch lines, the Dispatch sheet).
  Json profile = Json::array(), prices = Json::array();
  for (int h = 0; h < 8760; ++h) {
    const int hour = h % 24;
    profile.push_back(hour >= 6 && hour < 18 ? 0.5 : 0.0);
    prices.push_back(hour >= 18 && hour < 22 ? 0.8 : 0.3);
  }
  for (const Json& preset : {Json{{"name", "基准"}}, Json{{"name", "海上风电"}}, Json{{"name", "基准"}, {"hourly", true}}}) {
    seen.preset = preset["name"] == "基准" ? 0 : 1;
    Json values = api.call("preset", {{"name", preset["name"]}})["values"];
    if (preset.contains("hourly")) {
      values["profile"] = profile;
      values["prices"] = prices;
    }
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
  tarvo::xlsx::set_text_recorder(nullptr);
  fs::remove_all(scratch);

  // A text without digits is fixed wording and is listed whole; so is any text the
  // dictionary knows, since the pack must win over the English there. A text with
  // figures in it changes from run to run: its Chinese runs are listed. A bilingual
  // one that both runs share (a numbered section title) is listed whole as well,
  // since a piecewise rendering would keep its English line beside the translation.
  std::set<std::string> in_default, in_offshore;
  for (const auto& [preset, s] : seen.texts) (preset == 0 ? in_default : in_offshore).insert(s);
  std::set<std::string> done;
  auto emit = [&done](const std::string& s) {
    if (!tarvo::xlsx::text::has_han(s) || !done.insert(s).second) return;
    std::string line;
    for (char c : s) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::cout << line << "\n";
  };
  for (const auto& [preset, s] : seen.texts) {
    if (has_english(s) || !has_digit(s)) {
      emit(s);
      continue;
    }
    if (bilingual(s) && in_default.contains(s) && in_offshore.contains(s)) emit(s);
    for (const auto& run : han_runs(s)) emit(run);
  }
  for (const std::string& u : seen.units) emit(u);
  return failures ? 1 : 0;
}
