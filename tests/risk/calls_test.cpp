// The yield_cases and risk calls through the Api, on the default project.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "export/xlsx_reader.hpp"
#include "tests/shell/support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Drives the simulation and yield calls the way the form does: fetch the default values, change
// some of them as text, send them as "raw", then check the JSON that comes back. Results are
// cross-checked against other calls, such as sensitivity and scenarios, instead of being computed
// a second time here. One Api lives as long as a test, so what compute or risk leaves in it is
// visible to the calls that follow, and the last two tests depend on that.
class RiskCalls : public Sandbox {
 protected:
  Json form() { return api.call("defaults", Json::object())["values"]; }
  // Fills in the default form only when the caller gave no "raw", so a test can pass its own
  // edited form. The arguments come by value; the caller's copy stays as it was.
  Json risk(Json args) {
    if (!args.contains("raw")) args["raw"] = form();
    return api.call("risk", args);
  }
  Api api;
};

// Keys shared by the "stats", "hist" and "base" members of a reply. The workbook test counts on
// there being six of them.
const char* const METRICS[] = {"project_irr", "equity_irr", "project_npv", "equity_npv", "min_dscr", "lcoe"};

// Whole replies are compared, not just the averages, so a draw that depended on which thread made
// it would show up here.
TEST_F(RiskCalls, SameSeedSameReplyWhateverTheThreadCount) {
  const Json one = risk({{"runs", 3000}, {"seed", 11}, {"threads", 1}});
  ASSERT_TRUE(one["ok"].get<bool>()) << one.dump();
  // hardware_concurrency() may return 0 when the count is unknown, and one core would only repeat
  // the first run; the floor of 2 keeps this a threaded case.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_EQ(risk({{"runs", 3000}, {"seed", 11}}), one);
  EXPECT_EQ(risk({{"runs", 3000}, {"seed", 11}, {"threads", cores}}), one);
  EXPECT_EQ(risk({{"runs", 3000}, {"seed", 11}, {"threads", 3}}), one);
  // Only "stats" is compared, because the reply repeats the seed and two whole replies would
  // differ by that alone.
  EXPECT_NE(risk({{"runs", 3000}, {"seed", 12}})["stats"], one["stats"]);
}

TEST_F(RiskCalls, ReplyMembersAndOrderedPercentiles) {
  const Json r = risk(Json::object());
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "runs", "seed", "failed", "cannot_carry", "stats", "prob",
                                                   "hist", "hurdle", "lockup", "default_dscr", "base", "drivers",
                                                   "sigma_source", "ccy"}));
  EXPECT_EQ(r["sigma_source"], "input");
  EXPECT_EQ(r["runs"], 5000);
  EXPECT_EQ(r["seed"], 1);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(r["cannot_carry"], 0);
  // The default drivers: hours with the one-year spread of the yield, EPC 5 %, and 10 %
  // on the O&M cost the default basis reads (a share of the investment).
  ASSERT_EQ(r["drivers"].size(), 3u);
  EXPECT_EQ(r["drivers"][0]["key"], "actual_gen_hours");
  EXPECT_NEAR(r["drivers"][0]["sd"].get<double>(), std::sqrt(4.0 * 4.0 + 5.0 * 5.0), 1e-12);
  EXPECT_EQ(r["drivers"][1]["key"], "epc_price_station");
  EXPECT_EQ(r["drivers"][2]["key"], "om_cost_pct");
  EXPECT_EQ(r["drivers"][2]["sd"], 10.0);
  for (const char* m : METRICS) {
    const Json& s = r["stats"][m];
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"mean", "sd", "p10", "p50", "p90", "min", "max", "n"})) << m;
    EXPECT_EQ(s["n"], 5000) << m;
    EXPECT_LE(s["min"].get<double>(), s["p10"].get<double>()) << m;
    EXPECT_LT(s["p10"].get<double>(), s["p50"].get<double>()) << m;
    EXPECT_LT(s["p50"].get<double>(), s["p90"].get<double>()) << m;
    EXPECT_LE(s["p90"].get<double>(), s["max"].get<double>()) << m;
    EXPECT_GT(s["sd"].get<double>(), 0.0) << m;
    const Json& h = r["hist"][m];
    ASSERT_EQ(h["edges"].size(), 41u) << m;
    ASSERT_EQ(h["counts"].size(), 40u) << m;
    EXPECT_EQ(h["edges"].front(), s["min"]) << m;
    EXPECT_EQ(h["edges"].back(), s["max"]) << m;
    long total = 0;
    for (const auto& c : h["counts"]) total += c.get<long>();
    EXPECT_EQ(total, 5000) << m;
  }
  // The lender's lock-up level of the form (1.10 by default) gives its own probability.
  EXPECT_EQ(keys_of(r["prob"]), (std::vector<std::string>{"min_dscr_below_1", "min_dscr_below_lockup",
                                                          "min_dscr_below_default", "equity_irr_below_hurdle",
                                                          "project_npv_below_0"}));
  EXPECT_EQ(r["lockup"], 1.1);
  EXPECT_GE(r["prob"]["min_dscr_below_lockup"].get<double>(), r["prob"]["min_dscr_below_1"].get<double>());
  // The default DSCR level of the form is 1.0.
  EXPECT_EQ(r["default_dscr"], 1.0);
  EXPECT_EQ(r["prob"]["min_dscr_below_default"], r["prob"]["min_dscr_below_1"]);
  for (const auto& [k, p] : r["prob"].items()) {
    EXPECT_GE(p.get<double>(), 0.0) << k;
    EXPECT_LE(p.get<double>(), 1.0) << k;
  }
  // The hurdle defaults to the run's WACC, which the project IRR beats on most runs.
  EXPECT_NEAR(r["hurdle"].get<double>(), 0.1145821500, 1e-9);
  EXPECT_LT(r["prob"]["project_npv_below_0"].get<double>(), 0.5);
}

// One driver of each distribution, all with zero width, so all 100 runs repeat the base case. The
// comparisons are exact: even the mean may not pick up a rounding error from adding equal results.
TEST_F(RiskCalls, NoSpreadGivesThePlainRunInEveryPercentile) {
  const Json drivers = Json::array({{{"key", "actual_gen_hours"}, {"dist", "normal"}, {"sd", 0}},
                                    {{"key", "benchmark_tariff"}, {"dist", "uniform"}, {"lo", 0}, {"hi", 0}},
                                    {{"key", "debt_rate"}, {"dist", "triangular"}, {"lo", 0}, {"mode", 0}, {"hi", 0}}});
  const Json r = risk({{"runs", 100}, {"drivers", drivers}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  // The plain run, from another call: the middle cell of the sensitivity rows.
  const Json cell = api.call("sensitivity", {{"raw", form()}})["rows"][0]["cells"][1];
  EXPECT_EQ(r["base"]["project_irr"], cell["irr"]);
  EXPECT_EQ(r["base"]["equity_irr"], cell["eq_irr"]);
  EXPECT_EQ(r["base"]["project_npv"], cell["npv"]);
  EXPECT_EQ(r["base"]["min_dscr"], cell["dscr"]);
  for (const char* m : METRICS)
    for (const char* s : {"mean", "p10", "p50", "p90", "min", "max"}) EXPECT_EQ(r["stats"][m][s], r["base"][m]) << m << " " << s;
}

// A run whose debt the project cannot carry is the worst outcome: below every DSCR
// level, in chances over all the runs, and counted apart from other refusals.
TEST_F(RiskCalls, RunsThatCannotCarryTheirDebtAreBelowEveryDscrLevel) {
  Json raw = form();
  raw["repay_method"] = "按目标 DSCR 雕塑";
  raw["debt_tenor"] = "7";
  const Json hours = Json::array({{{"key", "actual_gen_hours"}, {"dist", "normal"}, {"sd", 6}}});
  const struct {
    const char* what;
    const char* in_default;  // the form's default DSCR level
  } cases[] = {{"default level 1.0", "1"}, {"default level 1.05", "1.05"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raw["default_dscr"] = c.in_default;
    const Json r = risk({{"raw", raw}, {"runs", 5000}, {"seed", 1}, {"drivers", hours}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["failed"], 44);
    EXPECT_EQ(r["cannot_carry"], 44);
    EXPECT_EQ(r["stats"]["min_dscr"]["n"], 4956);
    // Every carried run keeps its minimum DSCR above 1.0: the refused ones alone miss it.
    EXPECT_GT(r["stats"]["min_dscr"]["min"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(r["prob"]["min_dscr_below_1"].get<double>(), 44 / 5000.0);
    const double lockup = r["prob"]["min_dscr_below_lockup"], in_default = r["prob"]["min_dscr_below_default"];
    EXPECT_GT(lockup, 44 / 5000.0);
    EXPECT_GE(in_default, 44 / 5000.0);
    EXPECT_LE(in_default, lockup);
    if (std::string(c.in_default) == "1") {  // the level of the chance below 1.0
      EXPECT_EQ(in_default, r["prob"]["min_dscr_below_1"].get<double>());
    } else {
      EXPECT_GT(in_default, r["prob"]["min_dscr_below_1"].get<double>());
    }
  }
}

// However many runs cannot carry their debt, they are the spread's answer, not sampled
// values to narrow: the call answers, and counts them all below every DSCR level.
TEST_F(RiskCalls, ManyRunsThatCannotCarryTheirDebtStillAnswer) {
  Json raw = form();
  raw["repay_method"] = "按目标 DSCR 雕塑";
  raw["debt_tenor"] = "7";
  const Json hours = Json::array({{{"key", "actual_gen_hours"}, {"dist", "normal"}, {"sd", 15}}});
  const Json r = risk({{"raw", raw}, {"runs", 1000}, {"seed", 1}, {"drivers", hours}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  const int carried_not = r["cannot_carry"];
  EXPECT_GT(carried_not, 50);  // more than the 5 % of refusals that would fail the call
  EXPECT_EQ(r["failed"], carried_not);
  EXPECT_EQ(r["stats"]["min_dscr"]["n"], 1000 - carried_not);
  EXPECT_GE(r["prob"]["min_dscr_below_1"].get<double>(), carried_not / 1000.0);
}

// A project that loses its equity has no equity IRR, and it surely misses the hurdle.
TEST_F(RiskCalls, AnEquityThatLosesMoneyIsBelowTheHurdle) {
  // Tariffs of 0 to 0.04 元/kWh with nothing back at the end: the equity loses so much
  // that most runs have no IRR at all, and the others lose at least 95 % a year.
  Json raw = form();
  raw["salvage_rate"] = "0";
  raw["wc_per_kw"] = "0";
  const Json tariff = Json::array({{{"key", "benchmark_tariff"}, {"dist", "uniform"}, {"lo", -100}, {"hi", -90}}});
  const Json r = risk({{"raw", raw}, {"runs", 100}, {"drivers", tariff}, {"hurdle", -0.95}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["failed"], 0);
  const int defined = r["stats"]["equity_irr"]["n"];
  ASSERT_GT(defined, 0);
  ASSERT_LT(defined, 100);
  // No defined IRR is below the search's floor of -95 %: the undefined ones alone miss.
  EXPECT_GE(r["stats"]["equity_irr"]["min"].get<double>(), -0.95);
  EXPECT_DOUBLE_EQ(r["prob"]["equity_irr_below_hurdle"].get<double>(), (100 - defined) / 100.0);
  EXPECT_EQ(r["prob"]["project_npv_below_0"], 1.0);
}

// Under each O&M basis every default driver moves the result, the O&M one included.
TEST_F(RiskCalls, EveryDefaultDriverMovesTheResult) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> choices;
    const char* om_driver;  // null: the basis has no O&M cost to move
  } cases[] = {
      {"a share of the investment (the default)", {}, "om_cost_pct"},
      {"itemised by unit rates", {{"om_cost_mode", "自下而上分项"}, {"cost_method", "定额"}}, "other_cost_rate"},
      {"itemised by ratios", {{"om_cost_mode", "自下而上分项"}, {"cost_method", "比例"}}, "other_cost_rate"},
      {"itemised, storage only", {{"om_cost_mode", "自下而上分项"}, {"cost_method", "仅储能"}, {"storage_opex", "60"}},
       "storage_opex"},
      {"itemised, storage only, without storage O&M", {{"om_cost_mode", "自下而上分项"}, {"cost_method", "仅储能"}},
       nullptr},
  };
  for (const char* preset : {"基准", "海上风电"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(preset) + ", " + c.what);
      Json raw = api.call("preset", {{"name", preset}})["values"];
      for (const auto& [key, text] : c.choices) raw[key] = text;
      const Json defaults = risk({{"raw", raw}, {"runs", 100}});
      ASSERT_TRUE(defaults["ok"].get<bool>()) << defaults.dump();
      ASSERT_EQ(defaults["drivers"].size(), c.om_driver ? 3u : 2u);
      EXPECT_EQ(defaults["drivers"][0]["key"], "actual_gen_hours");
      EXPECT_EQ(defaults["drivers"][1]["key"], "epc_price_station");
      if (c.om_driver) {
        EXPECT_EQ(defaults["drivers"][2]["key"], c.om_driver);
      }
      for (const auto& d : defaults["drivers"]) {
        const Json one = risk({{"raw", raw}, {"runs", 100}, {"drivers", Json::array({d})}});
        ASSERT_TRUE(one["ok"].get<bool>()) << one.dump();
        EXPECT_GT(one["stats"]["project_npv"]["sd"].get<double>(), 0.0) << d["key"];
      }
    }
}

TEST_F(RiskCalls, RefusedRunsAreCountedAndTooManyFailTheCall) {
  // A tenor of 10 years moved by −100 %…0 %: below −95 % it rounds to 0 years, which
  // the model refuses; the strata make that exactly 5 % of the runs.
  const Json r = risk({{"runs", 2000},
                       {"drivers", Json::array({{{"key", "debt_tenor"}, {"dist", "uniform"}, {"lo", -100}, {"hi", 0}}})}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  // 2000 runs cut the 100-point range into strata 0.05 points wide, and 100 of them lie below −95
  // %. The count is therefore exact and doesn't depend on the seed. Refused runs leave the
  // statistics, hence n = 1900.
  EXPECT_EQ(r["failed"], 100);
  EXPECT_EQ(r["stats"]["min_dscr"]["n"], 1900);

  // Piled up at −100 %, the same driver is refused in 9.75 % of the runs.
  const Json bad = risk({{"runs", 2000},
                         {"drivers", Json::array({{{"key", "debt_tenor"}, {"dist", "triangular"}, {"lo", -100},
                                                   {"mode", -100}, {"hi", 0}}})}});
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_EQ(bad["field"], "debt_tenor");
  // The failure belongs to the simulation as a whole, so "arg" is the plain list name without an
  // index, while "field" still names the driver behind the refusals.
  EXPECT_EQ(bad["arg"], "drivers");
  const std::string text = bad["error"];
  EXPECT_NE(text.find("「借款期限」"), std::string::npos) << text;
  // With the peak at the lower end, the share below −95 % is 1 − 0.95² = 0.0975, which the message
  // shows with one decimal.
  EXPECT_NE(text.find(" 9.8% "), std::string::npos) << text;
  EXPECT_NE(text.find("Debt Tenor"), std::string::npos) << text;
}

// Each row gives the arguments, the path expected in "arg" and the form field expected in "field",
// where nullptr stands for JSON null. A single bad member is reported by its own path, such as
// drivers[0].sd; limits that contradict each other are reported against the whole entry,
// drivers[0]. A repeated key is blamed on its second use, drivers[1].key.
TEST_F(RiskCalls, BadArgumentsAreRefusedByName) {
  const struct {
    Json args;
    const char* arg;
    Json field;
  } cases[] = {
      {{{"runs", 99}}, "runs", nullptr},
      {{{"runs", 100001}}, "runs", nullptr},
      {{{"runs", 500.5}}, "runs", nullptr},
      {{{"runs", "5000"}}, "runs", nullptr},
      {{{"seed", -1}}, "seed", nullptr},
      {{{"seed", 1e300}}, "seed", nullptr},
      {{{"hurdle", "8%"}}, "hurdle", nullptr},
      {{{"hurdle", 2}}, "hurdle", nullptr},
      {{{"threads", 0}}, "threads", nullptr},
      {{{"drivers", Json::array()}}, "drivers", nullptr},
      {{{"drivers", Json::object()}}, "drivers", nullptr},
      {{{"drivers", Json::array({1})}}, "drivers[0]", nullptr},
      {{{"drivers", Json::array({{{"dist", "normal"}, {"sd", 1}}})}}, "drivers[0].key", nullptr},
      {{{"drivers", Json::array({{{"key", "gen_type"}, {"dist", "normal"}, {"sd", 1}}})}}, "drivers[0].key", nullptr},
      {{{"drivers", Json::array({{{"key", "no_such"}, {"dist", "normal"}, {"sd", 1}}})}}, "drivers[0].key", nullptr},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "lognormal"}}})}}, "drivers[0].dist", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "normal"}, {"sd", -1}}})}}, "drivers[0].sd", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "normal"}}})}}, "drivers[0].sd", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "uniform"}, {"lo", 5}, {"hi", -5}}})}}, "drivers[0]", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "triangular"}, {"lo", -5}, {"mode", 9}, {"hi", 5}}})}},
       "drivers[0]", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "uniform"}, {"lo", -101}, {"hi", 5}}})}}, "drivers[0].lo", "debt_rate"},
      {{{"drivers", Json::array({{{"key", "debt_rate"}, {"dist", "normal"}, {"sd", 2}},
                                 {{"key", "debt_rate"}, {"dist", "normal"}, {"sd", 3}}})}},
       "drivers[1].key", "debt_rate"},
  };
  for (const auto& c : cases) {
    const Json r = risk(c.args);
    EXPECT_FALSE(r["ok"].get<bool>()) << c.args.dump();
    EXPECT_EQ(r["arg"], c.arg) << c.args.dump();
    EXPECT_EQ(r["field"], c.field) << c.args.dump();
    // Chinese first, English after the middle dot, as every bilingual error.
    const std::string text = r["error"];
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("ValueError: ", 0), 0u) << text;
    EXPECT_NE(text.find(" · "), std::string::npos) << text;
  }
  Json raw = form();
  raw["debt_ratio"] = "abc";
  // Compared in full: a form value that is no number gives this Chinese text alone, without the
  // English half required of the errors above.
  EXPECT_EQ(risk({{"raw", raw}})["error"], "ValueError: 「债务占比」不是有效数字：abc");
}

TEST_F(RiskCalls, YieldCasesFromTheFormsUncertainties) {
  Json raw = form();
  raw["gen_sigma_iav"] = "6";
  raw["gen_sigma_unc"] = "3";
  raw["actual_gen_hours"] = "1500";
  const Json r = api.call("yield_cases", {{"raw", raw}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  // Only the year-to-year part shrinks when averaged over ten years; the other uncertainty stays
  // whole. With 6 % and 3 % this gives about 6.71 % for one year and 3.55 % for ten.
  const double s1 = std::sqrt(0.06 * 0.06 + 0.03 * 0.03), s10 = std::sqrt(0.06 * 0.06 / 10 + 0.03 * 0.03);
  EXPECT_NEAR(r["sigma1"].get<double>(), s1, 1e-15);
  EXPECT_NEAR(r["sigma10"].get<double>(), s10, 1e-15);
  const struct {
    const char* name_en;
    // Hours fall by a normal quantile times sigma: 1.2816 for P90 and 2.3263 for P99. The ten-year
    // P90 is 1500 × (1 − 1.2816 × 0.0355), about 1431.8. The rows are checked by position, so
    // their order counts too.
    double hours;
  } rows[] = {{"P50", 1500}, {"P90 (10-year)", 1500 * (1 - 1.2816 * s10)}, {"P90 (1-year)", 1500 * (1 - 1.2816 * s1)},
              {"P99 (1-year)", 1500 * (1 - 2.3263 * s1)}};
  ASSERT_EQ(r["rows"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r["rows"][i]["name_en"], rows[i].name_en);
    EXPECT_NEAR(r["rows"][i]["hours"].get<double>(), rows[i].hours, 1e-9) << rows[i].name_en;
    EXPECT_EQ(keys_of(r["rows"][i]), (std::vector<std::string>{"name", "name_en", "hours", "pirr", "eirr", "npv", "enpv",
                                                                "lcoe", "dscr", "payback"}));
  }
  // The P50 row is the plain run, as the scenarios call shows it.
  const Json base = api.call("scenarios", {{"raw", raw}})["rows"][0];
  // These members are compared as they stand in both replies, so the two calls must also format
  // them alike.
  for (const char* m : {"pirr", "eirr", "npv", "enpv", "lcoe", "dscr", "payback"}) EXPECT_EQ(r["rows"][0][m], base[m]) << m;
  // Fewer hours, less return.
  EXPECT_LT(std::stod(r["rows"][3]["pirr"].get<std::string>()), std::stod(r["rows"][1]["pirr"].get<std::string>()));

  // The derived panel shows the same hours.
  const Json d = api.call("compute", {{"raw", raw}})["derived"];
  EXPECT_EQ(d["d_p90_hours_10y"], "1,431.8");
  EXPECT_EQ(d["d_p90_hours_1y"], "1,371.0");
  EXPECT_EQ(d["d_p99_hours_1y"], "1,265.9");
}

// Market hours that the lower P-cases no longer cover in full: each case bills what its
// plant makes, so every P-case below P50 returns less than the one above it.
TEST_F(RiskCalls, EachYieldCaseBillsOnlyItsOwnHours) {
  for (const char* market : {"1200", "1300"}) {
    SCOPED_TRACE(market);
    Json raw = form();
    raw["gen_sigma_iav"] = "6";
    raw["gen_sigma_unc"] = "3";
    raw["actual_gen_hours"] = "1542";
    raw["market_trade_hours"] = market;
    const Json r = api.call("yield_cases", {{"raw", raw}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    const Json& rows = r["rows"];
    ASSERT_EQ(rows.size(), 4u);
    const auto npv = [&](std::size_t i) { return std::stod(rows[i]["npv"].get<std::string>()); };
    // P50, P90 (10-year), P90 (1-year), P99 (1-year): hours fall case by case.
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_LT(rows[i]["hours"].get<double>(), rows[i - 1]["hours"].get<double>());
      EXPECT_LT(npv(i), npv(i - 1)) << rows[i]["name_en"];
    }
    EXPECT_NE(rows[3]["pirr"], rows[2]["pirr"]);
  }
}

// One value below and one above the accepted range, for both fields and through three calls: plain
// compute has to refuse them just as the simulation does. The message must state the 25% limit.
TEST_F(RiskCalls, UncertaintiesOutOfBoundsAreRefusedByField) {
  for (const char* key : {"gen_sigma_iav", "gen_sigma_unc"})
    for (const char* text : {"-1", "26"}) {
      Json raw = form();
      raw[key] = text;
      for (const char* call : {"yield_cases", "risk", "compute"}) {
        const Json r = api.call(call, {{"raw", raw}});
        EXPECT_FALSE(r["ok"].get<bool>()) << call << " " << key << " " << text;
        EXPECT_EQ(r["field"], key) << call;
        EXPECT_NE(r["error"].get<std::string>().find("25%"), std::string::npos) << r["error"];
      }
    }
}

TEST_F(RiskCalls, KeptResultUntouched) {
  ASSERT_TRUE(api.call("compute", {{"raw", form()}})["ok"].get<bool>());
  // Taken before the other two calls run their own calculations on the same Api, so the final
  // comparison shows whether either of them replaced it.
  const auto kept = api.last();
  Json raw = form();
  raw["actual_gen_hours"] = "1200";
  ASSERT_TRUE(api.call("yield_cases", {{"raw", raw}})["ok"].get<bool>());
  ASSERT_TRUE(risk({{"raw", raw}, {"runs", 200}})["ok"].get<bool>());
  EXPECT_EQ(api.last(), kept);
}

TEST_F(RiskCalls, RiskSheetOnlyAfterARiskRunAndOnlyWhenAskedFor) {
  ASSERT_TRUE(api.call("compute", {{"raw", form()}})["ok"].get<bool>());
  const fs::path out = root / "risk.xlsx";
  const Json early = api.export_to_path(out.string(), {{"risk", true}});
  EXPECT_FALSE(early["ok"].get<bool>());
  EXPECT_NE(early["error"].get<std::string>().find("No risk run yet"), std::string::npos) << early.dump();

  const Json r = risk({{"runs", 500}, {"seed", 3}});
  ASSERT_TRUE(r["ok"].get<bool>());
  ASSERT_TRUE(api.export_to_path(out.string(), {{"lang", "en"}})["ok"].get<bool>());
  EXPECT_EQ(xlsx::read_workbook(out).sheet("Risk"), nullptr);  // off unless asked for

  ASSERT_TRUE(api.export_to_path(out.string(), {{"lang", "en"}, {"risk", true}})["ok"].get<bool>());
  const xlsx::ReadBook book = xlsx::read_workbook(out);
  const xlsx::ReadSheet* sheet = book.sheet("Risk");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(book.sheet_names().back(), "Risk");
  EXPECT_EQ(sheet->text(1, 1), "Risk simulation: 500 runs, seed 3");
  // The statistics rows hold the reply's figures (to the 16 digits a workbook keeps):
  // project IRR first, P90 as p10.
  EXPECT_EQ(sheet->text(5, 1), "Project IRR");
  EXPECT_NEAR(sheet->number(5, 2).value_or(NAN), r["stats"]["project_irr"]["mean"].get<double>(), 1e-15);
  EXPECT_NEAR(sheet->number(5, 4).value_or(NAN), r["stats"]["project_irr"]["p10"].get<double>(), 1e-15);
  EXPECT_EQ(sheet->number(5, 9), 500.0);
  // Every histogram count is there: six metrics of 500 runs each.
  double counted = 0;
  for (int row = 1; row <= sheet->max_row; ++row)
    if (sheet->text(row, 1) != "" && sheet->number(row, 3) && sheet->number(row, 4) && !sheet->number(row, 9)) counted += *sheet->number(row, 4);
  EXPECT_EQ(counted, 6 * 500.0);
  // Each chance of the reply has its row, and so has the count of runs whose debt the
  // project cannot carry.
  std::size_t chances = 0;
  for (int row = 1; row <= sheet->max_row; ++row) {
    const std::string label = sheet->text(row, 1);
    if (label == "Chance the minimum DSCR is below the default level") {
      EXPECT_NEAR(sheet->number(row, 2).value_or(NAN), r["prob"]["min_dscr_below_default"].get<double>(), 1e-15);
      ++chances;
    }
    if (label == "Runs whose debt the project cannot carry") {
      EXPECT_EQ(sheet->number(row, 2), r["cannot_carry"].get<double>());
      ++chances;
    }
  }
  EXPECT_EQ(chances, 2u);
}

}  // namespace
}  // namespace tarvo::test
