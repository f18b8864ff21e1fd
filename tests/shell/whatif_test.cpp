// The what-if calls: goal seek, data tables, the user's sensitivities, scenarios
// and project comparison. Every answer is checked against plain runs of the same
// form through `compute`, never against figures retyped here.
#include <cmath>
#include <string>
#include <vector>

#include "schema/format.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Runs the what-if calls on one Api per test and compares their figures with what an ordinary
// compute, or the built-in scenarios row, gives for the same form. A form is a Json object of
// texts: defaults and preset supply one, with returns a changed copy, and metric_of computes it
// and reads the metric from the result the Api keeps. Each successful compute replaces that kept
// result while the what-if calls must leave it alone, so a test that reads api.last() relies on
// which compute ran before it. Percent fields are typed as percent but reported by the sensitivity
// call as fractions.
class WhatIf : public Sandbox {
 protected:
  Json defaults() { return api.call("defaults", Json::object())["values"]; }
  Json preset(const std::string& name) { return api.call("preset", {{"name", name}})["values"]; }

  // A metric of a plain compute on `raw`, read from the kept result.
  double metric_of(const Json& raw, const std::string& metric) {
    const Json reply = api.call("compute", {{"raw", raw}});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns double. The next line therefore runs even after a failure, so pass
    // only forms that compute accepts.
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    // Taken from the kept result as a double, since the tests compare many of these figures for
    // exact equality.
    return api.last()->result.metrics.get(metric);
  }
  // The form is taken by value, so the caller's copy stays as it was and calls can be nested to
  // change two fields.
  static Json with(Json raw, const std::string& key, const std::string& text) {
    raw[key] = text;
    return raw;
  }

  // Built together with the fixture, before SetUp points the environment at this test's folders.
  // The storage test therefore needs the Api to look its folders up when called, not when
  // constructed.
  Api api;
};

// A target reached by construction: the metric at the field's value moved by
// `factor`, so every case has an answer to find.
struct SolveCase {
  std::string target;
  std::string vary;
  // Multiplies the number as the form shows it: 1.15 raises the field by 15 %, 0.9 lowers it by 10
  // %.
  double factor;
};

// Factors lie on both sides of 1, so the search has to move up from the form's value in some cases
// and down in others.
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
      EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "vary", "number", "text", "achieved", "runs", "ccy"}));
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

// A loan sized and sculpted on the cash flow settles in rounds inside every run the
// search makes; the answer is still the plain run's, on both technologies.
TEST_F(WhatIf, SolveOnALoanSculptedToTheTargetDscr) {
  const SolveCase cases[] = {
      {"equity_irr", "benchmark_tariff", 0.9},
      {"project_npv", "benchmark_tariff", 1.2},
      {"min_dscr", "debt_ratio", 0.8},  // capped: the cover the cash flow gives the smaller loan
  };
  for (const std::string project : {"基准", "海上风电"}) {
    Json raw = project == "基准" ? defaults() : preset(project);
    raw["repay_method"] = "按目标 DSCR 雕塑";
    // Under this sizing choice debt_ratio is only an upper limit. Moving it changes the loan only
    // where the limit is what binds, which is why the min_dscr case lowers it by a fifth.
    raw["debt_sizing"] = "按目标 DSCR（债务比例为上限）";
    for (const auto& c : cases) {
      SCOPED_TRACE(project + " " + c.target + " by " + c.vary);
      const double base = std::stod(raw[c.vary].get<std::string>());
      const double goal = metric_of(with(raw, c.vary, std::to_string(base * c.factor)), c.target);
      ASSERT_TRUE(std::isfinite(goal));
      const Json r = api.call("solve", {{"raw", raw}, {"target", c.target}, {"value", goal}, {"vary", c.vary}});
      ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
      EXPECT_LE(std::abs(r["achieved"].get<double>() - goal), 1e-9 * std::abs(goal));
      // The loan is settled anew in each run, so this also requires the settling to end on the
      // same bits whether the search or a plain compute started it.
      EXPECT_EQ(metric_of(with(raw, c.vary, r["text"].get<std::string>()), c.target), r["achieved"].get<double>());
    }
  }
}

// A loan sized and repaid from the cash flow settles inside each run; a goal seek
// around such runs is exact all the same.
TEST_F(WhatIf, SolveOnASculptedAndSizedLoan) {
  Json raw = with(with(defaults(), "repay_method", "按目标 DSCR 雕塑"), "debt_sizing", "按目标 DSCR（债务比例为上限）");
  // Unlike the test above, this one also varies target_dscr, the figure that both the size of the
  // loan and its repayment follow.
  for (const auto& [target, vary] : {std::pair{"equity_irr", "benchmark_tariff"}, std::pair{"project_npv", "epc_price_station"},
                                     std::pair{"min_dscr", "target_dscr"}}) {
    // target and vary are plain character pointers, so one operand has to become a std::string
    // before + can join them.
    SCOPED_TRACE(std::string(target) + " by " + vary);
    const double base = std::stod(raw[vary].get<std::string>());
    const double goal = metric_of(with(raw, vary, std::to_string(base * 1.1)), target);
    ASSERT_TRUE(std::isfinite(goal));
    const Json r = api.call("solve", {{"raw", raw}, {"target", target}, {"value", goal}, {"vary", vary}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(metric_of(with(raw, vary, r["text"].get<std::string>()), target), r["achieved"].get<double>());
    EXPECT_LE(std::abs(r["achieved"].get<double>() - goal), 1e-9 * std::abs(goal));
  }
}

TEST_F(WhatIf, SolveOfAZeroNpvHoldsAbsolutely) {
  // A goal of zero makes a relative tolerance zero as well, so the result is held to a fixed 1e-9
  // instead. The value is sent as an integer, which must be accepted like a decimal.
  const Json r = api.call("solve", {{"raw", defaults()}, {"target", "project_npv"}, {"value", 0}, {"vary", "benchmark_tariff"}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_LE(std::abs(metric_of(with(defaults(), "benchmark_tariff", r["text"]), "project_npv")), 1e-9);
}

TEST_F(WhatIf, SolveNeverChangesTheKeptResult) {
  ASSERT_TRUE(api.call("compute", {{"raw", defaults()}})["ok"].get<bool>());
  // Pointers are compared, so even an equal result computed anew would count as a change. The two
  // searches ask for an IRR of 10 % and of 500 %, and neither may touch what compute left.
  const auto kept = api.last();
  api.call("solve", {{"raw", defaults()}, {"target", "project_irr"}, {"value", 0.1}, {"vary", "benchmark_tariff"}});
  api.call("solve", {{"raw", defaults()}, {"target", "project_irr"}, {"value", 5}, {"vary", "benchmark_tariff"}});
  EXPECT_EQ(api.last(), kept);
}

TEST_F(WhatIf, SolveRefusesByNameOfTheArgument) {
  const Json raw = defaults();
  struct Bad {
    Json args;
    // The argument the reply must blame, so the page can mark the right input.
    std::string field;
    // A piece of the error text: the offending name or the label of the argument.
    std::string says;
  };
  // Each case spoils one thing. scenario is refused because it is not numeric, oper_period because
  // it takes whole numbers only, and a lower bound of 2 with an upper bound of 1 is blamed on hi.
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
  // The search varies epc_price_station, so it never overwrites the bad tariff, and the form has
  // to be refused as a whole.
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_EQ(r["error"], api.call("compute", {{"raw", with(raw, "benchmark_tariff", "abc")}})["error"]);
}

TEST_F(WhatIf, SolveSaysWhatTheRangeReaches) {
  const Json raw = defaults();
  // The value 0.5 asks for an IRR of 50 %, more than tariffs from 0.1 to 0.6 can give. The goal is
  // blamed, not the bounds, and the message must name both the range searched and what it reaches.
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
  // top is a fraction, so 0.123 is written as –12.3 %. The leading dash ties the figure to the
  // upper end of the range in the message.
  std::snprintf(expect, sizeof expect, "–%.1f %%", top * 100);
  EXPECT_NE(error.find(expect), std::string::npos) << error;

  // The language of the message follows ui_lang in the form that is sent, not a setting of the
  // Api.
  r = api.call("solve", {{"raw", with(raw, "ui_lang", "English 英语 (en)")}, {"target", "project_irr"}, {"value", 0.5},
                         {"vary", "benchmark_tariff"}, {"lo", 0.1}, {"hi", 0.6}});
  EXPECT_NE(r["error"].get<std::string>().find("only reaches"), std::string::npos) << r["error"];
}

// Targets next to a stretch where the metric is undefined or the model refuses the
// value: the search follows the defined side up to its edge and finds them.
TEST_F(WhatIf, SolveReachesTargetsBesideUndefinedAndRefusedStretches) {
  const struct {
    const char* what;
    Json raw;
    const char* target;
    double value;
    const char* vary;
    double near;  // the answer, to the digits a user would quote
  } cases[] = {
      {"no payback at low tariffs", {{"actual_gen_hours", "3406"}}, "project_payback", 9, "benchmark_tariff", 0.15584},
      {"the loan refused at high prices",
       {{"actual_gen_hours", "3350"}, {"debt_ratio", "44.3"}, {"debt_tenor", "20"}, {"repay_method", "按目标 DSCR 雕塑"}},
       "min_dscr", 1.3, "epc_price_station", 18.0917},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json r = api.call("solve", {{"raw", c.raw}, {"target", c.target}, {"value", c.value}, {"vary", c.vary}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_NEAR(r["number"].get<double>(), c.near, 5e-5 * c.near);
    EXPECT_LE(std::abs(r["achieved"].get<double>() - c.value), 1e-9 * c.value);
    EXPECT_EQ(metric_of(with(c.raw, c.vary, r["text"].get<std::string>()), c.target), r["achieved"].get<double>());
  }
}

// Refused only when no defined stretch reaches the target, quoting what the metric
// really spans: up to the edge of the stretch where it is defined.
TEST_F(WhatIf, SolveBesideAnUndefinedStretchQuotesTheSpanItReaches) {
  const Json raw = {{"actual_gen_hours", "3406"}};
  const Json r = api.call("solve", {{"raw", raw}, {"target", "project_payback"}, {"value", 30}, {"vary", "benchmark_tariff"}});
  ASSERT_FALSE(r["ok"].get<bool>());
  const std::string text = r["error"];
  // Payback grows without bound toward the tariff where it stops: far beyond the 7.1 years
  // of the scan's own points, yet never 30 within the operating years.
  EXPECT_NE(text.find("只能达到 1.0 年–"), std::string::npos) << text;
  EXPECT_EQ(text.find("1.0 年–7.1 年"), std::string::npos) << text;
}

TEST_F(WhatIf, SolveOfAnUndefinedMetricFails) {
  // Without debt there is no debt service to cover: the DSCR is undefined at every tariff.
  const Json r = api.call("solve", {{"raw", with(defaults(), "debt_ratio", "0")}, {"target", "min_dscr"},
                                    {"value", 1.3}, {"vary", "benchmark_tariff"}});
  ASSERT_FALSE(r["ok"].get<bool>());
  // The message must say that the metric is undefined; saying the range falls short would send the
  // user looking for a better tariff.
  EXPECT_NE(r["error"].get<std::string>().find("无定义"), std::string::npos) << r["error"];
}


// Every loop runs the plain run `compute` would make. The loops reuse one market
// injection and hand the engine only what differs from its defaults, so every
// form field is moved here once, through a one-cell data table, and compared.
TEST_F(WhatIf, EveryFieldMovedInATableIsThePlainRun) {
  const Json raw = defaults();
  // The fields come from the schema, so a newly added one is tested without a change here.
  const Json schema = api.call("schema", Json::object());
  int checked = 0;
  for (const auto& g : schema["groups"])
    for (const auto& f : g["fields"]) {
      const std::string key = f["key"], kind = f["kind"];
      // A table needs two different keys, as the same key on both axes is refused. The second axis
      // holds its field's present text and so changes nothing.
      const std::string other = key == "benchmark_tariff" ? "epc_price_station" : "benchmark_tariff";
      std::string text;
      if (kind == "choice") {
        const Json& labels = schema["choices"][key];
        // With fewer than two labels there is nothing to move to.
        if (labels.size() < 2) continue;
        // Takes the second label if the form holds the first, and the first otherwise.
        text = labels[labels[0] == raw.value(key, "") ? 1 : 0];
      } else if (kind == "pct" || kind == "float" || kind == "int") {
        // A field that is absent or empty counts as 0.
        const double v = raw.contains(key) && !raw[key].get<std::string>().empty() ? std::stod(raw[key].get<std::string>()) : 0.0;
        // Whole numbers go up by one, so 25 is typed as 26.000000. Others drop by 5 %, 70 becoming
        // 66.5, and a zero, which scaling would leave in place, becomes 0.5.
        text = std::to_string(kind == "int" ? std::floor(v) + 1 : (v == 0 ? 0.5 : v * 0.95));
      } else {
        continue;
      }
      SCOPED_TRACE(key + " = " + text);
      const Json r = api.call("data_table", {{"raw", raw}, {"metric", "equity_irr"},
                                             {"rows", {{"key", key}, {"values", {text}}}},
                                             {"cols", {{"key", other}, {"values", {raw[other]}}}}});
      // Runs after the table and is the source of api.last() below. It is also made when the table
      // failed, because the two must agree on refusals.
      const Json plain = api.call("compute", {{"raw", with(raw, key, text)}});
      if (!plain["ok"].get<bool>()) {
        // A value the form refuses is refused the same way by the table.
        EXPECT_FALSE(r["ok"].get<bool>()) << r.dump();
        continue;
      }
      ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
      const double want = api.last()->result.metrics.get("equity_irr");
      // JSON has no NaN, so an undefined metric arrives as null. The split is needed because NaN
      // never equals itself.
      if (std::isnan(want)) EXPECT_TRUE(r["cells"][0][0].is_null());
      else EXPECT_EQ(r["cells"][0][0].get<double>(), want);
      ++checked;
    }
  // Skipped and refused fields are not counted, so this keeps the test from passing with little
  // compared.
  EXPECT_GT(checked, 100);
}

TEST_F(WhatIf, DataTableCellsArePlainRuns) {
  const Json raw = preset("海上风电");
  const Json r = api.call("data_table", {{"raw", raw}, {"metric", "project_irr"},
                                         {"rows", {{"key", "benchmark_tariff"}, {"values", {"0.3", "0.45", "0.6"}}}},
                                         {"cols", {{"key", "debt_ratio"}, {"values", {"50", "80"}}}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "metric", "rows", "cols", "cells", "ccy"}));
  EXPECT_EQ(r["rows"]["values"], (Json{"0.3", "0.45", "0.6"}));
  ASSERT_EQ(r["cells"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(r["cells"][i].size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
      Json form = with(with(raw, "benchmark_tariff", r["rows"]["values"][i]), "debt_ratio", r["cols"]["values"][j]);
      EXPECT_EQ(r["cells"][i][j].get<double>(), metric_of(form, "project_irr")) << i << "," << j;
    }
  }
  // An undefined metric is a null cell, not a failure: no debt, no DSCR.
  const Json dscr = api.call("data_table", {{"raw", raw}, {"metric", "min_dscr"},
                                            {"rows", {{"key", "debt_ratio"}, {"values", {"0", "60"}}}},
                                            {"cols", {{"key", "benchmark_tariff"}, {"values", {"0.4"}}}}});
  ASSERT_TRUE(dscr["ok"].get<bool>()) << dscr.dump();
  EXPECT_TRUE(dscr["cells"][0][0].is_null());
  EXPECT_TRUE(dscr["cells"][1][0].is_number());
}

TEST_F(WhatIf, DataTableRefusesByArgument) {
  const Json raw = defaults();
  // A valid axis shared by the cases, so that each has a single fault to report.
  const Json ok_axis = {{"key", "benchmark_tariff"}, {"values", {"0.3"}}};
  Json sixteen = Json::array();
  // Plain numbers from 2.0 to 3.5, so the length of the list is the reason for the refusal.
  for (int i = 0; i < 16; ++i) sixteen.push_back(std::to_string(2 + 0.1 * i));
  struct Bad {
    Json args;
    std::string field;
  };
  // A debt ratio of 110 reads as a number but lies outside what the field accepts, so it is blamed
  // on its axis, rows. One key on both axes is blamed on the second, cols.
  const Bad cases[] = {
      {{{"metric", "irr"}, {"rows", ok_axis}, {"cols", {{"key", "epc_price_station"}, {"values", {"3"}}}}}, "metric"},
      {{{"metric", "lcoe"}, {"cols", {{"key", "epc_price_station"}, {"values", {"3"}}}}}, "rows"},
      {{{"metric", "lcoe"}, {"rows", ok_axis}, {"cols", {{"key", "nope"}, {"values", {"3"}}}}}, "cols"},
      {{{"metric", "lcoe"}, {"rows", ok_axis}, {"cols", {{"key", "epc_price_station"}, {"values", Json::array()}}}}, "cols"},
      {{{"metric", "lcoe"}, {"rows", ok_axis}, {"cols", {{"key", "epc_price_station"}, {"values", sixteen}}}}, "cols"},
      {{{"metric", "lcoe"}, {"rows", ok_axis}, {"cols", {{"key", "epc_price_station"}, {"values", {"abc"}}}}}, "cols"},
      {{{"metric", "lcoe"}, {"rows", {{"key", "debt_ratio"}, {"values", {"110"}}}}, {"cols", ok_axis}}, "rows"},
      {{{"metric", "lcoe"}, {"rows", ok_axis}, {"cols", ok_axis}}, "cols"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["raw"] = raw;
    SCOPED_TRACE(args.dump());
    const Json r = api.call("data_table", args);
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["field"], c.field);
    EXPECT_FALSE(r["error"].get<std::string>().empty());
  }
  // No compute ran in this test, so a kept result here could only have come from a table.
  EXPECT_EQ(api.last(), nullptr);
}

TEST_F(WhatIf, ScenarioRunsApplyAbsoluteAndRelativeChanges) {
  const Json raw = defaults();
  const double tariff = std::stod(raw["benchmark_tariff"].get<std::string>());
  const double debt = std::stod(raw["debt_ratio"].get<std::string>());
  // A change ending in % is relative, any other is the new value as typed. The cases also cover
  // the typographic minus and a blank before the percent sign.
  const Json r = api.call("scenario_runs",
                          {{"raw", raw},
                           {"scenarios",
                            {{{"name", "电价 +5%"}, {"changes", {{"benchmark_tariff", "+5%"}}}},
                             {{"name", "电价 −10%，债务 60"}, {"changes", {{"benchmark_tariff", "−10%"}, {"debt_ratio", "60"}}}},
                             {{"name", "债务比例 -10%"}, {"changes", {{"debt_ratio", "-10 %"}}}},
                             {{"name", "不变"}, {"changes", Json::object()}}}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  ASSERT_EQ(r["rows"].size(), 4u);
  const Json base_rows = api.call("scenarios", {{"raw", raw}})["rows"];
  // The rows have the members of the built-in comparison in the same order, so both can be shown
  // the same way.
  EXPECT_EQ(keys_of(r["rows"][0]), keys_of(base_rows[0]));
  // Each row is the built-in comparison's row of the form with the change typed in.
  auto row_of = [&](const Json& form) {
    Json rows = api.call("scenarios", {{"raw", form}})["rows"];
    // The first row of the built-in comparison is the form as given, before any of its own
    // changes.
    Json row = rows[0];
    row.erase("name");
    row.erase("name_en");
    return row;
  };
  auto without_names = [](Json row) {
    // Names are dropped on both sides, as a row carries the user's scenario name and the built-in
    // row its own.
    row.erase("name");
    row.erase("name_en");
    return row;
  };
  // Seventeen significant digits bring a double back unchanged from text, so the typed form holds
  // exactly tariff * 1.05 and the rows can be compared for equality.
  EXPECT_EQ(without_names(r["rows"][0]), row_of(with(raw, "benchmark_tariff", schema::general(tariff * 1.05, 17))));
  EXPECT_EQ(without_names(r["rows"][1]),
            row_of(with(with(raw, "benchmark_tariff", schema::general(tariff * 0.9, 17)), "debt_ratio", "60")));
  // A share moves by a share of itself, not by points: 70 % less 10 % is 63 %.
  EXPECT_EQ(without_names(r["rows"][2]), row_of(with(raw, "debt_ratio", schema::general(debt * 0.9, 17))));
  // An empty set of changes is allowed and gives the row of the unchanged form.
  EXPECT_EQ(without_names(r["rows"][3]), without_names(base_rows[0]));
  EXPECT_EQ(r["rows"][1]["name"], "电价 −10%，债务 60");
}

TEST_F(WhatIf, ScenarioRunsRefuseByName) {
  const Json raw = defaults();
  // The last case is well formed, but 50 % on top of a debt ratio of 70 makes 105, which the form
  // refuses. The error must then carry the scenario's name, or the user could not tell which one
  // failed.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "情景"},
      {Json{{{"changes", {{"benchmark_tariff", "+5%"}}}}}, "名称"},
      {Json{{{"name", "a"}}, {{"name", "a"}}}, "重复"},
      {Json{{{"name", "a"}, {"changes", {{"nope", "1"}}}}}, "nope"},
      {Json{{{"name", "a"}, {"changes", {{"scenario", "+5%"}}}}}, "不是数值字段"},
      {Json{{{"name", "a"}, {"changes", {{"benchmark_tariff", "x%"}}}}}, "x%"},
      {Json{{{"name", "a"}, {"changes", {{"benchmark_tariff", "abc"}}}}}, "abc"},
      {Json{{{"name", "高债务"}, {"changes", {{"debt_ratio", "+50%"}}}}}, "高债务: "},
  };
  for (const auto& [list, says] : cases) {
    SCOPED_TRACE(list.dump());
    const Json r = api.call("scenario_runs", {{"raw", raw}, {"scenarios", list}});
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_NE(r["error"].get<std::string>().find(says), std::string::npos) << r["error"];
  }
}

TEST_F(WhatIf, CompareRowsAndTheInputsThatDiffer) {
  const Json pv = defaults();
  const Json wind = preset("海上风电");
  const Json r = api.call("compare", {{"items", {{{"name", "光伏"}, {"raw", pv}}, {{"name", "海上风电"}, {"raw", wind}}}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  ASSERT_EQ(r["rows"].size(), 2u);
  const Json pv_row = api.call("scenarios", {{"raw", pv}})["rows"][0];
  // Only the figures are compared, since the row's name is the one given in the call.
  for (const char* m : {"pirr", "eirr", "npv", "enpv", "lcoe", "dscr", "payback"}) EXPECT_EQ(r["rows"][0][m], pv_row[m]) << m;
  EXPECT_EQ(r["rows"][1]["name"], "海上风电");
  // Exactly the fields whose texts differ, each with both texts.
  std::size_t differing = 0;
  for (const auto& [key, text] : pv.items())
    if (wind.value(key, "") != text) ++differing;
  // The second pass adds fields that only the wind form has; those in both were counted above. An
  // empty text equals a missing field and is no difference.
  for (const auto& [key, text] : wind.items())
    if (!pv.contains(key) && text != "") ++differing;
  EXPECT_EQ(r["differs"].size(), differing);
  for (const auto& d : r["differs"]) {
    // The values follow the order of the items: index 0 is the solar project, index 1 the wind
    // project. A field missing from one form shows as an empty text.
    EXPECT_EQ(d["values"][0], pv.value(d["key"].get<std::string>(), "")) << d.dump();
    EXPECT_EQ(d["values"][1], wind.value(d["key"].get<std::string>(), "")) << d.dump();
  }

  Json nine = Json::array();
  for (int i = 0; i < 9; ++i) nine.push_back({{"name", std::string("p").append(std::to_string(i))}, {"raw", pv}});
  // Too many projects and none at all are both blamed on the list itself.
  EXPECT_EQ(api.call("compare", {{"items", nine}})["field"], "items");
  EXPECT_EQ(api.call("compare", {{"items", Json::array()}})["field"], "items");
  const Json bad = api.call("compare", {{"items", {{{"name", "坏"}, {"raw", with(pv, "debt_ratio", "abc")}}}}});
  // A bad form value is blamed on its own field rather than on items, so the project has to be
  // named in the message instead.
  EXPECT_EQ(bad["field"], "debt_ratio");
  // rfind with position 0 tests whether the text starts with the project's name.
  EXPECT_EQ(bad["error"].get<std::string>().rfind("坏: ", 0), 0u) << bad["error"];
  EXPECT_EQ(api.last(), nullptr);
}


TEST_F(WhatIf, SensitivityOfTheUsersOwnDriversAndSteps) {
  const Json raw = defaults();
  const Json plain = api.call("sensitivity", {{"raw", raw}});
  ASSERT_TRUE(plain["ok"].get<bool>());
  // Without drivers or steps the reply is the built-in one, member for member.
  EXPECT_EQ(keys_of(plain), (std::vector<std::string>{"ok", "levels", "rows", "ccy"}));
  EXPECT_EQ(keys_of(plain["rows"][0]), (std::vector<std::string>{"label", "label_en", "base", "cells"}));
  EXPECT_EQ(api.call("sensitivity", {{"raw", raw}, {"drivers", nullptr}, {"steps", nullptr}}), plain);

  const Json r = api.call("sensitivity", {{"raw", raw}, {"drivers", {"benchmark_tariff", "debt_ratio", "om_cost_pct"}},
                                          {"steps", {-20, "-5", 0, 2.5, 20}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["levels"], (Json{"−20%", "−5%", "基准 Base", "+2.5%", "+20%"}));
  EXPECT_EQ(r["steps"], (Json{-20.0, -5.0, 0.0, 2.5, 20.0}));
  ASSERT_EQ(r["rows"].size(), 3u);
  EXPECT_EQ(r["rows"][0]["label"], plain["rows"][0]["label"]);  // a built-in driver keeps its label
  EXPECT_EQ(r["rows"][2]["key"], "om_cost_pct");
  for (const auto& row : r["rows"]) {
    ASSERT_EQ(row["cells"].size(), 5u);
    const std::string key = row["key"];
    const double base = row["base"];
    const bool pct = key != "benchmark_tariff";
    const double steps[] = {-20, -5, 0, 2.5, 20};
    for (std::size_t i = 0; i < 5; ++i) {
      const double v = base * (1 + steps[i] / 100) * (pct ? 100 : 1);
      const double want = metric_of(with(raw, key, schema::general(v, 17)), "project_irr");
      EXPECT_NEAR(row["cells"][i]["irr"].get<double>(), want, 1e-12) << key << " " << steps[i];
    }
  }
  // Only the drivers given, with the built-in steps; the built-in drivers with only the steps.
  EXPECT_EQ(api.call("sensitivity", {{"raw", raw}, {"drivers", {"debt_rate"}}})["levels"], plain["levels"]);
  EXPECT_EQ(api.call("sensitivity", {{"raw", raw}, {"steps", {-5, 5}}})["rows"].size(), plain["rows"].size());

  const std::pair<Json, std::string> bad[] = {
      {{{"drivers", "benchmark_tariff"}}, "drivers"}, {{{"drivers", {"nope"}}}, "drivers"},
      {{{"drivers", {"oper_period"}}}, "drivers"},    {{{"drivers", {"debt_rate", "debt_rate"}}}, "drivers"},
      {{{"drivers", {"scenario"}}}, "drivers"},       {{{"steps", Json::array()}}, "steps"},
      {{{"steps", {"ten"}}}, "steps"},                {{{"steps", {-150}}}, "steps"},
      {{{"steps", {5, 5}}}, "steps"},
  };
  for (const auto& [args, field] : bad) {
    Json a = args;
    a["raw"] = raw;
    const Json reply = api.call("sensitivity", a);
    EXPECT_FALSE(reply["ok"].get<bool>()) << a.dump();
    EXPECT_EQ(reply["field"], field) << a.dump();
  }
}


// The user's own scenarios live in project files, profiles and the last session;
// a file written before they existed opens exactly as it did.
TEST_F(WhatIf, OwnScenariosAreStoredWithTheValues) {
  const Json values = {{"benchmark_tariff", "0.38"}};
  const Json scenarios = {{{"name", "高电价"}, {"changes", {{"benchmark_tariff", "+5%"}}}},
                          {{"name", "低负债"}, {"changes", {{"debt_ratio", "50"}}}}};
  // Takes the place of the file dialogs: answer is the path the next dialog returns, so it has to
  // be set before each call that opens one.
  ScriptedWindow window;
  api.set_window(&window);

  // Profiles.
  ASSERT_TRUE(api.call("save_profile", {{"name", "带情景"}, {"values", values}, {"scenarios", scenarios}})["ok"].get<bool>());
  Json loaded = api.call("load_profile", {{"pid", "带情景"}});
  EXPECT_EQ(keys_of(loaded), (std::vector<std::string>{"ok", "name", "values", "scenarios"}));
  EXPECT_EQ(loaded["scenarios"], scenarios);
  // Without scenarios the member is left out of the file and the reply, not stored as an empty
  // list, so the profile keeps the shape it had before scenarios existed.
  ASSERT_TRUE(api.call("save_profile", {{"name", "旧式"}, {"values", values}})["ok"].get<bool>());
  EXPECT_EQ(keys_of(api.call("load_profile", {{"pid", "旧式"}})), (std::vector<std::string>{"ok", "name", "values"}));
  EXPECT_EQ(keys_of(Json::parse(read_text(profiles() / "旧式.json"))),
            (std::vector<std::string>{"name", "savedAt", "version", "values"}));

  // The last session.
  ASSERT_TRUE(api.call("autosave", {{"values", values}, {"scenarios", scenarios}})["ok"].get<bool>());
  EXPECT_EQ(api.call("last_session", Json::object())["scenarios"], scenarios);

  // Project files, and a file of the old form opening unchanged.
  const fs::path file = root / "plan.tarvomodel";
  window.answer = file.string();
  ASSERT_TRUE(api.call("save_to_file", {{"values", values}, {"scenarios", scenarios}})["ok"].get<bool>());
  EXPECT_EQ(keys_of(Json::parse(read_text(file))), (std::vector<std::string>{"app", "version", "savedAt", "values", "scenarios"}));
  // answer still holds the path just saved, so this reads the same file back.
  EXPECT_EQ(api.call("open_file", Json::object())["scenarios"], scenarios);
  const fs::path old_file = root / "old.tarvomodel";
  write_text(old_file, R"({"app": "Tarvo", "version": "3.7.7", "savedAt": "2025-03-01 14:05:09", "values": {"benchmark_tariff": "0.38"}})");
  window.answer = old_file.string();
  const Json old = api.call("open_file", Json::object());
  EXPECT_EQ(keys_of(old), (std::vector<std::string>{"ok", "path", "name", "values", "savedAt"}));
  // save_current is given no path and writes to the file opened last, here the old one, so
  // open_file must come first. Saving without scenarios must not add the member.
  ASSERT_TRUE(api.call("save_current", {{"values", values}})["ok"].get<bool>());
  EXPECT_FALSE(Json::parse(read_text(old_file)).contains("scenarios"));

  // A list the page could not have built is refused by name, and nothing is written.
  for (const Json& bad : {Json("x"), Json{{{"changes", Json::object()}}}, Json{{{"name", "a"}, {"changes", {{"k", 1}}}}}}) {
    // The three lists are a plain text, an entry without a name, and a change whose value is a
    // number where the form would send text.
    const Json r = api.call("save_profile", {{"name", "坏"}, {"values", values}, {"scenarios", bad}});
    EXPECT_FALSE(r["ok"].get<bool>()) << bad.dump();
    EXPECT_EQ(r["field"], "scenarios");
  }
  // The list has to be checked before anything is written, or a refused profile would leave a file
  // behind.
  EXPECT_FALSE(fs::exists(profiles() / "坏.json"));
}

}  // namespace
}  // namespace tarvo::test
