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

}  // namespace
}  // namespace tarvo::test
