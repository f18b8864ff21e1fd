#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "export/export.hpp"
#include "export/languages_internal.hpp"
#include "export/text.hpp"
#include "schema/dictionary.hpp"
#include "schema/tables.hpp"

namespace fs = std::filesystem;
using namespace tarvo::xlsx;

namespace {

// A resource folder of its own with the given packs (code -> file content).
fs::path pack_folder(const std::string& tag,
                     const std::vector<std::pair<std::string, std::string>>& packs) {
  const fs::path dir = fs::temp_directory_path() / ("tarvo_export_packs_" + tag + "_" +
                                                    std::to_string(::getpid()));
  fs::create_directories(dir / "web" / "i18n");
  for (const auto& [code, body] : packs) std::ofstream(dir / "web" / "i18n" / (code + ".json")) << body;
  return dir;
}

const fs::path kNoPacks = fs::temp_directory_path() / "tarvo_export_no_packs";

}  // namespace

TEST(ExportTables, CountsAndOrder) {
  EXPECT_EQ(LANGS.size(), 6u);
  // A mode's name gives the mode back; a name outside the six is the bilingual mode.
  const std::pair<LangMode, std::string_view> modes[] = {
      {LangMode::bi, "bi"},       {LangMode::en, "en"},     {LangMode::zh_cn, "zh-CN"},
      {LangMode::zh_tw, "zh-TW"}, {LangMode::pair, "pair"}, {LangMode::mono, "mono"},
  };
  for (const auto& [mode, name] : modes) {
    EXPECT_EQ(mode_name(mode), name);
    EXPECT_EQ(lang_mode(name), mode) << name;
  }
  EXPECT_EQ(lang_mode("zh"), LangMode::bi);
  EXPECT_EQ(SHEET_EN.size(), 19u);
  EXPECT_EQ(EN_PHRASES.size(), 73u);
  EXPECT_EQ(detail::UNIT_EN.size(), 27u);
  EXPECT_EQ(detail::EN_EXTRA.size(), 220u);
  std::set<std::string_view> keys;
  for (const auto& [k, v] : detail::EN_EXTRA) {
    EXPECT_TRUE(keys.insert(k).second) << "duplicate key " << k;
    EXPECT_FALSE(v.empty()) << k;
    EXPECT_FALSE(text::has_cjk(v)) << k << " -> " << v;
  }
  // Sheet order: parameters, key metrics, sources and uses, the series tables, the
  // special tables.
  std::vector<std::string_view> want = {"参数", "核心指标", "资金来源与运用"};
  for (auto n : tarvo::schema::ALL_TABLE_NAMES) want.push_back(n);
  EXPECT_EQ(ALL_SHEETS, want);
}

TEST(ExportTables, ExtraEnglishTellingValues) {
  const std::vector<std::pair<std::string, std::string>> telling = {
      {"总投资（万元）", "Total Investment (k)"},
      {"权益资金（万元）", "Equity (k)"},
      {"最小 ICR", "Min ICR"},
      {"人民币 RMB", "RMB"},
      {"人民币", "RMB"},
      {"元", "RMB"},
      {"万", "10k"},
      {"是（合成评级法）", "Yes (synthetic rating)"},
      {"术语表 Glossary", "Glossary"},
      {"WACC 计算过程", "WACC calculation process"},
      {"WACC 三币种对比", "WACC three-currency comparison"},
      {"WACC 敏感度", "WACC sensitivity"},
      {"人民币 RMB（本模型）", "RMB (this model)"},
      {"美元 USD（对照）", "USD (for reference)"},
      {"吉尔吉斯斯坦索姆 KGS（本国货币）", "Kyrgyzstani som KGS (local currency)"},
      {"全投资 IRR\nProject IRR", "Project IRR"},
      {"按第", "Pursuant to Article"},
      {"项结余反推", "Back-calculate from item balance"},
      {"档", "Tier"},
      {"行", "Row"},
      {"列", "Column"},
      {"与", "and"},
      {"计", "Calculate"},
      {"吉尔吉斯斯坦共和国600MW光伏发电项目", "Kyrgyz Republic 600MW Solar PV Project"},
  };
  ASSERT_EQ(telling.size(), 24u);
  for (const auto& [zh, e] : telling) {
    const std::string* got = en_extra(zh);
    ASSERT_NE(got, nullptr) << zh;
    EXPECT_EQ(*got, e) << zh;
  }
  for (const auto& [unit, e] : detail::UNIT_EN) EXPECT_FALSE(text::has_cjk(e)) << unit;
  EXPECT_EQ(*detail::unit_en("万元/人·年"), "k CNY/person·yr");
}

TEST(ExportTables, PhrasesLongestFirstByCodePoints) {
  const auto& sorted = detail::EN_SORTED();
  ASSERT_EQ(sorted.size(), EN_PHRASES.size());
  for (std::size_t i = 1; i < sorted.size(); ++i)
    EXPECT_GE(sorted[i - 1].first.size(), sorted[i].first.size()) << i;
  // Equal lengths keep the table's order: "吉尔吉斯斯坦索姆" (8) before "已作为模型折现率" (8).
  auto pos = [&](std::u32string_view zh) {
    for (std::size_t i = 0; i < sorted.size(); ++i)
      if (sorted[i].first == zh) return i;
    return sorted.size();
  };
  EXPECT_LT(pos(U"吉尔吉斯斯坦索姆"), pos(U"已作为模型折现率"));
  // "Rd 口径：" is 7 code points but 13 bytes; it sorts after the 8-character phrases.
  EXPECT_GT(pos(U"Rd 口径："), pos(U"已作为模型折现率"));
  EXPECT_LT(pos(U"Rd 口径："), pos(U"吉尔吉斯斯坦"));
}

TEST(ExportLanguages, EnClean) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"国别类别 前沿（信用利差加成 +2.00%）", "Country Category Frontier (credit spread adder +2.00%)"},
      {"运营期 25 年", "operating period 25 years"},
      {"折现率 WACC = 11.4582%\u3000｜\u3000折现基准 = 运营第一年",
       "Discount Rate WACC = 11.4582% | Discount Base = first operating year"},
      // A Chinese phrase directly followed by its own English keeps the English once.
      {"信用利差 Credit Spread", "Credit Spread"},
      {"信用利差\u3000credit spread", "Credit Spread"},
      {"(\u00a0a\u3000)", "(a)"},
      {"x \u3000;\u00a0y", "x; y"},
      {"；a，", "a"},
      // Nothing alphanumeric left: the text stays as it was.
      {"术语", "术语"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::en_clean(c.in), c.out) << c.in;
}

TEST(ExportLanguages, PickBilingualAndUnescape) {
  EXPECT_EQ(detail::pick_bilingual("权益占比 E/V\nEquity Share E/V", "en").value(), "Equity Share E/V");
  EXPECT_EQ(detail::pick_bilingual("权益占比 E/V\nEquity Share E/V", "zh-CN").value(), "权益占比 E/V");
  EXPECT_EQ(detail::pick_bilingual("甲\n\u3000\n \u00a0\n乙", "zh-CN").value(), "甲\n乙");
  EXPECT_FALSE(detail::pick_bilingual("只有中文", "en").has_value());
  EXPECT_FALSE(detail::pick_bilingual("", "zh-CN").has_value());
  EXPECT_EQ(unesc("&amp;lt;b&gt; &quot;x&quot; &#39;y&#39;"), "<b> \"x\" 'y'");
}

TEST(ExportLanguages, ModesOnOneText) {
  const std::string label = tarvo::schema::bi("权益占比 E/V");
  ASSERT_EQ(label, "权益占比 E/V\nEquity Share E/V");
  EXPECT_EQ(Tr("en", {}, kNoPacks)(label), "Equity Share E/V");
  EXPECT_EQ(Tr("zh-CN", {}, kNoPacks)(label), "权益占比 E/V");
  EXPECT_EQ(Tr("bi", {}, kNoPacks)(label), label);
  EXPECT_EQ(Tr("bi", {}, kNoPacks)("数值", true), "数值\nValue");
  EXPECT_EQ(Tr("fr", {}, kNoPacks).mode(), LangMode::bi);
  EXPECT_TRUE(opencc_available()) << "OpenCC's s2t configuration is missing (scripts/setup installs it)";
  EXPECT_EQ(Tr("zh-TW", {}, kNoPacks)(label), "權益佔比 E/V");
  EXPECT_EQ(Tr("zh-TW", {}, kNoPacks)("指标", true), "指標");
  // English money units: "¥10k" is thousands, a bare "¥" is CNY.
  EXPECT_EQ(Tr("en", {}, kNoPacks)("全投资 NPV（万元）", true), "Project NPV (k)");
  EXPECT_EQ(Tr("en", {}, kNoPacks)("LCOE（元/kWh）", true), "LCOE (CNY/kWh)");
}

TEST(ExportLanguages, HtmlReferencesNeverReachACell) {
  const std::string head = "平均运维成本\nAvg O&M Cost\n（元/kW）";
  EXPECT_EQ(Tr("en", {}, kNoPacks)(head), "Avg O&M Cost");
  EXPECT_EQ(Tr("bi", {}, kNoPacks)(head), head);
  EXPECT_EQ(Tr("zh-CN", {}, kNoPacks)(head), "平均运维成本\n（元/kW）");
  EXPECT_EQ(Tr("pair", {"zh", "en"}, kNoPacks)(head).find("&amp;"), std::string::npos);
}

TEST(ExportLanguages, PairMode) {
  EXPECT_EQ(Tr("pair", {"zh", "en"}, kNoPacks)("数值", true), "数值\nValue");
  EXPECT_EQ(Tr("pair", {"zh", "none"}, kNoPacks)("数值", true), "数值");
  EXPECT_EQ(Tr("pair", {"en", "en"}, kNoPacks)("数值", true), "Value");
  // A bilingual source text: its English line is not repeated by the English rendering.
  EXPECT_EQ(Tr("pair", {"zh", "en"}, kNoPacks)("总投资\nTotal Investment"), "总投资\nTotal Investment");
  EXPECT_EQ(Tr("pair", {"en", "zh"}, kNoPacks)("总投资\nTotal Investment"), "Total Investment\n总投资");
  // No language list at all: Chinese lines only.
  EXPECT_EQ(Tr("pair", {}, kNoPacks)("数值\nValue"), "数值");
  // A list that leaves no code writes the bilingual texts rather than empty cells.
  const Tr none("pair", {"none", ""}, kNoPacks);
  EXPECT_EQ(none.mode(), LangMode::bi);
  EXPECT_EQ(none("数值", true), "数值\nValue");
  // A Chinese text with an English entry still gets its Traditional line from OpenCC.
  EXPECT_TRUE(opencc_available()) << "OpenCC's s2t configuration is missing (scripts/setup installs it)";
  const Tr tw("pair", {"zh-TW", "en"}, kNoPacks);
  EXPECT_EQ(tw.text_in("zh-TW", "全投资 NPV（万元）"), "全投資 NPV（萬元）");
  EXPECT_EQ(tw("指标", true), "指標\nMetric");
}

TEST(ExportLanguages, PairUnits) {
  const Tr t("pair", {"en", "zh"}, kNoPacks);
  const std::string u = t.pair_unit("万元/人·年");
  const auto nl = u.find('\n');
  ASSERT_NE(nl, std::string::npos) << u;
  EXPECT_FALSE(text::has_cjk(u.substr(0, nl))) << u;
  EXPECT_EQ(u.substr(nl + 1), "万元/人·年");
  EXPECT_EQ(Tr("pair", {}, kNoPacks).pair_unit("万元/年"), "万元/年");
  EXPECT_EQ(t.pair_unit(""), "");
}

TEST(ExportLanguages, PacksAndPiecewise) {
  const fs::path dir = pack_folder("a", {{"ru", R"({"数值": "&amp;lt;x", "电站": "станция", "空": ""})"},
                                         {"ja", "not json"}});
  const Tr t("pair", {"ru", "ja"}, dir);
  EXPECT_EQ(t.text_in("ru", "数值"), "<x");
  // An empty pack value counts as no translation: the dictionary's English takes over.
  EXPECT_EQ(t.text_in("ru", "单位"), "Unit");
  // Runs are translated whole or not at all; prices get CNY.
  EXPECT_EQ(t.piecewise("ru", "电站 12 元/W"), "станция 12 元/W");
  EXPECT_EQ(t.text_in("ru", "电站 12 元/W"), "станция 12 CNY/W");
  // A malformed pack is an empty one.
  EXPECT_TRUE(i18n_table(dir, "ja").empty());
  EXPECT_EQ(t.piecewise("ja", "电站"), "电站");
  // A code is never a path.
  EXPECT_TRUE(i18n_table(dir, "../ru").empty());
  EXPECT_EQ(detail::piecewise_en("吉尔吉斯斯坦 600MW"), "Kyrgyzstan 600MW");
  fs::remove_all(dir);
}

// The decision template writes a Chinese label straight before its own English
// ("逆变器 Inverters"); the piecewise rendering must not say the English twice.
TEST(ExportLanguages, PiecewiseSaysMixedLabelsOnce) {
  const struct {
    std::string_view in, en;
  } cases[] = {
      {"逆变器 Inverters", "Inverters"},
      {"结余 balance = (1) − (2)", "balance = (1) − (2)"},
      {"测算总投资 Estimated total investment —— 当收益率为 When IRR = 13.25%",
       "Estimated total investment —— When IRR = 13.25%"},
      {"通讯监控 Communication & Monitoring", "Communication & Monitoring"},
      // Only a whole-word match stands for the run.
      {"结余 balances", "balance balances"},
      {"逆变器 12", "Inverters 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::piecewise_en(c.in), c.en) << c.in;

  const fs::path dir = pack_folder("mixed", {{"ru", R"({"电站": "станция"})"}});
  const Tr t("pair", {"ru", "en"}, dir);
  // A run the pack knows is translated; one it does not know gives way to its English.
  EXPECT_EQ(t.piecewise("ru", "电站 Station"), "станция Station");
  EXPECT_EQ(t.piecewise("ru", "逆变器 Inverters"), "Inverters");
  EXPECT_EQ(t("逆变器 Inverters"), "Inverters");
  EXPECT_EQ(Tr("pair", {"zh", "en"}, kNoPacks)("逆变器 Inverters"), "逆变器 Inverters\nInverters");
  fs::remove_all(dir);
}

// Every answer is remembered for the process: the same text asked again in another
// mode, with other pair codes, from another pack folder or as a title gets its own.
TEST(ExportLanguages, RememberedAnswersKeptApart) {
  const fs::path one = pack_folder("memo1", {{"ru", R"({"电站": "станция"})"}});
  const fs::path two = pack_folder("memo2", {{"ru", R"({"电站": "электростанция"})"}});
  for (int round = 0; round < 2; ++round) {  // the second round answers from memory
    SCOPED_TRACE(round);
    EXPECT_EQ(Tr("pair", {"ru"}, one)("电站"), "станция");
    EXPECT_EQ(Tr("pair", {"ru"}, two)("电站"), "электростанция");
    EXPECT_EQ(Tr("pair", {"ru", "zh"}, one)("电站"), "станция\n电站");
    EXPECT_EQ(Tr("zh-CN", {}, one)("电站"), "电站");
    EXPECT_EQ(Tr("bi", {}, kNoPacks)("数值"), "数值");
    EXPECT_EQ(Tr("bi", {}, kNoPacks)("数值", true), "数值\nValue");
  }
  fs::remove_all(one);
  fs::remove_all(two);
}

TEST(ExportLanguages, ZhTwPackWins) {
  const fs::path dir = pack_folder("tw", {{"zh-tw", R"({"数值": "數值（包）"})"}});
  const Tr t("pair", {"zh-TW"}, dir);
  EXPECT_EQ(t.text_in("zh-TW", "数值"), "數值（包）");  // found under the lower-case name
  fs::remove_all(dir);
}

TEST(ExportFileName, PartsAndTags) {
  std::vector<std::string> all(ALL_SHEETS.begin(), ALL_SHEETS.end());
  EXPECT_EQ(default_file_name(all, LangMode::bi, {}, "20250301"),
            "Tarvo_Financial_Model_All_Tables_20250301_Bilingual.xlsx");
  EXPECT_EQ(default_file_name({"损益表"}, LangMode::bi, {}, "20250301"),
            "Tarvo_Financial_Model_Income_Statement_20250301_Bilingual.xlsx");
  EXPECT_EQ(default_file_name({"损益表", "参数"}, LangMode::zh_tw, {}, "20250301"),
            "Tarvo_Financial_Model_Selected_Tables_20250301_Traditional_Chinese.xlsx");
  EXPECT_EQ(default_file_name(all, LangMode::pair, {"ru", "en"}, "20250301"),
            "Tarvo_Financial_Model_All_Tables_20250301_ru_en.xlsx");
  EXPECT_EQ(default_file_name(all, LangMode::pair, {"en", "none"}, "20250301"),
            "Tarvo_Financial_Model_All_Tables_20250301_en.xlsx");
  EXPECT_EQ(default_file_name(all, LangMode::pair, {"none", ""}, "20250301"),
            "Tarvo_Financial_Model_All_Tables_20250301_Bilingual.xlsx");
  EXPECT_EQ(today_yyyymmdd().size(), 8u);
}

// A count of years inside a text reads by the plural rules of the language it is
// rendered in; a calendar year and a figure with decimals are not counts.
TEST(ExportLanguages, CountsOfYearsInTexts) {
  struct Case {
    std::string lang;
    std::vector<std::string> langs;
    std::string text, has, lacks;
  };
  const std::vector<Case> cases = {
      {"en", {}, "运营期 25 年", "operating period 25 years", "years years"},
      {"en", {}, "运营期 1 年", "operating period 1 year", "1 years"},
      {"mono", {"ru"}, "运营期 25 年", "25 лет", "25 год"},
      {"mono", {"ru"}, "运营期 21 年", "21 год", "21 лет"},
      {"mono", {"ru"}, "运营期 3 年", "3 года", "3 лет"},
      {"pair", {"ar"}, "运营期 2 年", "سنتان", "2 سنة"},
      {"mono", {"ru"}, "2027年", "2027", "2027 лет"},
      {"mono", {"ru"}, "1.5 年", "1.5", "5 лет"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lang + " " + k.text);
    const Tr tr(k.lang, k.langs, TARVO_SOURCE_DIR);
    const std::string got = tr(k.text);
    EXPECT_NE(got.find(k.has), std::string::npos) << got;
    EXPECT_EQ(got.find(k.lacks), std::string::npos) << got;
  }
}
