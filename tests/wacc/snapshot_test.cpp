/*
 * Exercises the snapshot file on disk and the market data built from it. Tests put a file in place
 * with write_cache or spit, read it back with read_cache, and look at the merged result of
 * live_data, called here with false throughout. The fixture deletes the whole data folder before
 * each test, so each starts without a snapshot and none depends on another. For that reason
 * XDG_DATA_HOME must point at a scratch directory when these tests run.
 */
#include "wacc/wacc_internal.hpp"

#include "files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace w = tarvo::wacc;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using tarvo::wacc::testing::slurp;
using tarvo::wacc::testing::spit;

namespace {

// ordered_json keeps insertion order, so comparing two of these lists checks the order of the
// members as well as their presence.
std::vector<std::string> keys(const json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// The exact member order of a live_data result; the embedded data and a snapshot must both produce
// it.
const std::vector<std::string> MARKET_MEMBERS{"ok",      "live",       "source", "rf_usd",  "rf_cny", "erp",
                                              "countries", "sectors", "fetched_at", "asof", "sources", "error"};

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // The error_code form does not throw, and a folder that does not exist yet is no error.
    fs::remove_all(w::APP_DIR(), ec);
  }
};

}  // namespace

TEST_F(Snapshot, DataFolderFollowsXdg) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(xdg, nullptr);
  EXPECT_EQ(w::APP_DIR(), fs::path(xdg) / "Ostrel 财务分析模型");
  EXPECT_EQ(w::CACHE(), w::APP_DIR() / "wacc_live.json");
  // Copied before the first setenv, because changing the environment may invalidate the pointer
  // that getenv returned.
  const std::string saved = xdg;
  setenv("XDG_DATA_HOME", "", 1);
  // The resolver is called directly after each change of the environment. An empty variable must
  // count the same as an unset one, and both lead to .local/share under HOME.
  EXPECT_EQ(w::detail::resolve_app_dir(), fs::path(std::getenv("HOME")) / ".local" / "share" / "Ostrel 财务分析模型");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(w::detail::resolve_app_dir(), fs::path(std::getenv("HOME")) / ".local" / "share" / "Ostrel 财务分析模型");
  // Put back for the tests that follow. The checks in between are EXPECT, not ASSERT, so a failure
  // there still reaches this line.
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST_F(Snapshot, FileFormat) {
  const json j = json::parse(R"({"fetched_at":"2026-10-12T09:30:05","asof":"2026-10-09","rf_usd":0.0415,
      "rf_cny":0.01679,"countries":{"Côte d'Ivoire":{"rating":"Ba2","ds":0.0256,"crp":0.039,"terp":null,
      "tax":0.25}},"sectors":{"Power":0.43,"Rubber& Tires":0.71},"list":[1,"中国"],"empty":{}})");
  const std::string line =
      R"({"fetched_at": "2026-10-12T09:30:05", "asof": "2026-10-09", "rf_usd": 0.0415, "rf_cny": 0.01679, )"
      R"("countries": {"Côte d'Ivoire": {"rating": "Ba2", "ds": 0.0256, "crp": 0.039, "terp": null, "tax": 0.25}}, )"
      R"("sectors": {"Power": 0.43, "Rubber& Tires": 0.71}, "list": [1, "中国"], "empty": {}})";
  // The format is one line with a blank after each comma and colon, non-ASCII text written as it
  // is, and nothing between the braces of an empty object.
  EXPECT_EQ(w::detail::dump_line(j), line);

  w::write_cache(j);
  EXPECT_EQ(slurp(w::CACHE()), line);  // one line, no trailing break
  std::size_t files = 0;
  // Counts directory entries; the comma expression uses e, to avoid an unused-variable warning,
  // and then yields 1.
  for (const auto& e : fs::directory_iterator(w::APP_DIR())) files += (void(e), 1);
  EXPECT_EQ(files, 1u) << "temporary file left behind";
  const auto back = w::read_cache();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, j);
  EXPECT_EQ(keys(*back), keys(j));

  // A second write replaces the first whole.
  json k = j;
  k["rf_usd"] = 0.05;
  w::write_cache(k);
  EXPECT_EQ(w::read_cache()->at("rf_usd"), 0.05);
}

TEST_F(Snapshot, UnusableFilesCountAsNone) {
  EXPECT_FALSE(w::read_cache());
  // Each text breaks one need: valid JSON, an object at the top, and both "countries" and
  // "sectors" present. An array in place of the countries object is refused too, as is a missing
  // closing brace.
  for (const std::string text : {"", "not json", "[1, 2]", "{\"countries\": {}}", "{\"sectors\": {}}",
                                 "{\"countries\": [], \"sectors\": {}}", "{\"countries\": {}, \"sectors\": {}",
                                 "\"text\""}) {
    spit(w::CACHE(), text);
    EXPECT_FALSE(w::read_cache()) << text;
    // An unreadable snapshot must look to callers just like an absent one, with no exception.
    const w::MarketData md = w::live_data(false);
    EXPECT_EQ(md["source"], "fallback") << text;
  }
  // A hostile snapshot nested far deeper than any real one is refused, not walked.
  spit(w::CACHE(), "{\"countries\": {}, \"sectors\": {}, \"asof\": " + std::string(100000, '[') +
                       std::string(100000, ']') + "}");
  EXPECT_FALSE(w::read_cache());
  EXPECT_EQ(w::live_data(false)["source"], "fallback");
  // Two empty objects are the least that is accepted. This shows that the refusals above come from
  // the content and not from the way the file is written.
  spit(w::CACHE(), "{\"countries\": {}, \"sectors\": {}}");
  EXPECT_TRUE(w::read_cache());
}

TEST_F(Snapshot, FallbackIsTheEmbeddedData) {
  const w::MarketData md = w::live_data(false);
  EXPECT_EQ(keys(md), MARKET_MEMBERS);
  EXPECT_EQ(md["ok"], true);
  EXPECT_EQ(md["live"], false);
  EXPECT_EQ(md["source"], "fallback");
  // The expected value repeats the division, so the exact comparison holds only if the table's
  // percent is divided by 100 in the same way. The Kyrgyzstan figures below are written as
  // decimals and therefore use the tolerant comparison.
  EXPECT_EQ(md["rf_usd"], 5.24 / 100);
  EXPECT_EQ(md["rf_cny"], 1.679 / 100);
  EXPECT_EQ(md["erp"], 4.23 / 100);
  EXPECT_EQ(md["fetched_at"], "");
  EXPECT_EQ(md["asof"], "2026-09-28");
  EXPECT_EQ(md["sources"], json::parse(R"({"rf":"FRED DGS10","country":"Damodaran ctryprem",
                                           "beta":"Damodaran BetasGlobal"})"));
  EXPECT_TRUE(md["error"].is_null());
  ASSERT_EQ(md["countries"].size(), 178u);
  ASSERT_EQ(md["sectors"].size(), 96u);
  EXPECT_EQ(md["countries"].begin().key(), "Abu Dhabi");
  const json& kg = md["countries"]["Kyrgyzstan"];
  EXPECT_EQ(keys(kg), (std::vector<std::string>{"rating", "ds", "crp", "terp", "tax"}));
  EXPECT_EQ(kg["rating"], "B3");
  EXPECT_DOUBLE_EQ(kg["ds"].get<double>(), 0.0552);
  EXPECT_DOUBLE_EQ(kg["crp"].get<double>(), 0.0841);
  EXPECT_DOUBLE_EQ(kg["terp"].get<double>(), 0.1264);
  EXPECT_DOUBLE_EQ(kg["tax"].get<double>(), 0.10);
  EXPECT_EQ(md["sectors"]["Green & Renewable Energy"], 0.55);
  EXPECT_FALSE(fs::exists(w::CACHE())) << "reading must not create the snapshot";
}

TEST_F(Snapshot, RowsMergeOverTheEmbeddedTables) {
  // rf_cny is left out on purpose, to show that one missing member falls back alone while its
  // neighbours still come from the snapshot.
  w::write_cache(json::parse(R"({"fetched_at":"2026-10-12T09:30:05","asof":"2026-10-09","rf_usd":0.0415,
      "countries":{"Atlantis":{"rating":"A1","ds":0.01,"crp":0.02,"terp":null,"tax":null},
                   "China":{"rating":"A2","ds":0.007,"crp":0.011,"terp":0.0533,"tax":0.25}},
      "sectors":{"Newly Listed":1.5,"Power":0.47}})"));
  const w::MarketData md = w::live_data(false);
  EXPECT_EQ(keys(md), MARKET_MEMBERS);
  EXPECT_EQ(md["source"], "cache");
  EXPECT_EQ(md["live"], false);
  EXPECT_TRUE(md["error"].is_null());
  EXPECT_EQ(md["rf_usd"], 0.0415);
  EXPECT_EQ(md["rf_cny"], 1.679 / 100) << "missing member falls back";
  EXPECT_EQ(md["fetched_at"], "2026-10-12T09:30:05");
  EXPECT_EQ(md["asof"], "2026-10-09");

  const json& c = md["countries"];
  // 178 embedded rows plus Atlantis; China replaces its row and adds nothing.
  ASSERT_EQ(c.size(), 179u);
  std::vector<std::string> names = keys(c);
  std::size_t china = 0;
  // The position is looked up in the table instead of being written as a number, so adding a
  // country does not break this check.
  for (std::size_t i = 0; i < w::COUNTRY_DB.size(); ++i)
    if (w::COUNTRY_DB[i].name == "China") china = i;
  EXPECT_EQ(names[china], "China") << "replaced in place";
  EXPECT_EQ(names.back(), "Atlantis") << "new names at the end";
  EXPECT_EQ(c["China"]["rating"], "A2");
  EXPECT_EQ(c["China"]["ds"], 0.007);
  EXPECT_EQ(c["Kyrgyzstan"]["rating"], "B3");

  const json& s = md["sectors"];
  ASSERT_EQ(s.size(), 97u);
  EXPECT_EQ(keys(s).back(), "Newly Listed");
  EXPECT_EQ(s["Power"], 0.47);
  std::size_t power = 0;
  // Same check for sectors: Power keeps its table index although its value changes from the
  // embedded one.
  for (std::size_t i = 0; i < w::SECTOR_BU.size(); ++i)
    if (w::SECTOR_BU[i].name == "Power") power = i;
  EXPECT_EQ(keys(s)[power], "Power");
}

TEST_F(Snapshot, MembersAreTakenUnchanged) {
  // A member that is present passes through whatever its type, so a null rf_usd stays null and is
  // not replaced by the embedded rate. Only absent members, here fetched_at, get a default, and
  // empty tables leave the embedded rows as they are.
  spit(w::CACHE(), R"({"rf_usd": null, "asof": 7, "countries": {}, "sectors": {}})");
  const w::MarketData md = w::live_data(false);
  EXPECT_EQ(md["source"], "cache");
  EXPECT_TRUE(md["rf_usd"].is_null());
  EXPECT_EQ(md["asof"], 7);
  EXPECT_EQ(md["fetched_at"], "");
  EXPECT_EQ(md["countries"].size(), 178u);
}
