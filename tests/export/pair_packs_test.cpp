// "pair" workbooks rendered through the shipped language packs.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "engine/engine.hpp"
#include "export/export.hpp"
#include "export/text.hpp"
#include "export/xlsx_reader.hpp"
#include "schema/params.hpp"
#include "shell/market_refs.hpp"
#include "wacc/wacc_data.hpp"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::xlsx;

namespace {

// The default form, decoded as a compute call decodes it, with a preset's overrides.
ReadBook pair_book(const std::vector<std::string>& langs, std::string_view preset = "基准") {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  engine::ParamSet params = schema::coerce_params(form);
  for (const auto& [name, overrides] : engine::SCENARIOS)
    if (name == preset)
      for (const auto& [k, v] : overrides) params.set(k, v);
  const engine::ModelResult m = engine::compute(params);
  static int books = 0;
  std::string tag = "_";
  tag += std::to_string(++books);
  for (const auto& l : langs) {
    tag += '_';
    tag += l;
  }
  const fs::path path = fs::temp_directory_path() / ("tarvo_pair_packs_" + std::to_string(::getpid()) + tag + ".xlsx");
  export_workbook(path, m, params, nullptr, shell::wacc_lookups(), "pair", {}, langs, TARVO_SOURCE_DIR);
  ReadBook book = read_workbook(path);
  fs::remove(path);
  return book;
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
  // Money heads say thousands in both lines, as the values are.
  EXPECT_EQ(b.sheet("Key Metrics")->text(18, 1), "Общие инвестиции (k)\nTotal Investment (k)");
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

}  // namespace
