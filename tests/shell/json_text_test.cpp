// The reply writer against the library's own dump, byte for byte: over replies of
// every kind the page asks for, and over texts and numbers chosen to reach the rules
// (escapes, broken UTF-8, the shortest round-trip form of a double).
#include <cmath>
#include <limits>
#include <random>

#include "support.hpp"
#include "schema/params.hpp"
#include "shell/json_text.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Takes the JSON library's compact dump, with UTF-8 left unescaped and broken bytes replaced
// instead of throwing, as the reference for shell::json_line. One test sends requests through Api
// and checks the reply written by json_line as well as the text from call_text. The other feeds
// chosen and seeded random strings and numbers straight to the writer. Both compare whole strings,
// so a differing escape or digit fails.
std::string library_line(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

class ReplyText : public Sandbox {
 protected:
  // Points the asset directory at the project's own web folder after the base set-up. GoogleTest
  // builds the fixture, its Api included, before this runs.
  void SetUp() override {
    Sandbox::SetUp();
    setenv("TARVO_ASSET_DIR", (fs::path(TARVO_SOURCE_DIR) / "web").c_str(), 1);
  }
  Api api;
};

TEST_F(ReplyText, EveryKindOfReplyIsWrittenAsTheLibraryDumpsIt) {
  const Json form = api.call("defaults", Json::object())["values"];
  // Each case changes its own copy of the form, so no change leaks into the next.
  auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json raw = form;
    for (const auto& [k, v] : changes) raw[k] = v;
    return Json{{"raw", raw}};
  };
  std::vector<std::pair<std::string, Json>> calls = {
      {"schema", Json::object()},
      {"defaults", Json::object()},
      {"compute", Json{{"raw", form}}},
      {"compute", with({{"cap_ac_mw", "abc"}})},
      {"compute", with({{"display_ccy", "美元 USD"}, {"ui_lang", "English 英语 (en)"}})},
      {"compute", with({{"ui_lang", "日本語 日语 (ja)"}, {"ui_lang2", "English 英语 (en)"}})},
      {"compute", with({{"ui_lang", "繁體中文 (zh-TW)"}, {"debt_sizing", "按目标 DSCR（债务比例为上限）"}})},
      {"sensitivity", Json{{"raw", form}}},
      {"scenarios", Json{{"raw", form}}},
      {"term_sensitivity", Json{{"raw", form}}},
      {"preset", {{"name", "火星"}}},
  };
  for (const auto& p : engine::SCENARIOS) calls.push_back({"compute", Json{{"raw", api.call("preset", {{"name", p.first}})["values"]}}});
  for (const auto& c : schema::CCY_LIST) calls.push_back({"compute", with({{"display_ccy", c.label}})});
  // The time a compute took is the one member two runs may differ in.
  const auto steady = [](std::string line) {
    const std::size_t at = line.find("\"elapsed\":");
    if (at != std::string::npos) line.erase(at, line.find(',', at) - at);
    return line;
  };
  for (const auto& [name, args] : calls) {
    const Json reply = api.call(name, args);
    const std::string line = library_line(reply);
    // json_line gets the very reply the reference was made from and needs no cut; call_text runs
    // the call again and may measure another time.
    EXPECT_EQ(shell::json_line(reply), line) << name << " " << args.dump().substr(0, 200);
    EXPECT_EQ(steady(api.call_text(name, args)), steady(line)) << name << " " << args.dump().substr(0, 200);
  }
}

TEST(ReplyTextRules, TextsAndNumbersAsTheLibraryWritesThem) {
  // Includes cut-off sequences, stray continuation bytes, an overlong form, a surrogate and a code
  // point above U+10FFFF. The explicit length 8 keeps the nul byte, where a plain literal would
  // end.
  const std::string texts[] = {
      "", "plain", "引号\"与\\反斜杠", "行\n换\t制表\r\b\f", std::string("nul\0byte", 8), "\x01\x1f\x7f",
      "万元/年 · 10K CNY/yr", "😀 U+1F600", "\xe4\xb8", "\xff", "a\xc0\xafz", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xe4\xb8\xad\xe4", "ok\xe4\xb8\xad\x80tail", "\xf0\x9f\x98", "\xc3\x28", "\xe2\x82\x28", "\xf0\x28\x8c\xbc",
  };
  for (const std::string& s : texts) {
    // The text serves as key, value and array element, since keys need the same escaping as
    // values.
    const Json j = Json{{s, s}, {"list", Json::array({s, 1, -2, 0.5, nullptr, true})}};
    EXPECT_EQ(shell::json_line(j), library_line(j)) << Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
  // Random bytes, biased towards the ones that start or continue a sequence.
  std::mt19937_64 rng(20270103);
  for (int n = 0; n < 20000; ++n) {
    std::string s(rng() % 25, '\0');
    for (char& c : s) {
      const auto r = rng();
      // A third of the bytes come from 0x80 to 0xFF, a third from 0xC0 to 0xFF and the rest are
      // ASCII.
      c = static_cast<char>(r % 3 == 0 ? 0x80 + (r >> 8) % 0x80 : r % 3 == 1 ? 0xC0 + (r >> 8) % 0x40 : (r >> 8) % 0x80);
    }
    ASSERT_EQ(shell::json_line(Json(s)), library_line(Json(s))) << Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
  // NaN and the infinities have no JSON number; the library writes null for them.
  const double specials[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1e-5, 1e-7, 123456789012345678.0, 1e21, 1e22, 5e-324,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 0.30000000000000004, 2.0 / 3.0};
  for (double x : specials) EXPECT_EQ(shell::json_line(Json(x)), library_line(Json(x))) << x;
  for (int n = 0; n < 20000; ++n) {
    // The shift leaves 53 random bits, which a double holds exactly; the exponent then runs from
    // -90 to 49.
    const double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 90) * (n % 2 ? -1 : 1);
    ASSERT_EQ(shell::json_line(Json(x)), library_line(Json(x)));
  }
  // The integer limits would lose digits if the writer passed them through a double.
  const Json shapes = Json{{"empty", Json::object()}, {"none", Json::array()}, {"i", std::numeric_limits<std::int64_t>::min()},
                           {"u", std::numeric_limits<std::uint64_t>::max()}, {"nested", Json::array({Json::array(), Json::object()})}};
  EXPECT_EQ(shell::json_line(shapes), library_line(shapes));
}

}  // namespace
}  // namespace tarvo::test
