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
ReadBook mode_book(std::string_view mode, const std::vector<std::string>& langs, std::string_view preset) {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  engine::ParamSet params = schema::coerce_params(form);
  for (const auto& [name, overrides] : engine::SCENARIOS)
    if (name == preset)
      for (const auto& [k, v] : overrides) params.set(k, v);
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
  // Money heads say thousands of CNY in both lines, as the values are.
  EXPECT_EQ(b.sheet("Key Metrics")->text(18, 1), "Общие инвестиции (k CNY)\nTotal Investment (k CNY)");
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
    for (int r = 2; r <= ps->max_row; ++r) {
      const std::string label = ps->text(r, 1);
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
        const bool symbol_unit = ws.name == "Parameters" && rc.second == 3;
        EXPECT_TRUE(has_latin_word(cell.text) || (symbol_unit && cell.text.find('\n') != std::string::npos))
            << preset << " " << ws.name << " " << cell_ref(rc.first, rc.second) << ": " << cell.text;
      }
  }
}

}  // namespace
