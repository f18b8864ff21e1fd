// Every view in the display currency and amount scale: the same form shown in CNY,
// in USD at the built-in rate, in KZT at the user's own rate and in KZT without any
// rate, each in 万, 千 and 百万. Money figures are the CNY run's times the reply's
// own conversion, ratios are the CNY run's, and each reply names its currency.
#include <cmath>

#include "support.hpp"
#include "base/number_text.hpp"
#include "export/xlsx_reader.hpp"
#include "schema/cards.hpp"
#include "schema/format.hpp"
#include "shell/units.hpp"
#include "schema/params.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

struct Case {
  const char* ccy;    // the form's display_ccy
  const char* fx;     // the form's fx_rate, "" for none
  const char* scale;  // the form's amount_scale
  const char* code;   // the currency the figures are in
  double rate;        // a CNY price × rate = the price shown
  double per_wan;     // the amount scale's factor
  const char* source;
};

// The built-in table holds CNY 7.0 per USD and no KZT.
const Case kCases[] = {
    {"人民币 CNY", "", "万 · 10 thousand", "CNY", 1.0, 1.0, ""},
    {"人民币 CNY", "", "千 · thousand", "CNY", 1.0, 10.0, ""},
    {"人民币 CNY", "", "百万 · million", "CNY", 1.0, 0.01, ""},
    {"美元 USD", "", "万 · 10 thousand", "USD", 1 / 7.0, 1.0, "built-in"},
    {"美元 USD", "", "千 · thousand", "USD", 1 / 7.0, 10.0, "built-in"},
    {"美元 USD", "", "百万 · million", "USD", 1 / 7.0, 0.01, "built-in"},
    {"美元 USD", "7.25", "千 · thousand", "USD", 1 / 7.25, 10.0, "user"},
    {"哈萨克斯坦坚戈 KZT", "0.0152", "万 · 10 thousand", "KZT", 1 / 0.0152, 1.0, "user"},
    {"哈萨克斯坦坚戈 KZT", "0.0152", "千 · thousand", "KZT", 1 / 0.0152, 10.0, "user"},
    {"哈萨克斯坦坚戈 KZT", "0.0152", "百万 · million", "KZT", 1 / 0.0152, 0.01, "user"},
    {"哈萨克斯坦坚戈 KZT", "", "千 · thousand", "CNY", 1.0, 10.0, ""},
};

class DisplayViews : public Sandbox {
 protected:
  Json form(const Case& c) {
    Json v = api.call("defaults", Json::object())["values"];
    v["display_ccy"] = c.ccy;
    v["amount_scale"] = c.scale;
    if (*c.fx) v["fx_rate"] = c.fx;
    return v;
  }
  static const Json& row_named(const Json& rows, std::string_view name) {
    for (const auto& r : rows)
      if (r["name"] == name) return r;
    throw std::out_of_range(std::string(name));
  }
  Api api;
};

TEST_F(DisplayViews, EveryViewInTheDisplayCurrencyAndScale) {
  const Json cny_form = api.call("defaults", Json::object())["values"];
  const Json cny = api.call("compute", {{"raw", cny_form}});
  ASSERT_TRUE(cny["ok"].get<bool>());
  const engine::Metrics mt = api.last()->result.metrics;
  const Json cny_scen = api.call("scenarios", {{"raw", cny_form}});
  const Json cny_sens = api.call("sensitivity", {{"raw", cny_form}});
  const Json table_args = {{"metric", "project_npv"},
                           {"rows", {{"key", "benchmark_tariff"}, {"values", {"0.3", "0.4"}}}},
                           {"cols", {{"key", "debt_ratio"}, {"values", {"60", "80"}}}}};
  Json cny_table_args = table_args;
  cny_table_args["raw"] = cny_form;
  const Json cny_table = api.call("data_table", cny_table_args);
  const Json cny_risk = api.call("risk", {{"raw", cny_form}, {"runs", 200}, {"seed", 3}});
  ASSERT_TRUE(cny_risk["ok"].get<bool>()) << cny_risk.dump();
  ASSERT_TRUE(cny_table["ok"].get<bool>()) << cny_table.dump();

  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.ccy) + " fx " + c.fx + " " + c.scale);
    const Json v = form(c);
    const double amount = c.rate * c.per_wan;
    const Json r = api.call("compute", {{"raw", v}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    const Json& ccy = r["ccy"];
    EXPECT_EQ(ccy["code"], c.code);
    EXPECT_EQ(ccy["source"], c.source);
    EXPECT_EQ(ccy["scale"], c.per_wan);
    EXPECT_NEAR(ccy["rate"].get<double>(), c.rate, 1e-6 * c.rate);
    // The note speaks only while no rate is known at all.
    EXPECT_EQ(ccy["note"].get<std::string>().empty(), std::string(c.code) != "CNY" || std::string(c.ccy) == "人民币 CNY");

    for (const auto& def : schema::CARD_DEFS) {
      const Json* card = nullptr;
      for (const auto& k : r["cards"])
        if (k["key"] == def.key) card = &k;
      ASSERT_NE(card, nullptr) << def.key;
      const double x = schema::card_value(api.last()->result, def.key);
      const std::string unit(schema::card_unit(def.key));
      const double f = unit.starts_with("万元") ? amount : shell::is_money_unit(unit) ? c.rate : 1.0;
      EXPECT_EQ((*card)["text"], schema::fmt_card(x * f, def.kind)) << def.key;
      // An amount's unit names the currency and the scale, in both languages.
      if (unit == "万元") {
        EXPECT_EQ((*card)["unit"], ccy["unit"]) << def.key;
        EXPECT_EQ((*card)["unit_en"], ccy["unit_en"]) << def.key;
      }
    }
    EXPECT_EQ(r["unitMap"]["万元"]["main"], ccy["unit"]);
    EXPECT_DOUBLE_EQ(r["summary"]["debt"].get<double>(), base::round_to(api.last()->result.scalar("debt") * amount, 1));

    // Scenarios: amounts and LCOE converted, ratios as in CNY; the reply names its currency.
    const Json scen = api.call("scenarios", {{"raw", v}});
    ASSERT_TRUE(scen["ok"].get<bool>()) << scen.dump();
    EXPECT_EQ(scen["ccy"], ccy);
    const Json& base_row = row_named(scen["rows"], "基准");
    EXPECT_EQ(base_row["npv"], schema::fmt_num(mt.get("project_npv") * amount, 0));
    EXPECT_EQ(base_row["lcoe"], schema::fmt_num(mt.get("lcoe") * c.rate, 4));
    EXPECT_EQ(base_row["pirr"], row_named(cny_scen["rows"], "基准")["pirr"]);
    EXPECT_EQ(base_row["dscr"], row_named(cny_scen["rows"], "基准")["dscr"]);

    // Sensitivity: every NPV cell the CNY one times the conversion.
    const Json sens = api.call("sensitivity", {{"raw", v}});
    ASSERT_TRUE(sens["ok"].get<bool>());
    EXPECT_EQ(sens["ccy"], ccy);
    ASSERT_EQ(sens["rows"].size(), cny_sens["rows"].size());
    for (std::size_t i = 0; i < sens["rows"].size(); ++i)
      for (std::size_t j = 0; j < sens["rows"][i]["cells"].size(); ++j) {
        const Json& a = sens["rows"][i]["cells"][j];
        const Json& b = cny_sens["rows"][i]["cells"][j];
        if (b["npv"].is_null()) continue;
        EXPECT_NEAR(a["npv"].get<double>(), b["npv"].get<double>() * amount, 1e-9 * std::abs(b["npv"].get<double>() * amount));
        EXPECT_EQ(a["irr"], b["irr"]);
      }

    // A data table of a money metric.
    Json args = table_args;
    args["raw"] = v;
    const Json table = api.call("data_table", args);
    ASSERT_TRUE(table["ok"].get<bool>()) << table.dump();
    EXPECT_EQ(table["ccy"], ccy);
    for (std::size_t i = 0; i < 2; ++i)
      for (std::size_t j = 0; j < 2; ++j) {
        const double want = cny_table["cells"][i][j].get<double>() * amount;
        EXPECT_NEAR(table["cells"][i][j].get<double>(), want, 1e-9 * std::abs(want));
      }

    // The yield cases: the P50 case is the form's own run.
    const Json yc = api.call("yield_cases", {{"raw", v}});
    ASSERT_TRUE(yc["ok"].get<bool>()) << yc.dump();
    EXPECT_EQ(yc["ccy"], ccy);
    EXPECT_EQ(yc["rows"][0]["npv"], schema::fmt_num(mt.get("project_npv") * amount, 0));
    EXPECT_EQ(yc["rows"][0]["lcoe"], schema::fmt_num(mt.get("lcoe") * c.rate, 4));

    // A risk run of the same sample: NPV and LCOE spreads converted, chances and ratios as in CNY.
    const Json rk = api.call("risk", {{"raw", v}, {"runs", 200}, {"seed", 3}});
    ASSERT_TRUE(rk["ok"].get<bool>()) << rk.dump();
    EXPECT_EQ(rk["ccy"], ccy);
    EXPECT_EQ(rk["prob"], cny_risk["prob"]);
    EXPECT_EQ(rk["stats"]["project_irr"], cny_risk["stats"]["project_irr"]);
    for (const auto& [metric, f] : {std::pair<const char*, double>{"project_npv", amount}, {"equity_npv", amount}, {"lcoe", c.rate}})
      for (const char* stat : {"mean", "sd", "p10", "p50", "p90", "min", "max"}) {
        const double want = cny_risk["stats"][metric][stat].get<double>() * f;
        EXPECT_NEAR(rk["stats"][metric][stat].get<double>(), want, 1e-9 * std::abs(want)) << metric << " " << stat;
      }
    EXPECT_NEAR(rk["hist"]["project_npv"]["edges"][0].get<double>(),
                cny_risk["hist"]["project_npv"]["edges"][0].get<double>() * amount,
                1e-9 * std::abs(cny_risk["hist"]["project_npv"]["edges"][0].get<double>() * amount));
    EXPECT_EQ(rk["hist"]["project_npv"]["counts"], cny_risk["hist"]["project_npv"]["counts"]);

    // Goal seek stays in CNY and says so in its ccy member when the page shows another
    // currency or scale.
    const Json seek = api.call("solve", {{"raw", v}, {"target", "project_npv"}, {"value", 0}, {"vary", "benchmark_tariff"}});
    ASSERT_TRUE(seek["ok"].get<bool>()) << seek.dump();
    EXPECT_EQ(seek["ccy"]["code"], "CNY");
    EXPECT_EQ(seek["ccy"]["scale"], 1.0);
    EXPECT_EQ(seek["ccy"]["note"].get<std::string>().empty(), std::string(c.code) == "CNY" && c.per_wan == 1.0);

    // The workbook of the same run, bilingual and English: the page's figures.
    api.call("compute", {{"raw", v}});
    for (const char* lang : {"bi", "en"}) {
      const fs::path path = root / (std::string(lang) + ".xlsx");
      ASSERT_TRUE(
          api.export_to_path(path.string(), {{"lang", lang}, {"tables", {"核心指标", "LCOE计算表"}}})["ok"].get<bool>());
      const xlsx::ReadBook b = xlsx::read_workbook(path);
      const xlsx::ReadSheet* km = b.sheet("Key Metrics");
      ASSERT_NE(km, nullptr);
      int npv_row = 0;
      for (int row = 2; row <= km->max_row && !npv_row; ++row)
        if (km->text(row, 1).find("NPV") != std::string::npos) npv_row = row;
      ASSERT_GT(npv_row, 0);
      EXPECT_NEAR(km->number(npv_row, 2).value_or(NAN), base::round_to(mt.get("project_npv") * amount, 2), 1e-9) << lang;
      // The LCOE sheet: its price and its first amount as the page's LCOE table shows them.
      const xlsx::ReadSheet* ls = b.sheet("LCOE Calculation");
      ASSERT_NE(ls, nullptr);
      EXPECT_EQ(ls->text(2, 2), schema::group_fixed(api.last()->result.p.num("total_investment") * amount, 1)) << lang;
      EXPECT_EQ(ls->text(9, 2), schema::group_fixed(mt.get("lcoe") * c.rate, 4)) << lang;
      EXPECT_NE(ls->text(9, 3).find(std::string(c.code) == "CNY" ? "CNY/kWh" : std::string(c.code) + "/kWh"), std::string::npos)
          << lang << " " << ls->text(9, 3);
      const std::string& last = km->text(km->max_row, 2);
      if (std::string(c.source) == "built-in") EXPECT_NE(last.find("reference value"), std::string::npos) << last;
      if (std::string(c.source) == "user") EXPECT_NE(last.find("your rate"), std::string::npos) << last;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
