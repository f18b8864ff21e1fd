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

// Form values that are no map are refused, never run as the defaults.
TEST_F(InputRules, FormValuesThatAreNoMapAreRefused) {
  for (const Json& raw : {Json::array({1, 2}), Json("x"), Json(3)}) {
    for (const auto& [call, args] : calls_on(raw)) {
      if (call == "preset") continue;  // without a map of its own, the preset's values themselves
      SCOPED_TRACE(call + " " + raw.dump());
      const Json r = api.call(call, args);
      EXPECT_EQ(r.value("ok", true), false) << r.dump().substr(0, 200);
      EXPECT_EQ(r.value("field", Json()), "raw") << r.dump().substr(0, 200);
    }
  }
  EXPECT_EQ(api.call("compute", Json::object()).value("ok", false), true);
  EXPECT_EQ(api.call("compute", {{"raw", nullptr}}).value("ok", false), true);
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

// What the user must say is never filled in for them: an emptied figure is refused by
// its label in every call; only a field whose hint says what empty means may be empty.
TEST_F(InputRules, AnEmptiedRequiredFigureIsRefusedByLabel) {
  const Json base = defaults();
  for (const char* key : {"cap_ac_mw", "actual_gen_hours", "benchmark_tariff", "oper_period", "debt_rate"}) {
    Json raw = base;
    raw[key] = "";
    for (const auto& [call, args] : calls_on(raw)) {
      SCOPED_TRACE(call + " " + key);
      const Json r = api.call(call, args);
      EXPECT_EQ(r.value("ok", true), false) << r.dump().substr(0, 200);
      EXPECT_EQ(r.value("field", Json()), key);
    }
  }
  Json raw = base;
  raw["cap_ac_mw"] = "";
  EXPECT_EQ(api.call("compute", {{"raw", raw}})["error"], "ValueError: 「交流装机（AC）」不能为空");
  // The fields whose hint says what empty means: the guaranteed tariff, the rate table's rate.
  for (const char* key : {"storage_elec_price", "fx_rate"}) {
    raw = base;
    raw[key] = "";
    EXPECT_EQ(api.call("compute", {{"raw", raw}}).value("ok", false), true) << key;
  }
}

// 0 first-year hours is a plant that makes nothing, in every case and every step.
TEST_F(InputRules, ZeroHoursMeanZero) {
  Json raw = defaults();
  raw["actual_gen_hours"] = "0";
  const Json cases = api.call("yield_cases", {{"raw", raw}});
  ASSERT_EQ(cases.value("ok", false), true) << cases.dump();
  for (const auto& row : cases["rows"]) EXPECT_EQ(row["hours"], 0.0) << row.dump();
  ASSERT_EQ(api.call("compute", {{"raw", raw}}).value("ok", false), true);
  const double zero_irr = api.last()->result.metrics.get("project_irr");
  EXPECT_EQ(api.last()->result.p.num("op_hours_y1"), 0.0);
  // −100 % of the hours is the same plant as 0 hours, not the base.
  const Json sens = api.call("sensitivity", {{"raw", defaults()}, {"drivers", {"actual_gen_hours"}}, {"steps", {-100, 0}}});
  ASSERT_EQ(sens.value("ok", false), true) << sens.dump();
  const Json cells = sens["rows"][0]["cells"];
  EXPECT_NE(cells[0]["irr"], cells[1]["irr"]);
  EXPECT_EQ(cells[0]["irr"].get<double>(), zero_irr);
}

// A driver the form leaves out moves from the project's default, as every call runs it.
TEST_F(InputRules, SensitivityDriversMissingFromTheFormUseTheDefaults) {
  const Json bare = api.call("sensitivity", {{"drivers", {"benchmark_tariff"}}});
  const Json full = api.call("sensitivity", {{"raw", defaults()}, {"drivers", {"benchmark_tariff"}}});
  ASSERT_EQ(bare.value("ok", false), true) << bare.dump();
  ASSERT_EQ(bare["rows"].size(), 1u) << bare.dump();
  EXPECT_EQ(bare["rows"], full["rows"]);
}

// Goal-seek targets and data-table values read numbers as the form does.
TEST_F(InputRules, TargetsAndTableValuesFollowTheFormsNumberSyntax) {
  const Json raw = defaults();
  const struct {
    Json values;
    const char* error;
  } rows[] = {
      {{"0,3", "0,4"}, "ValueError: 「基准电价（PPA）」不是有效数字：0,3"},
      {{"0.3", "1,000"}, "ValueError: 「基准电价（PPA）」不是有效数字：1,000"},
      {{"0.3", "inf"}, "ValueError: 「基准电价（PPA）」不是有效数字：inf"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.values.dump());
    const Json r = api.call("data_table", {{"raw", raw}, {"metric", "equity_irr"},
                                           {"rows", {{"key", "benchmark_tariff"}, {"values", c.values}}},
                                           {"cols", {{"key", "debt_ratio"}, {"values", {"60"}}}}});
    EXPECT_EQ(r.value("ok", true), false);
    EXPECT_EQ(r.value("error", ""), c.error) << r.dump();
    EXPECT_EQ(r.value("field", ""), "rows");
  }
  for (const char* value : {"12,5", "1,000", "0x10", "12abc"}) {
    SCOPED_TRACE(value);
    const Json r = api.call("solve", {{"raw", raw}, {"target", "lcoe"}, {"value", value}, {"vary", "benchmark_tariff"}});
    EXPECT_EQ(r.value("ok", true), false) << r.dump();
    EXPECT_EQ(r.value("field", ""), "value");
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
