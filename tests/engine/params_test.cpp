// ParamSet, DEFAULTS, SCENARIOS, the compute frame and the inputs refused before a run.
#include <algorithm>
#include <set>

#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Pins what a run starts from and the frame it returns: the order, kinds and values of the default
// parameters and named scenarios, and the access rules of ParamSet. Further tests run the model
// and check its year grid, the parameter set it hands back and the order of its member names. The
// last ones feed it values outside the accepted ranges, expect an InvalidInput whose message
// carries the key, and show that the end points of those ranges pass. No test uses a variable of
// another, so their order does not matter.
TEST(Defaults, HoldsEveryKeyOnceInTableOrder) {
  EXPECT_EQ(DEFAULTS.size(), 186u);
  // A set drops duplicates, so equal sizes below mean that no key occurs twice.
  std::set<std::string> keys;
  for (const auto& [k, v] : DEFAULTS) keys.insert(k);
  EXPECT_EQ(keys.size(), DEFAULTS.size());
  // Offsets from both ends pin the order. A key inserted in the last nine places shifts the checks
  // counted from the end, and one inserted early shifts those counted from the beginning.
  auto it = DEFAULTS.begin();
  EXPECT_EQ(it->first, "project_name");
  EXPECT_EQ((it + 8)->first, "oper_period");
  EXPECT_EQ((it + 24)->first, "cap_ac_mw");
  EXPECT_EQ((DEFAULTS.end() - 9)->first, "dt_wind_other");
  EXPECT_EQ((DEFAULTS.end() - 8)->first, "debt_sizing");
  EXPECT_EQ((DEFAULTS.end() - 5)->first, "default_dscr");
  EXPECT_EQ((DEFAULTS.end() - 4)->first, "repl_funding");
  EXPECT_EQ((DEFAULTS.end() - 3)->first, "mra_years");
  EXPECT_EQ((DEFAULTS.end() - 2)->first, "debt_periods");
  EXPECT_EQ((DEFAULTS.end() - 1)->first, "drawdown");
}

TEST(Defaults, ValuesAndKinds) {
  struct Case {
    const char* key;
    // The kind matters as much as the number, because a Value holding the integer 1 does not equal
    // one holding the double 1.0. Write whole-number keys as int64_t and real ones as double.
    Value v;
  };
  const Case cases[] = {
      {"project_name", std::string("吉尔吉斯斯坦共和国100MW光伏发电项目（含储能）")},
      {"project_name_en", std::string("Kyrgyzstan 100MW PV Project (with BESS)")},
      {"scenario", std::string("基准")},
      {"battery_type", std::string("磷酸铁锂")},
      {"wacc_sector", std::string("Green & Renewable Energy")},
      {"construct_period", std::int64_t{1}},
      {"oper_period", std::int64_t{25}},
      {"debt_tenor", std::int64_t{10}},
      {"insurance_method", std::int64_t{2}},
      {"start_year", std::int64_t{2027}},
      {"subsidy_years", std::int64_t{25}},
      {"dep_life", std::int64_t{20}},
      {"cap_dc_mw", 125.0},
      {"epc_price_station", 2.8976},
      {"om_self_rep_out", 9.2},
      {"om_out_rep_out", 2.081},
      {"land_area", 1232.7},
      {"risk_free_rate_cny", 0.01679},
      {"wacc_dscr", 1.836},
      {"dt_pv_booster", 0.346},
      {"dt_wind_commission", 0.183},
  };
  for (const auto& c : cases) {
    const Value* v = DEFAULTS.find(c.key);
    // Stops the test on a missing key, since the next check dereferences the pointer.
    ASSERT_NE(v, nullptr) << c.key;
    EXPECT_EQ(*v, c.v) << c.key;
  }
}

TEST(Scenarios, SixInOrder) {
  // Fatal on purpose: the checks below index up to SCENARIOS[5].
  ASSERT_EQ(SCENARIOS.size(), 6u);
  const char* names[] = {"基准", "委托方口径（对齐 I-202610-007）", "保守", "乐观", "电价含税", "海上风电"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(SCENARIOS[i].first, names[i]);
  // A scenario stores only what it changes, so the base case is an empty set.
  EXPECT_EQ(SCENARIOS[0].second.size(), 0u);
  EXPECT_EQ(SCENARIOS[1].second.size(), 3u);
  EXPECT_EQ(SCENARIOS[2].second.num("epc_price_station"), 3.4642);
  EXPECT_EQ(SCENARIOS[2].second.num("beta_u"), 0.53);
  EXPECT_EQ(SCENARIOS[3].second.num("actual_gen_hours"), 1620.0);
  // Compares the stored Value rather than num(), which also reads integers as doubles and would
  // hide a change of kind.
  EXPECT_EQ(*SCENARIOS[4].second.find("tariff_incl_tax"), Value(std::int64_t{1}));
  const ParamSet& wind = SCENARIOS[5].second;
  EXPECT_EQ(wind.text("gen_type"), "wind");
  EXPECT_EQ(*wind.find("plant_type"), Value(std::int64_t{2}));
  EXPECT_EQ(*wind.find("construct_period"), Value(std::int64_t{2}));
  EXPECT_EQ(wind.num("actual_gen_hours"), 3340.0);
}

TEST(ParamSetTest, KeepsWritingOrderAndViews) {
  ParamSet p{{"b", 1.5}, {"cap_dc_mw", std::int64_t{3}}};
  p.set("a", std::string("x"));
  p.set("b", 2.7);  // keeps its place
  std::vector<std::string> order;
  for (const auto& [k, v] : p) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "cap_dc_mw", "a"}));
  EXPECT_EQ(p.num("b"), 2.7);
  // integer() drops the fraction, so 2.7 gives 2 where rounding would give 3.
  EXPECT_EQ(p.integer("b"), 2);
  EXPECT_EQ(p.num("cap_dc_mw"), 3.0);
  EXPECT_EQ(p.text("a"), "x");
  // Reading a number as text yields an empty string, while num() throws: out_of_range for a
  // missing key, invalid_argument for text.
  EXPECT_EQ(p.text("b"), "");
  EXPECT_EQ(p.find("missing"), nullptr);
  EXPECT_FALSE(p.contains("missing"));
  EXPECT_THROW(p.num("missing"), std::out_of_range);
  EXPECT_THROW(p.num("a"), std::invalid_argument);
  ParamSet q;
  // The negative value tells truncation toward zero from flooring: -2.9 gives -2, not -3.
  q.set("x", -2.9);
  EXPECT_EQ(q.integer("x"), -2);
}

TEST(Compute, DefaultGrid) {
  ModelResult r = run();
  // One construction year and 25 operating years make 26 columns, with 25 as the index of the last
  // one.
  EXPECT_EQ(r.t, 1);
  EXPECT_EQ(r.a, 25);
  EXPECT_EQ(r.n, 26);
  EXPECT_EQ(r.last, 25);
  ASSERT_EQ(r.yr.size(), 26u);
  for (int i = 0; i < 26; ++i) {
    // yr counts from 1 and k from 0; with one construction year, only column 0 is construction.
    EXPECT_EQ(r.yr[i], i + 1);
    EXPECT_EQ(r.k[i], i);
    EXPECT_EQ(r.is_constr[i], i == 0);
    EXPECT_EQ(r.is_op[i], i > 0);
  }
  for (std::string_view name : ModelResult::array_names()) EXPECT_EQ(r.array(name).size(), 26u) << name;
  // This 26 is the number of metrics and only happens to equal the number of years; a longer
  // operation would not change it.
  EXPECT_EQ(r.metrics.values.size(), 26u);
}

TEST(Compute, OverridesDerivedUnknownAndCallerMap) {
  // Three sorts of override: a key the run derives itself, a key absent from the defaults, and a
  // default key given a new value.
  ParamSet o{{"total_investment", 1.0}, {"display_ccy", std::string("USD")}, {"oper_period", std::int64_t{20}}};
  const ParamSet before = o;
  ModelResult r = run(o);
  // The derived figure replaces the caller's 1.0, so an override cannot force a computed total.
  EXPECT_NEAR(r.p.num("total_investment"), 43749.20452, 1e-6);
  EXPECT_EQ(r.p.text("display_ccy"), "USD");
  EXPECT_EQ(r.a, 20);
  // The loop below tests only the end of o, so the sizes have to match before both iterators
  // advance together.
  ASSERT_EQ(o.size(), before.size());
  for (auto a = o.begin(), b = before.begin(); a != o.end(); ++a, ++b) EXPECT_EQ(*a, *b);

  // Order of writing: defaults, new override keys, derived keys, the final two.
  std::vector<std::string> order;
  for (const auto& [k, v] : r.p) order.push_back(k);
  // total_investment keeps the place the override gave it although its value was recomputed.
  // oper_period does not appear here because it already has a place among the defaults.
  EXPECT_EQ(order[DEFAULTS.size()], "total_investment");
  EXPECT_EQ(order[DEFAULTS.size() + 1], "display_ccy");
  EXPECT_EQ(order[DEFAULTS.size() + 2], "beta_l");
  EXPECT_EQ(order[order.size() - 2], "stor_replace_pv");
  EXPECT_EQ(order.back(), "storage_invest");
}

TEST(Compute, MemberNamesInBlockOrder) {
  const auto& arrays = ModelResult::array_names();
  const auto& scalars = ModelResult::scalar_names();
  EXPECT_EQ(arrays.size(), 120u);
  EXPECT_EQ(scalars.size(), 17u);
  EXPECT_EQ(arrays.front(), "hours");
  EXPECT_EQ(arrays.back(), "p_store");
  EXPECT_EQ(scalars.front(), "stor_eq_hours");
  EXPECT_EQ(scalars.back(), "debt_gap");
  const auto& all = ModelResult::member_names();
  ASSERT_EQ(all.size(), arrays.size() + scalars.size());
  EXPECT_EQ(all[0], "stor_eq_hours");
  EXPECT_EQ(all[1], "hours");
  // A name that is not found gives all.size(), so a misspelt name fails its comparison unless its
  // neighbour on the left is the last member.
  auto pos = [&](std::string_view n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
  EXPECT_EQ(pos("tax_gross") + 1, pos("p_guar"));
  EXPECT_EQ(pos("p_mkt") + 1, pos("rev_guaranteed"));
  // The distance of 2 leaves exactly one member between these two.
  EXPECT_EQ(pos("salvage_value") + 2, pos("amort"));
  EXPECT_EQ(pos("loss_pool") + 1, pos("taxable"));
  // The lender's members came later: after every earlier one, so the earlier keep their places.
  EXPECT_EQ(pos("cash_cf_check") + 1, pos("wacc_capm"));
  EXPECT_EQ(pos("cost_equity") + 1, pos("llcr"));
  EXPECT_EQ(pos("plcr") + 1, pos("e_exported"));
  EXPECT_EQ(pos("p_store") + 1, pos("debt_cap_binds"));
  EXPECT_EQ(pos("debt_rounds") + 1, pos("debt_gap"));
  EXPECT_EQ(all.back(), "debt_gap");
  const auto& metrics = Metrics::names();
  ASSERT_EQ(metrics.size(), 26u);
  EXPECT_EQ(metrics.front(), "project_irr");
  EXPECT_EQ(metrics[19], "total_opex");
  EXPECT_EQ(metrics.back(), "default_years");
}

TEST(Compute, LookupByName) {
  ModelResult r = run();
  EXPECT_TRUE(r.has_array("cf_equity"));
  EXPECT_FALSE(r.has_array("debt"));
  EXPECT_TRUE(r.has_scalar("debt"));
  // Unknown names do not throw: arrays come back empty, scalars and metrics as NaN. A caller has
  // to test for that.
  EXPECT_TRUE(r.array("nope").empty());
  EXPECT_TRUE(std::isnan(r.scalar("nope")));
  EXPECT_TRUE(std::isnan(r.metrics.get("nope")));
  // The same figure is reachable as a metric and as a scalar. EXPECT_EQ also rules out NaN, which
  // never equals itself.
  EXPECT_EQ(r.metrics.get("wacc_capm"), r.scalar("wacc_capm"));
}

TEST(Compute, RefusesInputsOutsideItsAssumptions) {
  struct Case {
    const char* key;
    Value v;
  };
  // The cases sit just outside each limit or defeat a careless check. NaN makes every ordered
  // comparison false, so a test for "too small or too large" alone would let it pass; 1e300 and
  // -INFINITY do not fit an int64_t, and converting them is undefined in C++; 0.9 would become a
  // valid 1 if it were rounded.
  const Case cases[] = {
      {"construct_period", std::int64_t{0}},  {"construct_period", 0.9},
      {"construct_period", std::int64_t{-1}}, {"construct_period", std::int64_t{11}},
      {"construct_period", NAN},              {"oper_period", std::int64_t{0}},
      {"oper_period", std::int64_t{101}},     {"oper_period", 1e300},
      {"oper_period", -INFINITY},             {"debt_tenor", std::int64_t{0}},
      {"debt_tenor", std::int64_t{-5}},       {"debt_tenor", std::int64_t{1000000}},
      {"cap_dc_mw", 0.0},                     {"cap_dc_mw", -1.0},
      {"cap_dc_mw", NAN},                     {"cap_dc_mw", INFINITY},
      {"oper_period", std::string("25")},     {"cap_dc_mw", std::string("abc")},
  };
  for (const auto& c : cases) {
    ParamSet o;
    o.set(c.key, c.v);
    try {
      run(o);
      // Not fatal, so the remaining cases still run after one is wrongly accepted.
      ADD_FAILURE() << c.key << " was accepted";
    } catch (const InvalidInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
}

TEST(Compute, AcceptsTheBoundsThemselves) {
  // Both ends are inclusive: 1 to 10 for construction, 1 to 100 for operation and tenor. The first
  // element spells out std::pair so that the list has a type to which the other braces convert.
  for (auto [key, v] : {std::pair{"construct_period", 10}, {"oper_period", 100}, {"debt_tenor", 100},
                        {"construct_period", 1}, {"oper_period", 1}, {"debt_tenor", 1}}) {
    ParamSet o;
    o.set(key, std::int64_t{v});
    // A tenor may not outlast the operation, nor the operation end before the default tenor.
    if (std::string_view(key) != "construct_period") o.set(std::string_view(key) == "debt_tenor" ? "oper_period" : "debt_tenor", std::int64_t{v});
    EXPECT_NO_THROW(run(o)) << key << " " << v;
  }
  EXPECT_NO_THROW(run({{"cap_dc_mw", 0.001}}));
}

TEST(Compute, TextUnderANumericKeyNamesTheKey) {
  try {
    // debt_rate is not among the range cases above, so this shows that a wrong kind is reported by
    // key for another numeric parameter too.
    run({{"debt_rate", std::string("seven")}});
    FAIL();
  } catch (const InvalidInput& e) {
    EXPECT_NE(std::string(e.what()).find("debt_rate"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvo::engine::test
