// Inputs that the form or a request line lets through but no machine should try to
// hold: refused by name, at once, before anything is sized by them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/engine.hpp"
#include "fuzz/entries.hpp"
#include "schema/params.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"

namespace {

using tarvo::shell::Json;

TEST(Bounds, PeriodsAndTenorBeyondTheirRangeAreRefusedByName) {
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"oper_period", "1e9"},       {"oper_period", "101"},      {"oper_period", "0"},
      {"oper_period", "-25"},       {"construct_period", "1e9"}, {"construct_period", "11"},
      {"debt_tenor", "1e9"},        {"debt_tenor", "9e18"},      {"debt_tenor", "0"},
      {"cap_dc_mw", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    tarvo::engine::ParamSet p = tarvo::schema::coerce_params(Json{{c.key, c.text}});
    try {
      (void)tarvo::engine::compute(p);
      ADD_FAILURE() << "accepted";
    } catch (const tarvo::engine::InvalidInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
}

TEST(Bounds, TheLargestAcceptedPeriodsRun) {
  tarvo::engine::ParamSet p = tarvo::schema::coerce_params(
      Json{{"oper_period", "100"}, {"construct_period", "10"}, {"debt_tenor", "100"}});
  EXPECT_NO_THROW((void)tarvo::engine::compute(p));
}

TEST(Bounds, NumberTextsThatOverflowAreInvalidNumbers) {
  for (const char* key : {"cap_dc_mw", "debt_tenor", "debt_ratio", "oper_period"}) {
    for (const char* text : {"1e400", "-1e400", "1e99999999999999999999", "1e30"}) {
      // 1e30 is a double, but no whole number of years a 64-bit integer holds.
      if (std::string(text) == "1e30" && tarvo::schema::param_kind(key) != tarvo::schema::FieldKind::whole) continue;
      SCOPED_TRACE(std::string(key) + " = " + text);
      EXPECT_THROW(tarvo::schema::coerce_params(Json{{key, text}}), tarvo::schema::NumberError);
    }
  }
}

TEST(Bounds, ComputeAnswersAHugePeriodWithAnError) {
  tarvo::fuzz::isolate_process();
  tarvo::shell::Api api;
  Json reply = api.call("compute", Json{{"raw", {{"oper_period", "1000000000"}}}});
  EXPECT_EQ(reply.value("ok", true), false);
  EXPECT_EQ(reply.value("field", std::string()), "oper_period") << reply.dump();
  EXPECT_NE(reply.value("error", std::string()).find("「运营期」"), std::string::npos) << reply.dump();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Bounds, RequestLinesAreCappedInSizeAndDepth) {
  using tarvo::cli::MAX_JSON_DEPTH;
  using tarvo::cli::MAX_REQUEST_BYTES;
  EXPECT_NO_THROW(tarvo::cli::parse_request(nested(MAX_JSON_DEPTH)));
  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {nested(MAX_JSON_DEPTH + 2), "nested too deep"},
      {nested(1000000), "nested too deep"},
      {"{\"call\":\"x\",\"args\":{\"a\":" + nested(200) + "}}", "nested too deep"},
      {"\"" + std::string(MAX_REQUEST_BYTES, 'x') + "\"", "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    try {
      tarvo::cli::parse_request(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// The real session: a deep or oversized line gets one refusal line, and the
// session goes on with the next request.
TEST(Bounds, SessionRefusesDeepAndHugeLinesAndGoesOn) {
  tarvo::fuzz::isolate_process();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tarvo-bounds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream in(dir / "in.txt", std::ios::binary);
    in << "{\"call\":\"current_file\",\"args\":" << nested(100000) << "}\n";
    in << std::string(tarvo::cli::MAX_REQUEST_BYTES + 10, ' ') << "{}\n";
    in << "{\"call\":\"current_file\"}\n";
  }
  const std::string cmd = std::string("'") + TARVO_CLI + "' session < '" + (dir / "in.txt").string() + "' > '" +
                          (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  std::string l1, l2, l3;
  std::getline(out, l1);
  std::getline(out, l2);
  std::getline(out, l3);
  EXPECT_NE(l1.find("\"failed\":true"), std::string::npos) << l1;
  EXPECT_NE(l1.find("nested too deep"), std::string::npos) << l1;
  EXPECT_NE(l2.find("too large"), std::string::npos) << l2;
  EXPECT_EQ(Json::parse(l3), (Json{{"ok", true}, {"path", nullptr}, {"name", ""}}));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Files nested 100000 levels deep: each reader must refuse them the way it refuses
// any damaged file. Today every one of them overflows the stack (the values are
// parsed without a depth limit, then copied and written out recursively), so this
// stays disabled until the readers cap the depth like the session's request parser.
// Run it with --gtest_also_run_disabled_tests.
TEST(Bounds, DeeplyNestedFilesAreRefusedLikeDamagedOnes) {
  tarvo::fuzz::isolate_process();
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string root = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path profiles = std::filesystem::path(root) / "Tarvo Financial Model" / "profiles";
  std::filesystem::create_directories(profiles);
  std::ofstream(profiles / "_last_session.json") << "{\"values\":" << deep << "}";
  std::ofstream(profiles / "deep.json") << "{\"values\":" << deep << "}";
  const std::filesystem::path pack = std::filesystem::path(std::getenv("TARVO_ASSET_DIR")) / "i18n" / "xx.json";
  std::ofstream(pack) << "{\"万元\":" << deep << "}";

  tarvo::shell::Api api;
  EXPECT_EQ(api.call("last_session", Json::object()).value("damaged", false), true);
  const Json items = api.call("profiles", Json::object())["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].value("damaged", false), true);
  EXPECT_THROW(api.call("load_profile", Json{{"pid", "deep"}}), tarvo::shell::CallFailed);
  EXPECT_EQ(api.call("i18n", Json{{"lang", "xx"}}).value("fallback", false), true);
  std::filesystem::remove(profiles / "_last_session.json");
  std::filesystem::remove(profiles / "deep.json");
  std::filesystem::remove(pack);
}

}  // namespace
