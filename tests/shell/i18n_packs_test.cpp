// The shipped language packs, answered through the Api as the page asks for them.
#include <algorithm>
#include <cctype>

#include "support.hpp"
#include "schema/params.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

class ShippedPacks : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    setenv("TARVO_ASSET_DIR", (fs::path(TARVO_SOURCE_DIR) / "web").c_str(), 1);
  }
};

TEST_F(ShippedPacks, EveryInterfaceLanguageButChineseHasOne) {
  std::vector<std::string> codes;
  for (const auto& l : schema::UI_LANGS)
    if (l.code != "zh") codes.push_back(l.code);
  ASSERT_EQ(codes.size(), 16u);
  Api api;
  for (const std::string& code : codes) {
    std::string lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const Json r = api.call("i18n", {{"lang", code}});
    EXPECT_EQ(r.value("ok", false), true) << code;
    EXPECT_EQ(r.value("lang", ""), lower) << code;
    EXPECT_FALSE(r.contains("fallback")) << code;
    ASSERT_TRUE(r["table"].is_object()) << code;
    // The whole file, as shipped: the page translates with exactly what is on disk.
    const Json file = Json::parse(read_text(fs::path(TARVO_SOURCE_DIR) / "web" / "i18n" / (code + ".json")));
    EXPECT_GT(file.size(), 100u) << code;
    EXPECT_EQ(r["table"], file) << code;
  }
  EXPECT_EQ(api.call("i18n", {{"lang", "fr"}}),
            (Json{{"ok", true}, {"lang", "zh"}, {"table", Json::object()}, {"fallback", true}}));
}

bool has_cjk(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
    // U+3400..U+9FFF in UTF-8: E3 90.. through E9 BF..
    if ((b0 == 0xE3 && b1 >= 0x90) || (b0 >= 0xE4 && b0 <= 0xE9)) return true;
  }
  return false;
}

void chinese_texts(const Json& node, std::vector<std::string>& out) {
  if (node.is_string() && has_cjk(node.get<std::string>())) out.push_back(node.get<std::string>());
  for (const auto& child : node.is_structured() ? node : Json::array()) chinese_texts(child, out);
}

// Every report text of a compute reply has its rendering in the interface
// languages, and outside Chinese that rendering holds no Chinese character: for
// each shipped pack, the solar default and the offshore wind preset, in the
// display currency the form starts with and in US dollars.
TEST_F(ShippedPacks, ReportTextsInEveryOtherLanguageHoldNoChinese) {
  Api api;
  const Json defaults = api.call("defaults", Json::object())["values"];
  const Json offshore = api.call("preset", {{"name", "海上风电"}})["values"];
  std::string english;
  for (const auto& l : schema::UI_LANGS)
    if (l.code == "en") english = l.label;
  ASSERT_FALSE(english.empty());
  for (const auto& l : schema::UI_LANGS) {
    if (l.code == "zh" || l.code == "zh-TW") continue;
    for (const Json* preset : {&defaults, &offshore}) {
      for (const char* ccy : {"", "美元 USD"}) {
        Json raw = defaults;
        raw.update(*preset);
        raw["ui_lang"] = l.label;
        raw["ui_lang2"] = english;
        if (*ccy) raw["display_ccy"] = ccy;
        const Json r = api.call("compute", {{"raw", raw}});
        ASSERT_TRUE(r.value("ok", false)) << l.code << ": " << r.dump();
        const Json& map = r["textMap"];
        std::vector<std::string> texts;
        chinese_texts(r["tables"], texts);
        ASSERT_GT(texts.size(), 200u) << l.code;
        for (const std::string& t : texts) {
          const std::string where = l.code + " " + raw.value("scenario", "") + " " + ccy + ": " + t;
          ASSERT_TRUE(map.contains(t)) << where;
          // Japanese writes kanji: its texts are checked to differ from the Chinese.
          if (l.code == "ja")
            EXPECT_NE(map[t].value("main", ""), t) << where;
          else
            EXPECT_FALSE(has_cjk(map[t].value("main", ""))) << where << " -> " << map[t].value("main", "");
          EXPECT_FALSE(has_cjk(map[t].value("sub", ""))) << where << " -> " << map[t].value("sub", "");
          EXPECT_FALSE(map[t].value("main", "").empty()) << where;
        }
      }
    }
  }
  // A Chinese interface shows the texts as written.
  Json raw = defaults;
  EXPECT_TRUE(api.call("compute", {{"raw", raw}})["textMap"].empty());
}

}  // namespace
}  // namespace tarvo::test
