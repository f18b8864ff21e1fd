// Language packs, money units, the unit map and the two passes over a reply.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/number_text.hpp"
#include "shell/assets.hpp"
#include "shell/i18n.hpp"
#include "shell/units.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Checks the shell's language packs, money units, text passes, rounding, application name and
// build stamp against fixed expectations. Tests on this fixture write the pack or stamp file they
// need under the sandbox's web directory first and call afterwards, some through Api and some on
// the shell functions directly. The plain tests hand their input straight to the function and
// compare with literals, except for one rounding test that takes printf as its reference.
class Packs : public Sandbox {};

TEST_F(Packs, I18nCallAnswersPerCode) {
  // Two usable packs, one that is no valid JSON and one that is valid but an array. The last two
  // must answer just like "fr", which gets no file here: Chinese, an empty table and the fallback
  // mark.
  write_text(web / "i18n" / "ru.json", R"({"年":"год","万元":""})");
  write_text(web / "i18n" / "zh-TW.json", R"({"年":"年"})");
  write_text(web / "i18n" / "ja.json", "{broken");
  write_text(web / "i18n" / "es.json", R"(["not", "an", "object"])");
  write_text(root / "res" / "secret.json", R"({"x":"y"})");
  const Json empty = Json::object();
  // The reply is compared whole, so a "fallback" member on a plain Chinese request would fail as
  // surely as a missing one on "fr". An empty translation, as for 万元 in the Russian pack, is
  // passed on and not dropped.
  struct Case {
    Json lang;
    Json reply;
  } cases[] = {
      {"ZH", {{"ok", true}, {"lang", "zh"}, {"table", empty}}},
      {"  zh ", {{"ok", true}, {"lang", "zh"}, {"table", empty}}},
      {nullptr, {{"ok", true}, {"lang", "zh"}, {"table", empty}}},
      {"", {{"ok", true}, {"lang", "zh"}, {"table", empty}}},
      {"RU", {{"ok", true}, {"lang", "ru"}, {"table", {{"年", "год"}, {"万元", ""}}}}},
      {"zh-TW", {{"ok", true}, {"lang", "zh-tw"}, {"table", {{"年", "年"}}}}},
      {"fr", {{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}}},
      {"ja", {{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}}},
      {"es", {{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}}},
      {"../secret", {{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}}},
  };
  Api api;
  for (const auto& c : cases) {
    Json args = Json::object();
    // A null in the table stands for a call without the argument, which counts as Chinese and not
    // as an unknown language.
    if (!c.lang.is_null()) args["lang"] = c.lang;
    EXPECT_EQ(api.call("i18n", args), c.reply) << c.lang.dump();
  }
}

// Here the file name is lower case and the code is not; the test above has zh-TW.json on disk.
// Both spellings must be found even where file names are case-sensitive. Broken and absent packs
// give an empty object, not an exception.
TEST_F(Packs, DictFindsPacksWhateverTheLetterCase) {
  write_text(web / "i18n" / "zh-tw.json", R"({"年":"年度"})");
  EXPECT_EQ(shell::i18n_dict("zh-TW"), (Json{{"年", "年度"}}));
  EXPECT_EQ(shell::i18n_dict("ZH-TW"), (Json{{"年", "年度"}}));
  write_text(web / "i18n" / "bad.json", "[");
  EXPECT_EQ(shell::i18n_dict("bad"), Json::object());
  EXPECT_EQ(shell::i18n_dict("none-such"), Json::object());
}

// Containing 元 is not enough: 亿元 and the exchange rate 元/美元 do not count as money units here.
TEST(MoneyUnits, Classification) {
  struct Case {
    const char* unit;
    bool money;
  } cases[] = {{"万元", true},   {"万元/年", true}, {"元/kWh", true}, {"元/kWp(DC)", true}, {"亿元", false},
               {"%", false},     {"年", false},     {"", false},       {"元/美元", false},    {"美元/公顷·年", false}};
  for (const auto& c : cases) EXPECT_EQ(shell::is_money_unit(c.unit), c.money) << c.unit;
}

TEST(MoneyUnits, ChineseAndEnglishForms) {
  // The ten-thousand form replaces the whole unit, so 万元/年 loses its /年, while 元/kWh keeps its
  // denominator. With the flag false the unit stays in yuan, whatever currency names are passed.
  EXPECT_EQ(shell::ccy_unit("万元/年", "万美元", true, "美元"), "万美元");
  EXPECT_EQ(shell::ccy_unit("元/kWh", "万美元", true, "美元"), "美元/kWh");
  EXPECT_EQ(shell::ccy_unit("元/kWh", "万美元", false, "美元"), "元/kWh");
  EXPECT_EQ(shell::ccy_unit("年", "万美元", true, "美元"), "年");
  EXPECT_EQ(shell::ccy_unit_en("元/kWh", "10K USD", true, "美元", "USD"), "USD/kWh");
  EXPECT_EQ(shell::ccy_unit_en("万元", "10K USD", true, "美元", "USD"), "10K USD");
  EXPECT_EQ(shell::ccy_unit_en("万元", "10K CNY", false, "元", "CNY"), "10K CNY");
  // Unlike the Chinese form, which hands back a unit it does not convert, the English form answers
  // × and an empty unit with an empty string.
  EXPECT_EQ(shell::ccy_unit_en("×", "10K USD", true, "美元", "USD"), "");
  EXPECT_EQ(shell::ccy_unit_en("", "10K USD", true, "美元", "USD"), "");
}

TEST(MoneyUnits, TablesHoldTheirRows) {
  EXPECT_EQ(shell::UNIT_EN_FALLBACK.size(), 13u);
  EXPECT_EQ(shell::UNIT_EN_EXACT.size(), 24u);
}

// The units come in byte order without duplicates, which is why 人/100MWh stands before 人/50MW. A
// new unit has to be entered at its sorted place.
TEST(MoneyUnits, AllUnitsOfTheForm) {
  const std::vector<std::string> expected = {
      "%",     "%/年",   "%（按发电收入）", "%（末年末）", "MW",      "h",         "h/年",       "万元",   "万元/人·年",
      "万元/年", "人",     "人/100MW",       "人/100MWh",  "人/50MW", "亿元",      "倍",         "元/MWh·年", "元/W",
      "元/Wh", "元/Wp",  "元/Wp(DC)",      "元/kWh",     "元/kWp",  "元/kWp(DC)", "元/kWp·年", "元/平方米", "元/美元",
      "公顷",  "天",     "天/年",          "年",         "月",      "次/天",   "美元/公顷·年"};
  EXPECT_EQ(shell::all_units(), expected);
}

TEST_F(Packs, UnitMapCases) {
  // CNY, primary zh (no pack), secondary en.
  Json m = shell::build_unit_map(shell::all_units(), "zh", "en", "CNY", "元");
  // The second language fills "sub"; a unit that reads the same in both, such as %, leaves it
  // empty.
  EXPECT_EQ(m["万元"], (Json{{"main", "万元"}, {"sub", "10K CNY"}}));
  EXPECT_EQ(m["元/kWh"], (Json{{"main", "元/kWh"}, {"sub", "CNY/kWh"}}));
  EXPECT_EQ(m["%"], (Json{{"main", "%"}, {"sub", ""}}));
  // USD, primary zh, no secondary.
  m = shell::build_unit_map(shell::all_units(), "zh", "none", "USD", "美元");
  // Unlike ccy_unit, the map keeps the /年. The exchange rate is written in currency codes even
  // when the main language is Chinese.
  EXPECT_EQ(m["万元/年"], (Json{{"main", "万美元/年"}, {"sub", ""}}));
  EXPECT_EQ(m["元/美元"], (Json{{"main", "CNY/USD"}, {"sub", ""}}));
  EXPECT_EQ(m["元/kWh"]["main"], "美元/kWh");
  // A pack translates pieces; an empty translation leaves the piece as it is.
  write_text(web / "i18n" / "ru.json", R"({"年":"год","人":"","公顷":"га","kWh":"кВт·ч"})");
  m = shell::build_unit_map(shell::all_units(), "ru", "none", "CNY", "元");
  // Three rules meet in one unit: the money part takes its English form, 人 stays because its
  // translation is empty, and 年 becomes год.
  EXPECT_EQ(m["万元/人·年"]["main"], "10K CNY/人·год");
  EXPECT_EQ(m["公顷"]["main"], "га");
  EXPECT_EQ(m["元/kWh"]["main"], "CNY/кВт·ч");
  EXPECT_EQ(m["人"]["main"], "人");
}

TEST(MoneyPass, LongestMatchOnceFromTheLeft) {
  // The language picks the names: Chinese gets 美元 and 万美元, "en" gets USD and 10K USD.
  auto usd = [](std::string_view s, std::string_view lang = "zh") {
    return shell::localize_money_text(s, "USD", "美元", "万美元", "10K USD", lang);
  };
  EXPECT_EQ(usd("收入（万元）"), "收入（万美元）");
  EXPECT_EQ(usd("元/Wp"), "美元/Wp");
  EXPECT_EQ(usd("元/kWh 与 CNY/kWh"), "美元/kWh 与 USD/kWh");
  EXPECT_EQ(usd("10K CNY, 元/kWp, CNY/kWp"), "10K CNY, 元/kWp, CNY/kWp");
  EXPECT_EQ(usd("人民币 k / k CNY / 人民币"), "USD k / k USD / 美元");
  EXPECT_EQ(usd("元/Wp", "en"), "USD/Wp");
  EXPECT_EQ(usd("万元", "en"), "10K USD");
  // Texts already in the display currency come out unchanged.
  EXPECT_EQ(usd("美元/kWh"), "美元/kWh");
  EXPECT_EQ(usd("单价 Price (美元/W · 美元/Wh)"), "单价 Price (美元/W · 美元/Wh)");
  EXPECT_EQ(usd("万美元"), "万美元");
}

// The two keys are skipped at every depth shown, while strings in arrays and nested objects are
// rewritten and numbers and nulls pass through. With yuan as display currency the object comes
// back equal.
TEST(MoneyPass, KeysUnitAndUnitEnAreLeftAlone) {
  Json obj = {{"unit", "万元"}, {"unit_en", "元/kWh"}, {"head", "万元"}, {"list", {"元/W", 3, nullptr}},
              {"deep", {{"unit", "元/Wh"}, {"x", "元/Wh"}}}};
  Json out = shell::localize_money(obj, "USD", "美元", "万美元", "10K USD");
  EXPECT_EQ(out, (Json{{"unit", "万元"}, {"unit_en", "元/kWh"}, {"head", "万美元"}, {"list", {"美元/W", 3, nullptr}},
                       {"deep", {{"unit", "元/Wh"}, {"x", "美元/Wh"}}}}));
  EXPECT_EQ(shell::localize_money(obj, "CNY", "元", "万元", "10K CNY"), obj);
}

// A string is replaced only if nothing but a unit is left after trimming, and the blanks go with
// it. A unit inside a longer heading stays, as does the value under "unit".
TEST(EnglishPass, WholeTrimmedUnitsOnly) {
  Json obj = {{"a", " 万元 "}, {"b", "总投资（万元）"}, {"c", {"元/千瓦时", "年"}}, {"unit", "年"}};
  EXPECT_EQ(shell::localize_units_en(obj),
            (Json{{"a", "10K CNY"}, {"b", "总投资（万元）"}, {"c", {"CNY/kWh", "yr"}}, {"unit", "年"}}));
}

TEST(Rounding, HalfEvenOnTheBinaryValue) {
  // 0.125 and 0.375 are exact in binary, hence true ties: the first goes down to the even 2, the
  // second up to the even 8.
  EXPECT_EQ(base::round_to(0.125, 2), 0.12);
  EXPECT_EQ(base::round_to(0.375, 2), 0.38);
  EXPECT_EQ(base::round_to(2.675, 2), 2.67);  // binary 2.67499…
  EXPECT_EQ(base::round_to(1.0 / 7.2, 6), 0.138889);
}

// The rounding reads back what printf's "%.*f" shows, bit for bit (the sign of a zero
// included), over ties, money-sized and huge values at every decimal count in use.
TEST(Rounding, SameAsThePrintedTextReadBack) {
  auto printed = [](double x, int d) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    return std::strtod(buf, nullptr);
  };
  std::vector<double> xs = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 2.675, 1e-9, -4e-5, 123456.78905, 1e15 + 0.5,
                            9007199254740993.0, 1e17, 1.2345e22, -7.77e30, 5e-324};
  // A fixed seed keeps the sequence repeatable, so a failure can be reproduced.
  std::mt19937_64 rng(20261218);
  for (int i = 0; i < 20000; ++i) {
    // The exponent is drawn evenly, so small values are covered as well as those near 1e12.
    const double mag = std::pow(10.0, std::uniform_real_distribution<double>(-6.0, 12.0)(rng));
    const double x = std::uniform_real_distribution<double>(-1.0, 1.0)(rng) * mag;
    xs.push_back(x);
    xs.push_back(std::round(x * 1024.0) / 1024.0 + 1.0 / 2048.0);  // a tie at some decimal counts
  }
  for (double x : xs)
    for (int d = 0; d <= 8; ++d) {
      const double got = base::round_to(x, d), want = printed(x, d);
      // Comparing with == would take 0.0 and -0.0 as equal. For example, -4e-5 at two decimals
      // prints as -0.00 and must come back as negative zero.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << x << " at " << d;
    }
}

// The version goes before the first full-width bracket, or at the end if there is none; an ASCII
// bracket does not count. A name that already holds the version is left alone, and one of blanks
// only, full-width ones included, gives the default name.
TEST(AppName, TagPlacement) {
  struct Case {
    const char* base;
    const char* name;
  } cases[] = {
      {"", "Tarvo Financial Model v3.7.7（general）"},
      {"  \n", "Tarvo Financial Model v3.7.7（general）"},
      {"Acme Model（内部）", "Acme Model v3.7.7（内部）"},
      {"Acme   （x）（y）", "Acme v3.7.7（x）（y）"},
      {"Acme (beta)", "Acme (beta) v3.7.7"},
      {"Acme v3.7.7 build", "Acme v3.7.7 build"},
      {" Plain ", "Plain v3.7.7"},
      {"光伏模型　（通用）", "光伏模型 v3.7.7（通用）"},
      {"　光伏模型  （通用）　\n", "光伏模型 v3.7.7（通用）"},
      {"　　", "Tarvo Financial Model v3.7.7（general）"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::app_name(c.base), c.name) << c.base;
}

// One Api object serves all three calls, so a stamp cached after the first would fail. No file
// means an empty stamp, and full-width blanks are trimmed like ASCII ones.
TEST_F(Packs, BuildStampIsReadAnewEachSchema) {
  Api api;
  EXPECT_EQ(api.call("schema", Json::object())["buildStamp"], "");
  write_text(web / "build_stamp.txt", "  2026-12-18 build 42\n");
  EXPECT_EQ(api.call("schema", Json::object())["buildStamp"], "2026-12-18 build 42");
  write_text(web / "build_stamp.txt", "　2026-12-18 build 43　\n");
  EXPECT_EQ(api.call("schema", Json::object())["buildStamp"], "2026-12-18 build 43");
}

}  // namespace
}  // namespace tarvo::test
