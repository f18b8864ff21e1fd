// Whole workbooks in the modes a user of another language picks: "pair" through the
// shipped language packs, "en" and "bi" through the English tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unistd.h>

#include "engine/engine.hpp"
#include "export/export.hpp"
#include "export/text.hpp"
#include "export/xlsx_reader.hpp"
#include "param_layout.hpp"
#include "schema/params.hpp"
#include "schema/market_inputs.hpp"
#include "wacc/wacc_internal.hpp"
#include "wacc/wacc_data.hpp"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::xlsx;

namespace {

// The project names of the last book written: the user types them, so they are the
// one text a workbook may keep in the language it was typed in.
std::vector<std::string> names_typed;

// The default form, decoded as a compute call decodes it, with a preset's overrides,
// and the market inputs a compute call injects.
ReadBook mode_book(std::string_view mode, const std::vector<std::string>& langs, std::string_view preset,
                   const std::vector<std::pair<std::string, engine::Value>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  engine::ParamSet params = schema::coerce_params(form);
  // A preset sets its overrides and names itself as the scenario, as the preset call does.
  for (const auto& [name, overrides] : engine::SCENARIOS)
    if (name == preset) {
      params.set("scenario", std::string(name));
      for (const auto& [k, v] : overrides) params.set(k, v);
    }
  for (const auto& [k, v] : changes) params.set(k, v);
  const wacc::MarketData live = wacc::detail::assemble(wacc::detail::embedded_snapshot(), "fallback", false);
  const engine::ModelResult m = schema::compute_with_market(params, live);
  static int books = 0;
  std::string tag = "_";  // appended piece by piece: GCC 12's -Wrestrict misreads literal + temporary
  tag += mode;
  tag += '_';
  tag += std::to_string(++books);
  for (const auto& l : langs) {
    tag += '_';
    tag += l;
  }
  const fs::path path = fs::temp_directory_path() / ("tarvo_pair_packs_" + std::to_string(::getpid()) + tag + ".xlsx");
  names_typed = {params.text("project_name"), params.text("project_name_en")};
  export_workbook(path, m, params, live, lang_mode(mode), {}, langs, TARVO_SOURCE_DIR);
  ReadBook book = read_workbook(path);
  fs::remove(path);
  return book;
}

ReadBook pair_book(const std::vector<std::string>& langs, std::string_view preset = "基准") {
  return mode_book("pair", langs, preset);
}

bool has_cyrillic(std::string_view s) {
  for (char32_t c : text::decode(s))
    if (c >= 0x400 && c <= 0x4FF) return true;
  return false;
}

bool plain_english(std::string_view s) { return !s.empty() && !has_cyrillic(s) && !text::has_cjk(s); }

std::pair<std::string, std::string> two_lines(const std::string& s) {
  const auto cut = s.find('\n');
  if (cut == std::string::npos) return {s, ""};
  return {s.substr(0, cut), s.substr(cut + 1)};
}

TEST(PairPacks, RussianThenEnglishInTheHeads) {
  const ReadBook b = pair_book({"ru", "en"});
  struct Head {
    std::string sheet;
    int row, col;
  } heads[] = {
      {"Key Metrics", 1, 1},   {"Key Metrics", 3, 1},    {"Key Metrics", 5, 1},  {"Key Metrics", 12, 1},
      {"Key Metrics", 18, 1},  {"Parameters", 1, 2},     {"Income Statement", 1, 3},
      {"Project Cash Flow", 1, 3}, {"Glossary", 3, 2}, {"LCOE Calculation", 2, 1}, {"WACC Calculation", 1, 1},
  };
  for (const auto& h : heads) {
    const ReadSheet* ws = b.sheet(h.sheet);
    ASSERT_NE(ws, nullptr) << h.sheet;
    const auto [ru, en] = two_lines(ws->text(h.row, h.col));
    EXPECT_TRUE(has_cyrillic(ru) && !text::has_cjk(ru)) << h.sheet << " " << cell_ref(h.row, h.col) << ": " << ru;
    EXPECT_TRUE(plain_english(en)) << h.sheet << " " << cell_ref(h.row, h.col) << ": " << en;
  }
  // Money heads name the amount scale in both lines, as the values are: the page's
  // default scale, 10 thousand, whatever the languages.
  EXPECT_EQ(b.sheet("Key Metrics")->text(18, 1), "Общие инвестиции (10k CNY)\nTotal Investment (10k CNY)");
}

// With Russian alone every text the workbook shows comes from the pack: no cell
// keeps a Chinese character, for the solar default and the offshore wind preset.
TEST(PairPacks, RussianAloneLeavesNoChinese) {
  for (std::string_view preset : {"基准", "海上风电"}) {
    const ReadBook b = pair_book({"ru"}, preset);
    int texts = 0;
    for (const ReadSheet& ws : b.sheets)
      for (const auto& [rc, cell] : ws.cells) {
        if (cell.kind != ReadCell::Kind::text) continue;
        ++texts;
        EXPECT_FALSE(text::has_cjk(cell.text))
            << preset << " " << ws.name << " " << cell_ref(rc.first, rc.second) << ": " << cell.text;
      }
    EXPECT_GT(texts, 500) << preset;
  }
}

bool typed_name(const std::string& s) {
  return std::find(names_typed.begin(), names_typed.end(), s) != names_typed.end();
}

bool has_latin_word(std::string_view s) {
  int run = 0;
  for (char ch : s) {
    run = std::isalpha(static_cast<unsigned char>(ch)) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

// Every cell of an English workbook, for the solar default and the offshore wind
// preset: no Chinese character outside the typed project names, and the market
// inputs the run took named in words, not by their keys.
TEST(WholeWorkbooks, EnglishKeepsNoChinese) {
  for (std::string_view preset : {"基准", "海上风电"}) {
    const ReadBook b = mode_book("en", {}, preset);
    int texts = 0;
    for (const ReadSheet& ws : b.sheets)
      for (const auto& [rc, cell] : ws.cells) {
        if (cell.kind != ReadCell::Kind::text || typed_name(cell.text)) continue;
        ++texts;
        EXPECT_FALSE(text::has_cjk(cell.text))
            << preset << " " << ws.name << " " << cell_ref(rc.first, rc.second) << ": " << cell.text;
        // A word without English leaves its separators behind when it is dropped.
        EXPECT_EQ(cell.text.find("· ·"), std::string::npos)
            << preset << " " << ws.name << " " << cell_ref(rc.first, rc.second) << ": " << cell.text;
      }
    EXPECT_GT(texts, 500) << preset;
    const ReadSheet* ps = b.sheet("Parameters");
    ASSERT_NE(ps, nullptr);
    for (const auto& [r, col] : param_lines(*ps)) {
      const std::string label = ps->text(r, col);
      const bool key_like = std::all_of(label.begin(), label.end(), [](char ch) { return ch == '_' || std::islower(static_cast<unsigned char>(ch)); });
      EXPECT_FALSE(key_like) << preset << " row " << r << ": " << label;
      EXPECT_TRUE(has_latin_word(label)) << preset << " row " << r << ": " << label;
    }
  }
}

// A bilingual workbook gives every text that holds Chinese its English as well,
// either on a line of its own or beside the Chinese words.
TEST(WholeWorkbooks, BilingualGivesEveryChineseTextItsEnglish) {
  for (std::string_view preset : {"基准", "海上风电"}) {
    const ReadBook b = mode_book("bi", {}, preset);
    for (const ReadSheet& ws : b.sheets)
      for (const auto& [rc, cell] : ws.cells) {
        if (cell.kind != ReadCell::Kind::text || typed_name(cell.text) || !text::has_cjk(cell.text)) continue;
        // The glossary's column of Chinese terms stands beside their English names.
        if (ws.name == "Glossary" && rc.second == 3 && rc.first > 3) continue;
        // Units such as 倍 (×) have no letters to show.
        const bool symbol_unit = ws.name == "Parameters" && (rc.second == 3 || rc.second == 7);
        EXPECT_TRUE(has_latin_word(cell.text) || (symbol_unit && cell.text.find('\n') != std::string::npos))
            << preset << " " << ws.name << " " << cell_ref(rc.first, rc.second) << ": " << cell.text;
      }
  }
}


// The label cell of a field on the Parameters sheet: the form's groups in order, each
// under its title, whatever the language.
std::pair<int, int> param_cell(const ReadSheet& ps, std::string_view key) {
  const auto lines = param_lines(ps);
  std::size_t i = 0;
  for (const auto& g : schema::GROUPS) {
    ++i;
    for (const auto& f : g.fields) {
      if (engine::DEFAULTS.find(f.key) == nullptr) continue;
      if (f.key == key) return i < lines.size() ? lines[i] : std::pair{0, 0};
      ++i;
    }
  }
  return {0, 0};
}

std::string header_project(const ReadSheet& ws) {
  const std::string& h = ws.print.header;
  const auto r = h.find("&R");
  return h.substr(2, r == std::string::npos ? r : r - 2);
}

// A workbook without Chinese prints no Chinese: not the project's name in its page
// heads, not the preset's name, not a full-width mark; the mono mode of a pack
// language leaves no Chinese character in any cell but the names the user typed.
TEST(PrintedWorkbook, AWorkbookWithoutChinesePrintsNone) {
  struct Case {
    std::string mode;
    std::vector<std::string> langs;
    std::string scenario;  // the offshore wind preset's name on Parameters
    bool mono;
  };
  const std::vector<Case> cases = {
      {"en", {}, "Offshore Wind", false},
      {"mono", {"ru"}, "Морская ветроэнергетика", true},
      {"mono", {"ar"}, "", true},
      {"pair", {"ru", "en"}, "Морская ветроэнергетика\nOffshore Wind", false},
  };
  const std::string_view marks[] = {"：", "（", "）", "＼", "｜", "，", "；", "\u3000"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode + (k.langs.empty() ? "" : " " + k.langs.front()));
    const ReadBook b = mode_book(k.mode, k.langs, "海上风电");
    for (const ReadSheet& ws : b.sheets) {
      EXPECT_EQ(header_project(ws), "Kyrgyzstan 100MW PV Project (with BESS)") << ws.name;
      for (const auto& [rc, cell] : ws.cells) {
        if (cell.kind != ReadCell::Kind::text || typed_name(cell.text)) continue;
        const std::string where = ws.name + " " + cell_ref(rc.first, rc.second) + ": " + cell.text;
        for (std::string_view m : marks) EXPECT_EQ(cell.text.find(m), std::string::npos) << where;
        if (k.mono) EXPECT_FALSE(text::has_cjk(cell.text)) << where;
      }
    }
    const ReadSheet* ps = b.sheet("Parameters");
    ASSERT_NE(ps, nullptr);
    const auto [sr, sc] = param_cell(*ps, "scenario");
    const std::string scenario = ps->text(sr, sc + 1);
    EXPECT_FALSE(text::has_cjk(scenario)) << scenario;
    if (!k.scenario.empty()) EXPECT_EQ(scenario, k.scenario);
  }
  // Without an English name the default Chinese name gives its English; a name the
  // user typed is kept as typed.
  const std::string default_en(engine::DEFAULTS.text("project_name_en"));
  const std::vector<std::pair<std::string, std::string>> names = {
      {std::string(engine::DEFAULTS.text("project_name")), default_en},
      {"伊塞克湖风电场", "伊塞克湖风电场"},
  };
  for (const auto& [cn, shown] : names) {
    const ReadBook b = mode_book("mono", {"ru"}, "基准", {{"project_name", cn}, {"project_name_en", std::string()}});
    EXPECT_EQ(header_project(b.sheets.at(0)), shown);
  }
  // A Chinese workbook keeps the Chinese name.
  EXPECT_TRUE(header_project(mode_book("zh-CN", {}, "基准").sheets.at(0)).starts_with("吉尔吉斯斯坦"));
}

// Counts of years name their unit by the plural rules of each language of the
// workbook; the COD year is a year, printed whole without grouping and without a unit.
TEST(PrintedWorkbook, CountsOfYearsFollowEachLanguagesPlurals) {
  struct Case {
    std::string mode;
    std::vector<std::string> langs;
    std::int64_t construct, oper;
    std::string construct_unit, oper_unit, lcoe_count;
  };
  const std::vector<Case> cases = {
      {"en", {}, 1, 25, "year", "years", "operating period 25 years"},
      {"en", {}, 2, 21, "years", "years", "operating period 21 years"},
      {"mono", {"ru"}, 1, 25, "год", "лет", "25 лет"},
      {"mono", {"ru"}, 2, 21, "года", "год", "21 год"},
      {"pair", {"ru", "en"}, 2, 25, "года\nyears", "лет\nyears", "25 лет"},
      {"bi", {}, 1, 25, "年\nyear", "年\nyears", "运营期 25 年"},
      {"zh-CN", {}, 1, 25, "年", "年", "运营期 25 年"},
      {"mono", {"ar"}, 2, 25, "سنتان", "سنة", "25 سنة"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode + (k.langs.empty() ? "" : " " + k.langs.front()) + " " + std::to_string(k.oper));
    const ReadBook b =
        mode_book(k.mode, k.langs, "基准", {{"construct_period", k.construct}, {"oper_period", k.oper}});
    const ReadSheet* ps = b.sheet("Parameters");
    ASSERT_NE(ps, nullptr);
    const auto [cr, cc] = param_cell(*ps, "construct_period");
    EXPECT_EQ(ps->text(cr, cc + 2), k.construct_unit);
    const auto [or_, oc] = param_cell(*ps, "oper_period");
    EXPECT_EQ(ps->text(or_, oc + 2), k.oper_unit);
    const auto [cod, col] = param_cell(*ps, "start_year");
    EXPECT_EQ(ps->number(cod, col + 1), 2027.0);
    EXPECT_EQ(b.style(*ps->cell(cod, col + 1)).num_format, "0");
    EXPECT_EQ(ps->text(cod, col + 2), "");
    const ReadSheet* lcoe = b.sheet("LCOE Calculation");
    ASSERT_NE(lcoe, nullptr);
    bool found = false;
    for (const auto& [rc, cell] : lcoe->cells) found = found || cell.text.find(k.lcoe_count) != std::string::npos;
    EXPECT_TRUE(found) << k.lcoe_count;
  }
}

}  // namespace
