// JSON from outside costs what its size says: objects are capped in members and
// documents in values, and building an object never compares a key with every
// member before it. The guarded parse answers exactly as the library's own parse
// for every document within the caps.
#include <gtest/gtest.h>

#include <string>

#include "base/json_guard.hpp"
#include "fuzz/entries.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"

namespace {

using tarvo::shell::Json;
using tarvo::base::MAX_JSON_MEMBERS;
using tarvo::base::MAX_JSON_VALUES;

// {"k0":0,"k1":1,…} of n distinct members.
std::string object_of(std::size_t n, const std::string& prefix = "k") {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += '"' + prefix + std::to_string(i) + "\":" + std::to_string(i);
  }
  return s + "}";
}

std::string array_of(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s + "]";
}

TEST(JsonCost, TheGuardedParseReadsAsTheLibraryDoes) {
  const std::string cases[] = {
      "0", "-1.5e3", "18446744073709551615", "\"文字\"", "null", "[]", "{}", "[1,[2,[3,{}]],\"x\"]",
      R"({"b":1,"a":{"c":[true,false,null]},"d":"x"})",
      R"({"b":1,"a":2,"b":3})",  // a repeated key: its first place, its last value
      // the same past the size where keys are looked up in an index
      object_of(40) + "",
      "{\"k3\":\"first\"," + object_of(40).substr(1, object_of(40).size() - 2) + ",\"k3\":\"last\",\"z\":[]}",
      object_of(MAX_JSON_MEMBERS),
      "[" + object_of(MAX_JSON_MEMBERS) + "," + object_of(MAX_JSON_MEMBERS, "j") + "]",
      " \t\n[ 1 , 2 ]\n",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const Json want = Json::parse(text);
    const Json got = tarvo::base::parse_json_guarded(text);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.dump(), want.dump());  // member order too
  }
}

TEST(JsonCost, OversizedObjectsAndDocumentsAreRefused) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {object_of(MAX_JSON_MEMBERS + 1), "JSON object with more than 4096 members"},
      {"{\"values\":" + object_of(MAX_JSON_MEMBERS + 1) + "}", "JSON object with more than 4096 members"},
      {"[[" + object_of(959000) + "]]", "JSON object with more than 4096 members"},
      {array_of(MAX_JSON_VALUES + 1), "JSON document with more than 1048576 values"},
      {"[" + std::string(100, '[') + std::string(100, ']') + "]", "JSON nested too deep: more than 64 levels"},
      {"{\"a\":1,}", "malformed JSON: [json.exception.parse_error.101]"},
      {"[1] x", "malformed JSON: [json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      tarvo::base::parse_json_guarded(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.reason)) << e.what();
    }
  }
  // One key repeated is one member however often it comes, and stays within the caps.
  std::string repeated = "{";
  for (int i = 0; i < 200000; ++i) repeated += i ? ",\"a\":" + std::to_string(i) : "\"a\":0";
  EXPECT_EQ(tarvo::base::parse_json_guarded(repeated + "}"), (Json{{"a", 199999}}));
}

// The doors that parse requests and files: the session's line, the served upload
// and a project file all refuse an object of too many members (a file as no project
// of ours, without the parser's words).
TEST(JsonCost, EveryDoorRefusesTooManyMembers) {
  tarvo::fuzz::isolate_process();
  const std::string values = object_of(120000);
  EXPECT_THROW(tarvo::cli::parse_request("{\"call\":\"compute\",\"args\":{\"raw\":" + values + "}}"), std::invalid_argument);
  tarvo::shell::Api api;
  const Json opened = api.open_upload("{\"values\":" + values + "}", "big.tarvomodel");
  EXPECT_EQ(opened["ok"], false);
  EXPECT_EQ(opened["error"], "不是本模型的项目文件 · Not a project file of this model");
}

}  // namespace
