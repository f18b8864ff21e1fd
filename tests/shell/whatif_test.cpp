// The what-if calls: goal seek, data tables, the user's sensitivities, scenarios
// and project comparison. Every answer is checked against plain runs of the same
// form through `compute`, never against figures retyped here.
#include <cmath>
#include <string>
#include <vector>

#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

class WhatIf : public Sandbox {
 protected:
  Json defaults() { return api.call("defaults", Json::object())["values"]; }
  Json preset(const std::string& name) { return api.call("preset", {{"name", name}})["values"]; }

  // A metric of a plain compute on `raw`, read from the kept result.
  double metric_of(const Json& raw, const std::string& metric) {
    const Json reply = api.call("compute", {{"raw", raw}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    return api.last()->result.metrics.get(metric);
  }
  static Json with(Json raw, const std::string& key, const std::string& text) {
    raw[key] = text;
    return raw;
  }

  Api api;
};

// A target reached by construction: the metric at the field's value moved by
// `factor`, so every case has an answer to find.
struct SolveCase {
  std::string target;
  std::string vary;
  double factor;
};

const SolveCase kSolveCases[] = {
    {"project_irr", "benchmark_tariff", 1.15},
    {"equity_irr", "benchmark_tariff", 0.9},
    {"project_npv", "benchmark_tariff", 1.2},
    {"equity_npv", "epc_price_station", 0.9},
    {"min_dscr", "debt_ratio", 0.9},
    {"avg_dscr", "debt_rate", 1.2},
    {"lcoe", "actual_gen_hours", 1.1},
    {"project_payback", "benchmark_tariff", 1.1},
};

TEST_F(WhatIf, SolveRoundTripsEveryTargetOnPvAndOffshoreWind) {
  for (const std::string project : {"基准", "海上风电"}) {
    const Json raw = project == "基准" ? defaults() : preset(project);
    for (const auto& c : kSolveCases) {
      SCOPED_TRACE(project + " " + c.target + " by " + c.vary);
      // The field's number in form units, moved, as the form would write it.
      const double base = std::stod(raw[c.vary].get<std::string>());
      const double goal = metric_of(with(raw, c.vary, std::to_string(base * c.factor)), c.target);
      ASSERT_TRUE(std::isfinite(goal));

      const Json r = api.call("solve", {{"raw", raw}, {"target", c.target}, {"value", goal}, {"vary", c.vary}});
      ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
      EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "vary", "number", "text", "achieved", "runs"}));
      EXPECT_EQ(r["vary"], c.vary);
      EXPECT_GT(r["runs"].get<int>(), 1);
      EXPECT_LE(std::abs(r["achieved"].get<double>() - goal), 1e-9 * std::abs(goal));
      // The exact re-check: the text in the field, a plain compute, the same metric.
      const double again = metric_of(with(raw, c.vary, r["text"].get<std::string>()), c.target);
      EXPECT_EQ(again, r["achieved"].get<double>());
      const double engine_value = api.last()->params.num(c.vary);
      EXPECT_EQ(engine_value, r["number"].get<double>());
    }
  }
}

TEST_F(WhatIf, SolveOfAZeroNpvHoldsAbsolutely) {
  const Json r = api.call("solve", {{"raw", defaults()}, {"target", "project_npv"}, {"value", 0}, {"vary", "benchmark_tariff"}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_LE(std::abs(metric_of(with(defaults(), "benchmark_tariff", r["text"]), "project_npv")), 1e-9);
}

TEST_F(WhatIf, SolveNeverChangesTheKeptResult) {
  ASSERT_TRUE(api.call("compute", {{"raw", defaults()}})["ok"].get<bool>());
  const auto kept = api.last();
  api.call("solve", {{"raw", defaults()}, {"target", "project_irr"}, {"value", 0.1}, {"vary", "benchmark_tariff"}});
  api.call("solve", {{"raw", defaults()}, {"target", "project_irr"}, {"value", 5}, {"vary", "benchmark_tariff"}});
  EXPECT_EQ(api.last(), kept);
}

TEST_F(WhatIf, SolveRefusesByNameOfTheArgument) {
  const Json raw = defaults();
  struct Bad {
    Json args;
    std::string field;
    std::string says;
  };
  const Bad cases[] = {
      {{{"target", "xirr"}, {"value", 0.1}, {"vary", "benchmark_tariff"}}, "target", "xirr"},
      {{{"target", "project_irr"}, {"vary", "benchmark_tariff"}}, "value", "目标值"},
      {{{"target", "project_irr"}, {"value", "ten"}, {"vary", "benchmark_tariff"}}, "value", "目标值"},
      {{{"target", "project_irr"}, {"value", 0.1}, {"vary", "no_such_key"}}, "vary", "no_such_key"},
      {{{"target", "project_irr"}, {"value", 0.1}, {"vary", "scenario"}}, "vary", "不是数值字段"},
      {{{"target", "project_irr"}, {"value", 0.1}, {"vary", "oper_period"}}, "vary", "整数"},
      {{{"target", "project_irr"}, {"value", 0.1}, {"vary", "benchmark_tariff"}, {"lo", "x"}}, "lo", "下限"},
      {{{"target", "project_irr"}, {"value", 0.1}, {"vary", "benchmark_tariff"}, {"lo", 2}, {"hi", 1}}, "hi", "上限"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["raw"] = raw;
    const Json r = api.call("solve", args);
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["field"], c.field);
    EXPECT_NE(r["error"].get<std::string>().find(c.says), std::string::npos) << r["error"];
  }
  // A bad form value is the form's failure, as `compute` names it.
  const Json r = api.call("solve", {{"raw", with(raw, "benchmark_tariff", "abc")}, {"target", "project_irr"},
                                    {"value", 0.1}, {"vary", "epc_price_station"}});
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_EQ(r["error"], api.call("compute", {{"raw", with(raw, "benchmark_tariff", "abc")}})["error"]);
}

TEST_F(WhatIf, SolveSaysWhatTheRangeReaches) {
  const Json raw = defaults();
  Json r = api.call("solve", {{"raw", raw}, {"target", "project_irr"}, {"value", 0.5}, {"vary", "benchmark_tariff"},
                              {"lo", 0.1}, {"hi", 0.6}});
  ASSERT_FALSE(r["ok"].get<bool>());
  EXPECT_EQ(r["field"], "value");
  const std::string error = r["error"];
  EXPECT_NE(error.find("0.100–0.600 元/kWh"), std::string::npos) << error;
  EXPECT_NE(error.find("只能达到"), std::string::npos) << error;
  EXPECT_NE(error.find("达不到 50.0 %"), std::string::npos) << error;
  // The top of the range, as a plain run gives it, is the top the message names.
  const double top = metric_of(with(raw, "benchmark_tariff", "0.6"), "project_irr");
  char expect[32];
  std::snprintf(expect, sizeof expect, "–%.1f %%", top * 100);
  EXPECT_NE(error.find(expect), std::string::npos) << error;

  r = api.call("solve", {{"raw", with(raw, "ui_lang", "English 英语 (en)")}, {"target", "project_irr"}, {"value", 0.5},
                         {"vary", "benchmark_tariff"}, {"lo", 0.1}, {"hi", 0.6}});
  EXPECT_NE(r["error"].get<std::string>().find("only reaches"), std::string::npos) << r["error"];
}

TEST_F(WhatIf, SolveOfAnUndefinedMetricFails) {
  // Without debt there is no debt service to cover: the DSCR is undefined at every tariff.
  const Json r = api.call("solve", {{"raw", with(defaults(), "debt_ratio", "0")}, {"target", "min_dscr"},
                                    {"value", 1.3}, {"vary", "benchmark_tariff"}});
  ASSERT_FALSE(r["ok"].get<bool>());
  EXPECT_NE(r["error"].get<std::string>().find("无定义"), std::string::npos) << r["error"];
}

}  // namespace
}  // namespace tarvo::test
