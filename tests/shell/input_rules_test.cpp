// The input rules as every call that takes form values applies them: a value that
// would give a confident wrong answer is refused by its field before any run, the
// same way in every call, and every good form still runs.
#include <string>
#include <vector>

#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

class InputRules : public Sandbox {
 protected:
  Json defaults() { return api.call("defaults", Json::object())["values"]; }

  // The arguments of each call that runs the model on the form values `raw`.
  static std::vector<std::pair<std::string, Json>> calls_on(const Json& raw) {
    return {
        {"compute", {{"raw", raw}}},
        {"scenarios", {{"raw", raw}}},
        {"sensitivity", {{"raw", raw}}},
        {"term_sensitivity", {{"raw", raw}}},
        {"yield_cases", {{"raw", raw}}},
        {"risk", {{"raw", raw}, {"runs", 50}, {"seed", 1}}},
        {"solve", {{"raw", raw}, {"target", "project_irr"}, {"value", 0.08}, {"vary", "benchmark_tariff"}}},
        {"data_table",
         {{"raw", raw}, {"metric", "equity_irr"}, {"rows", {{"key", "benchmark_tariff"}, {"values", {"0.4"}}}},
          {"cols", {{"key", "debt_ratio"}, {"values", {"60"}}}}}},
        {"scenario_runs", {{"raw", raw}, {"scenarios", {{{"name", "A"}, {"changes", {{"debt_ratio", "60"}}}}}}}},
        {"compare", {{"items", {{{"name", "A"}, {"raw", raw}}}}}},
        {"preset", {{"name", "保守"}, {"raw", raw}}},
    };
  }

  Api api;
};

TEST_F(InputRules, NonsenseAndUnknownValuesAreRefusedByFieldInEveryCall) {
  const struct {
    const char* key;
    Json value;
  } cases[] = {
      // Figures outside a sane range.
      {"epc_price_station", "1e308"},
      {"benchmark_tariff", "1e20"},
      {"debt_rate", "-10"},
      {"debt_rate", "500"},
      {"dsra_months", "-6"},
      {"cap_ac_mw", "1000000"},
      {"cpi", "60"},
      // A loan outliving the plant.
      {"debt_tenor", "26"},
      // A key no field has, a code outside its list, a fraction of a whole number.
      {"debt_ration", "70"},
      {"repay_method", 7},
      {"repay_method", "7"},
      {"oper_period", "25.5"},
      {"construct_period", 1.5},
  };
  const Json base = defaults();
  for (const auto& c : cases) {
    Json raw = base;
    raw[c.key] = c.value;
    for (const auto& [call, args] : calls_on(raw)) {
      SCOPED_TRACE(call + " " + c.key + " = " + c.value.dump());
      const Json r = api.call(call, args);
      EXPECT_EQ(r.value("ok", true), false) << r.dump();
      EXPECT_EQ(r.value("field", Json()), c.key) << r.dump();
    }
  }
}

TEST_F(InputRules, EveryGoodFormStillRuns) {
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"debt_tenor", "25"}, {"debt_rate", "-5"},  {"debt_rate", "50"},        {"dsra_months", "24"},
      {"cpi", "-10"},       {"oper_period", "25.0"}, {"cap_ac_mw", "100000"}, {"epc_price_station", "1000"},
  };
  const Json base = defaults();
  for (const auto& c : cases) {
    Json raw = base;
    raw[c.key] = c.text;
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    const Json r = api.call("compute", {{"raw", raw}});
    EXPECT_EQ(r.value("ok", false), true) << r.dump().substr(0, 300);
  }
}

// A tenor the operating period allows is fine; the term table leaves out the tenors
// a shorter operation cannot hold instead of refusing the whole table.
TEST_F(InputRules, TheTermTableStopsAtTheOperatingPeriod) {
  Json raw = defaults();
  raw["oper_period"] = "12";
  const Json r = api.call("term_sensitivity", {{"raw", raw}});
  ASSERT_EQ(r.value("ok", false), true) << r.dump();
  std::vector<int> terms;
  for (const auto& row : r["rows"]) terms.push_back(row["term"].get<int>());
  EXPECT_EQ(terms, (std::vector<int>{5, 8, 10, 12}));
}

// The session host answers each refused line by field and goes on with the next.
TEST_F(InputRules, TheSessionRefusesByFieldLineByLine) {
  const struct {
    Json raw;
    const char* field;
  } cases[] = {
      {{{"epc_price_station", "1e308"}}, "epc_price_station"},
      {{{"dsra_months", "-6"}}, "dsra_months"},
      {{{"debt_tenor", "30"}}, "debt_tenor"},
      {{{"debt_ration", "70"}}, "debt_ration"},
      {{{"repay_method", 7}}, "repay_method"},
      {{{"oper_period", "25.5"}}, "oper_period"},
      {{{"debt_tenor", "30"}, {"oper_period", "30"}}, nullptr},
  };
  std::string input;
  for (const auto& c : cases) input += Json{{"call", "sensitivity"}, {"args", {{"raw", c.raw}}}}.dump() + "\n";
  const CliRun run = run_cli({"session"}, input, root);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream out(run.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.dump());
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const Json r = Json::parse(line);
    EXPECT_EQ(r.value("ok", false), c.field == nullptr) << line.substr(0, 200);
    if (c.field) EXPECT_EQ(r.value("field", Json()), c.field) << line;
  }
}

}  // namespace
}  // namespace tarvo::test
