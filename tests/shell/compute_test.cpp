// The schema calls, the compute payload, the comparison runs and the market inputs.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support.hpp"
#include "engine/bounds.hpp"
#include "schema/cards.hpp"
#include "schema/params.hpp"
#include "schema/format.hpp"
#include "schema/tables.hpp"
#include "shell/api_internal.hpp"
#include "shell/derived.hpp"
#include "shell/scenarios.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Fixture that drives one Api inside the test process and reads its replies as JSON. GoogleTest
// builds a new fixture for each test, so api.last() starts out empty and no run or market data
// carries over from another test. The usual path is to take defaults(), change some form values as
// text, and pass the object to compute() or to a comparison call; the tests then look at the
// reply, and at api.last() for the run that was kept.
class Calls : public Sandbox {
 protected:
  // Fetches a fresh copy of the form values on each call, so a test can change the object it gets
  // without touching what later calls return.
  Json defaults() { return api.call("defaults", Json::object())["values"]; }
  // Goes through the call a pressed run uses, so a run that succeeds also replaces the one
  // api.last() returns.
  Json compute(const Json& raw) { return api.call("compute", {{"raw", raw}}); }
  Api api;
};

// The master check closes every compute reply: the default run passes each test, a
// run that the form's choices lock up or leave short says which, in both languages.
TEST_F(Calls, ComputeRepliesEndWithTheChecks) {
  const std::vector<std::string> keys = {"balance_sheet", "cash_flow", "sources_uses", "debt_repaid",
                                         "cash_non_negative", "dsra_funded", "lockup", "model_converged"};
  struct Case {
    std::vector<std::pair<std::string, std::string>> changes;
    std::string failing;  // "" when every check passes
  };
  // The third case asks for a cover of 5 while the default run's lowest DSCR shows as 1.49, so the
  // lock-up check must fail. Each failing case expects that one check alone, which also proves
  // that the other seven still pass.
  const Case cases[] = {
      {{}, ""},
      {{{"repl_funding", "大修储备 MRA"}, {"dsra_months", "12"}}, ""},
      {{{"lockup_dscr", "5"}}, "lockup"},
      // The cells out of the cover: both replacement years lock up.
      {{{"repl_funding", "经营现金流"}}, "lockup"},
  };
  for (const auto& c : cases) {
    Json raw = defaults();
    for (const auto& [k, v] : c.changes) raw[k] = v;
    const Json r = compute(raw);
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    EXPECT_EQ(keys_of(r).back(), "checks");
    ASSERT_EQ(r["checks"].size(), keys.size());
    // The failing keys are joined with commas into one text, so a single comparison reports a
    // check that failed against expectation as well as one that passed against it.
    std::string failing;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Json& check = r["checks"][i];
      EXPECT_EQ(keys_of(check), (std::vector<std::string>{"key", "ok", "value", "label", "label_en"}));
      EXPECT_EQ(check["key"], keys[i]);
      EXPECT_FALSE(check["label"].get<std::string>().empty());
      EXPECT_FALSE(check["label_en"].get<std::string>().empty());
      if (!check["ok"].get<bool>()) failing += (failing.empty() ? "" : ",") + keys[i];
    }
    EXPECT_EQ(failing, c.failing) << raw.dump();
  }
}

TEST_F(Calls, SchemaMembersInOrder) {
  Json s = api.call("schema", Json::object());
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"appName", "version", "buildStamp", "groups", "choices", "choicesEn",
                                                  "fieldOptions", "defaults", "cards", "tables", "rules", "disableRules",
                                                  "notes", "notesEn", "scenarios", "scenariosEn", "derivedFields",
                                                  "bounds", "presets"}));
  ASSERT_EQ(s["presets"].size(), engine::SCENARIOS.size());
  EXPECT_EQ(s["presets"][5], (Json{{"name", "海上风电"}, {"name_en", "Offshore Wind"}}));
  // The schema reply is the bare object: unlike compute and preset it has no `ok` member to test.
  EXPECT_FALSE(s.contains("ok"));
  EXPECT_EQ(s["version"], "3.7.7");
  EXPECT_EQ(s["groups"].size(), 11u);
  EXPECT_EQ(keys_of(s["groups"][0]["fields"][0]),
            (std::vector<std::string>{"key", "label", "label_en", "kind", "unit", "unit_en", "hint", "hint_en"}));
  EXPECT_EQ(s["cards"].size(), schema::CARD_DEFS.size());
  EXPECT_EQ(s["tables"].size(), schema::ALL_TABLE_NAMES.size());
  EXPECT_EQ(s["tables"][12]["name_en"], "Glossary");
  EXPECT_EQ(s["scenariosEn"], (Json{"Base", "Conservative", "Optimistic"}));
  EXPECT_EQ(s["defaults"], defaults());
  std::size_t derived_rows = 0;
  for (const auto& g : s["derivedFields"]) derived_rows += g.size();
  EXPECT_EQ(s["derivedFields"].size(), 4u);
  // The 25 rows over four groups match the 25 values build_derived returns, so a derived value
  // added there needs its row in the schema too.
  EXPECT_EQ(derived_rows, 25u);
  // `under` is the key of a form field for some rows and null for others; a reader has to handle
  // both.
  EXPECT_EQ(s["derivedFields"]["储能"][1]["under"], "storage_unit_price");
  EXPECT_EQ(s["derivedFields"]["储能"][0]["under"], nullptr);
}

// What hosts send is the reply serialised, whether built afresh or kept.
TEST_F(Calls, CallTextIsTheReplySerialised) {
  // The text is dumped on one line with Chinese characters left as UTF-8. The replace handler puts
  // U+FFFD for invalid bytes, where the default handler would throw. These settings must match
  // what call_text uses, as the comparison is byte for byte.
  auto line = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const std::pair<const char*, Json> calls[] = {
      {"schema", Json::object()},
      {"schema", Json::object()},  // now from the kept text
      {"schema", Json()},
      {"defaults", Json::object()},
      {"field_options", {{"country", "Kyrgyzstan"}}},
      {"preset", {{"name", "no such scenario"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(api.call_text(name, args), line(api.call(name, args))) << name;
  // The two failures have different types: arguments that are not an object throw CallFailed, an
  // unknown name throws invalid_argument. A host can tell them apart by that.
  EXPECT_THROW(api.call_text("schema", Json::array()), shell::CallFailed);
  EXPECT_THROW(api.call_text("no_such_call", Json::object()), std::invalid_argument);
}

TEST_F(Calls, KeptSchemaFollowsTheBuildStampAndTheMarketData) {
  auto line = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  write_text(web / "build_stamp.txt", "2026-12-19 stamp A\n");
  const std::string first = api.call_text("schema", Json::object());
  EXPECT_NE(first.find(R"("buildStamp":"2026-12-19 stamp A")"), std::string::npos);
  // The second stamp has the same length as the first and is written right after it, so a kept
  // text compared by file size alone would wrongly be reused.
  write_text(web / "build_stamp.txt", "2026-12-19 stamp B\n");
  const std::string rebuilt = api.call_text("schema", Json::object());
  EXPECT_NE(rebuilt.find(R"("buildStamp":"2026-12-19 stamp B")"), std::string::npos);
  EXPECT_EQ(rebuilt, line(api.call("schema", Json::object())));
  const auto before = shell::ApiAccess::live(api);
  api.call("wacc_data", Json::object());
  // Makes sure that the held market data was in fact replaced; without this the comparison that
  // follows could pass on an unchanged schema and prove nothing.
  ASSERT_NE(shell::ApiAccess::live(api), before);
  EXPECT_EQ(api.call_text("schema", Json::object()), line(api.call("schema", Json::object())));
}

TEST_F(Calls, DefaultsAndPresets) {
  Json v = defaults();
  // These keys are left out of the defaults, so a test that needs a language or a currency sets it
  // itself, and a form without them still computes.
  for (const char* absent : {"ui_lang", "ui_lang2", "display_ccy"}) EXPECT_FALSE(v.contains(absent)) << absent;
  EXPECT_EQ(v["scenario"], "基准");
  EXPECT_EQ(v["storage_elec_price"], "");
  Json p = api.call("preset", {{"name", "保守"}});
  EXPECT_TRUE(p["ok"].get<bool>());
  EXPECT_EQ(p["values"]["scenario"], "保守");
  EXPECT_NE(p["values"]["benchmark_tariff"], v["benchmark_tariff"]);
  EXPECT_EQ(api.call("preset", {{"name", "火星"}}), (Json{{"ok", false}, {"error", "未知情景：火星"}}));
  // A scenario the form's choice does not list still presets.
  const std::string offshore = engine::SCENARIOS.back().first;
  EXPECT_EQ(api.call("preset", {{"name", offshore}})["values"]["scenario"], offshore);
}

TEST_F(Calls, FieldOptionsByCountry) {
  // Two currencies are offered in any case, RMB and USD. A third with the value LOCAL is added
  // when the country is known and has its own currency, as for Kyrgyzstan with KGS.
  auto ccy = [&](Json args) { return api.call("field_options", args)["options"]["wacc_ccy"]; };
  EXPECT_EQ(ccy(Json::object()).size(), 2u);
  EXPECT_EQ(ccy({{"country", "Nowhere"}}).size(), 2u);  // no local currency
  Json kg = ccy({{"country", "Kyrgyzstan"}});
  ASSERT_EQ(kg.size(), 3u);
  EXPECT_EQ(kg[0]["t"], "人民币 RMB（10Y 1.679%）");
  EXPECT_EQ(kg[0]["rate"], 1.679);
  EXPECT_EQ(kg[1]["t"], "美元 USD（10Y 5.240%）");
  EXPECT_EQ(kg[2]["v"], "LOCAL");
  EXPECT_EQ(kg[2]["code"], "KGS");
  Json opts = api.call("field_options", {{"country", "Kyrgyzstan"}})["options"];
  EXPECT_EQ(keys_of(opts), (std::vector<std::string>{"wacc_country", "wacc_sector", "wacc_ccy", "rd_method"}));
  EXPECT_EQ(opts["rd_method"][1], (Json{{"v", "0"}, {"t", "否（投资人指定）"}, {"t_en", "No (investor-specified)"}}));
  // The sector is searched for by its label, not by position, so the list may be reordered as long
  // as the label with its beta stays the same.
  bool found = false;
  for (const auto& o : opts["wacc_sector"])
    found = found || o["t"] == "Green & Renewable Energy（βu 0.5500）";
  EXPECT_TRUE(found);
}

TEST_F(Calls, ComputePayloadMembersAndDefaultCards) {
  Json r = compute(defaults());
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "elapsed", "cards", "summary", "firstYear", "derived", "unitMap",
                                                  "ccy", "tables", "waccLive", "waccInfo", "chart", "textMap",
                                                  "lender", "sourcesUses", "checks"}));
  EXPECT_EQ(keys_of(r["summary"]),
            (std::vector<std::string>{"construct", "operate", "investment", "equity", "debt", "wacc", "genType"}));
  EXPECT_EQ(keys_of(r["waccInfo"]), (std::vector<std::string>{"country", "sector", "ccy", "betaU", "erp", "crp", "rf",
                                                              "cds", "creditSpread", "rd", "wacc"}));
  EXPECT_EQ(keys_of(r["chart"]), (std::vector<std::string>{"yr", "k", "cum_p", "cum_e", "cf_project", "revenue", "opex", "t",
                                                            "dscr", "debt_bal"}));
  EXPECT_EQ(r["ccy"], (Json{{"code", "CNY"}, {"unit", "万元"}, {"unit_en", "10K CNY"}, {"prefix", "元"}, {"rate", 1.0}, {"note", ""},
                            {"source", ""}, {"asof", ""}, {"scale", 1.0}}));

  // The cards of the default run, against an independent run of the same values.
  auto last = api.last();
  // The cards and tables below are held against this kept result, so the test must stop here if
  // the run was not kept.
  ASSERT_TRUE(last);
  ASSERT_EQ(r["cards"].size(), schema::CARD_DEFS.size());
  for (std::size_t i = 0; i < schema::CARD_DEFS.size(); ++i) {
    const auto& def = schema::CARD_DEFS[i];
    const Json& card = r["cards"][i];
    EXPECT_EQ(keys_of(card), (std::vector<std::string>{"key", "label", "label_en", "cat", "cat_en", "unit", "unit_en", "text"}));
    EXPECT_EQ(card["key"], def.key);
    EXPECT_EQ(card["unit"], schema::card_unit(def.key));
    // This rebuilds each text from the kept result with the schema's own functions, which proves
    // that card and value belong together but not that the figure is right. The literal list
    // further down does that part.
    EXPECT_EQ(card["text"], schema::fmt_card(schema::card_value(last->result, def.key), def.kind)) << def.key;
  }
  // The default run as the page shows it (the engine's golden PV run with the embedded market data).
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"project_irr", "13.30%"},  {"mirr_project", "11.99%"},  {"mirr_equity", "13.86%"},  {"equity_irr", "18.31%"},
      {"project_npv", "5,521"},   {"equity_npv", "9,749"},     {"lcoe", "0.2858"},        {"project_payback", "7.86"},
      {"min_dscr", "1.49"},       {"avg_dscr", "1.53"},        {"min_icr", "2.28"},       {"peak_debt_ratio", "70.00%"},
      {"total_investment", "43,749"}, {"station_invest", "36,872"}, {"storage_invest", "7,675"},
      {"equity_total", "13,125"}, {"unit_cost_w", "3.50"},     {"wacc_capm", "11.46%"},   {"avg_roe", "23.30%"},
      {"min_llcr", "1.49"},       {"min_plcr", "2.42"},        {"lockup_years", "0"},
  };
  ASSERT_EQ(shown.size(), r["cards"].size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(r["cards"][i]["key"], shown[i].first);
    EXPECT_EQ(r["cards"][i]["text"], shown[i].second) << shown[i].first;
  }

  const int n = last->result.n;
  EXPECT_EQ(n, 26);
  for (const auto& table_def : schema::TABLE_DEFS) EXPECT_EQ(r["tables"][std::string(table_def.name)]["rows"].size(), 26u) << table_def.name;
  EXPECT_EQ(r["tables"].size(), 16u);
  // Years count from 1: the last of the 26 entries, at index 25, holds 26.
  EXPECT_EQ(r["chart"]["yr"][25], 26);
  EXPECT_EQ(r["firstYear"].size(), 6u);
  EXPECT_EQ(r["firstYear"][0]["label"], "营业收入");
  EXPECT_EQ(r["derived"]["d_stor_eq_hours"], "210.0");
  EXPECT_EQ(r["derived"]["d_storage_ratio_ref"], "15%");
  EXPECT_EQ(r["derived"]["d_storage_duration_ref"], "4.0 h");
  EXPECT_EQ(r["waccInfo"]["country"], "Kyrgyzstan");
  EXPECT_EQ(r["waccInfo"]["creditSpread"], 0.0275);
  EXPECT_EQ(r["waccInfo"]["cds"], 0.0552);
  // The reply carries the very market data that the Api holds, so the page shows what the run was
  // computed with.
  EXPECT_EQ(r["waccLive"], *shell::ApiAccess::live(api));
  // The unit row names the unit the amounts are in.
  EXPECT_NE(r["tables"]["决策信息模版"].dump(-1, ' ', false).find("单位：人民币万元"), std::string::npos);
}

TEST_F(Calls, ComputeFailuresAndCurrencyLabels) {
  Json v = defaults();
  v["display_ccy"] = "";
  EXPECT_EQ(compute(v), (Json{{"ok", false}, {"error", "ValueError: 「计价货币」取值无效："}, {"field", "display_ccy"}}));
  // The refusal came before any run, so nothing has been kept yet.
  EXPECT_FALSE(api.last());
  v["display_ccy"] = "USD";  // the code, not its label: computes in CNY
  Json r = compute(v);
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["ccy"]["code"], "CNY");
  auto kept = api.last();
  v["debt_ratio"] = "abc";
  EXPECT_FALSE(compute(v)["ok"].get<bool>());
  EXPECT_EQ(api.last(), kept);  // a failed decoding keeps the previous result
}

// A run asked for ahead of the press answers as a pressed one, and keeps nothing:
// the export still writes the run last pressed.
TEST_F(Calls, ComputeAheadAnswersTheSameAndKeepsThePressedRun) {
  Json v = defaults();
  ASSERT_TRUE(compute(v)["ok"].get<bool>());
  // Taken before the run made ahead, this is what last() must still return afterwards. The later
  // comparison with pressed_run shows that an ordinary compute of the same form does replace it.
  const auto kept = api.last();
  v["debt_ratio"] = "55";
  Json ahead = api.call("compute", Json{{"raw", v}, {"ahead", true}});
  ASSERT_TRUE(ahead["ok"].get<bool>()) << ahead.dump();
  EXPECT_EQ(api.last(), kept);
  Json pressed = api.call("compute", Json{{"raw", v}});
  // `elapsed` is a measured time and differs between two equal runs, so it is taken out of both
  // replies before they are compared whole.
  ahead.erase("elapsed");
  pressed.erase("elapsed");
  EXPECT_EQ(ahead, pressed);
  const auto pressed_run = api.last();
  EXPECT_NE(pressed_run, kept);
  // call_text has to honour `ahead` as call does: this run uses the default form again, and last()
  // must still be the one pressed at a debt ratio of 55.
  const std::string text = api.call_text("compute", Json{{"raw", defaults()}, {"ahead", true}});
  EXPECT_NE(text.find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(api.last(), pressed_run);
}

// Every refusal of a form value names the field by its label and carries its key, the
// same in every call that runs the model, before any run.
TEST_F(Calls, BadFormValuesAreRefusedByFieldInEveryRunningCall) {
  // The prefix tells the two stages apart. "ValueError" is for text that cannot be read, such as
  // "1,000", where a grouping comma is not accepted. "InvalidInput" is for a number that was read
  // but lies outside its bounds; it comes in both languages and repeats the number in the form's
  // own unit, 150 and not 1.5.
  const struct {
    const char* key;
    const char* text;
    const char* error;
  } cases[] = {
      {"gen_type", "solar", "ValueError: 「发电类型」取值无效：solar"},
      {"debt_ratio", "abc", "ValueError: 「债务占比」不是有效数字：abc"},
      {"cap_dc_mw", "1,000", "ValueError: 「直流装机（DC）」不是有效数字：1,000"},
      {"debt_ratio", "150",
       "InvalidInput: 「债务占比」必须在 0 到 100% 之间：150 · Debt ratio must be between 0 and 100%: 150"},
      {"wc_loan_ratio", "-5",
       "InvalidInput: 「流贷占比」必须在 0 到 100% 之间：-5 · WC Loan Ratio must be between 0 and 100%: -5"},
      {"cap_dc_mw", "0", "InvalidInput: 「直流装机（DC）」必须大于 0：0 · DC Capacity must be greater than 0: 0"},
      {"cap_ac_mw", "-100",
       "InvalidInput: 「交流装机（AC）」必须大于 0：-100 · AC Capacity must be greater than 0: -100"},
      {"actual_gen_hours", "8761",
       "InvalidInput: 「首年发电小时数」必须在 0 到 8760 小时之间：8761 · First-Year Generation Hours must be "
       "between 0 and 8760 h: 8761"},
      {"oper_period", "0",
       "InvalidInput: 「运营期」必须是 1 到 100 之间的整数年：0 · Operating Period must be a whole number of "
       "years from 1 to 100: 0"},
      {"target_dscr", "0.8", "InvalidInput: 「目标 DSCR」必须在 1 到 5 倍之间：0.8 · Target DSCR must be between 1 and 5×: 0.8"},
      {"fx_rate", "0", "InvalidInput: 「自定汇率」必须大于 0：0 · Your Exchange Rate must be greater than 0: 0"},
      {"fx_rate", "7,2", "ValueError: 「自定汇率」不是有效数字：7,2"},
      {"amount_scale", "千", "ValueError: 「金额单位」取值无效：千"},
  };
  for (const auto& c : cases)
    for (const char* call : {"compute", "scenarios", "sensitivity", "term_sensitivity"}) {
      // Thirteen bad values go through four calls, 52 in all, each on a fresh copy of the defaults
      // so that just one field is wrong. The whole reply is compared, which means a refusal may
      // carry nothing besides ok, error and field.
      Json v = defaults();
      v[c.key] = c.text;
      EXPECT_EQ(api.call(call, {{"raw", v}}), (Json{{"ok", false}, {"error", c.error}, {"field", c.key}}))
          << call << " " << c.key;
    }
  EXPECT_FALSE(api.last());
}

// A loan sized and sculpted on the cash flow, as the page shows it: the covenant levels
// and the DSCR the chart draws, and sources and uses that add up to the investment.
TEST_F(Calls, TheLendersViewOfASculptedLoan) {
  Json v = defaults();
  v["repay_method"] = "按目标 DSCR 雕塑";
  v["debt_sizing"] = "按目标 DSCR（债务比例为上限）";
  v["target_dscr"] = "1.6";
  Json r = compute(v);
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  const Json& lender = r["lender"];
  // The reply gives codes where the form has texts: 2 for the sizing chosen above and 3 for the
  // sculpted repayment.
  EXPECT_EQ(lender["sizing"], 2);
  EXPECT_EQ(lender["method"], 3);
  // With the debt ratio's ceiling not reached, it is the target that sizes the loan. That is why
  // the DSCR of every repayment year can be expected to equal 1.6 exactly.
  EXPECT_EQ(lender["capBinds"], false);
  EXPECT_EQ(lender["noDebt"], false);
  EXPECT_EQ(lender["sculptDscr"], 1.6);
  EXPECT_EQ(lender["lockupDscr"], 1.1);
  EXPECT_EQ(lender["debt"], r["summary"]["debt"]);
  const int t = r["chart"]["t"];
  for (int i = 0; i < static_cast<int>(r["chart"]["dscr"].size()); ++i) {
    // The loan is repaid over ten years that start at index t. With t = 1 that is indices 1 to 10;
    // before and after them there is no debt service to cover, and the chart holds null.
    if (i >= t && i < t + 10)
      EXPECT_EQ(r["chart"]["dscr"][i], 1.6) << i;
    else
      EXPECT_TRUE(r["chart"]["dscr"][i].is_null()) << i;
  }
  const Json& su = r["sourcesUses"];
  double uses = 0, sources = 0;
  for (const auto& l : su["uses"]) uses += l["value"].get<double>();
  for (const auto& l : su["sources"]) sources += l["value"].get<double>();
  EXPECT_NEAR(uses, su["totalUses"].get<double>(), 0.5);
  EXPECT_NEAR(sources, su["totalSources"].get<double>(), 0.5);
  EXPECT_NEAR(su["totalUses"].get<double>(), r["summary"]["investment"].get<double>(), 0.1);
  EXPECT_NEAR(su["totalSources"].get<double>(), r["summary"]["investment"].get<double>(), 0.1);

  // With the loan the ratio gives, a one-year tenor is refused by the fields' labels.
  v["debt_sizing"] = "按债务比例";
  // Sizing has to go back to the debt ratio first: a loan sized on cash flow would shrink to fit
  // one year, while one set by ratio keeps its size and cannot be carried.
  v["debt_tenor"] = "1";
  Json refused = compute(v);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["field"], "debt_tenor");
  const std::string why = refused["error"];
  // rfind with position 0 matches at the start of the text only, so this is a test for a prefix;
  // the figures after it are left free.
  EXPECT_EQ(why.rfind("InvalidInput: 「借款期限」1 年内项目无法承载", 0), 0u) << why;
  EXPECT_NE(why.find("Debt Tenor"), std::string::npos) << why;
  // One year is "1 year" in English, by the plural rule.
  EXPECT_NE(why.find("Over a Debt Tenor of 1 year the project"), std::string::npos) << why;
}

TEST_F(Calls, TheSchemaReportsTheBoundsInFormUnits) {
  const Json b = api.call("schema", Json::object())["bounds"];
  // Bounds are given as the user types them, so a share runs from 0 to 100 and not from 0 to 1.
  // minOpen marks a limit that is itself refused: a debt ratio of 0 is fine, a capacity of 0 is
  // not.
  EXPECT_EQ(b["debt_ratio"], (Json{{"kind", "share"}, {"min", 0.0}, {"max", 100.0}, {"minOpen", false}, {"maxOpen", false}}));
  EXPECT_EQ(b["cap_dc_mw"], (Json{{"kind", "positive"}, {"min", 0.0}, {"max", 100000.0}, {"minOpen", true}, {"maxOpen", false}}));
  EXPECT_EQ(b["debt_rate"], (Json{{"kind", "rate"}, {"min", -5.0}, {"max", 50.0}, {"minOpen", false}, {"maxOpen", false}}));
  EXPECT_EQ(b["epc_price_station"]["max"], 1000.0);
  EXPECT_EQ(b["dsra_months"]["max"], 24.0);
  // The one limit by another field: a loan repaid within the operating period.
  EXPECT_EQ(b["debt_tenor"]["atMost"], "oper_period");
  EXPECT_FALSE(b["oper_period"].contains("atMost"));
  EXPECT_EQ(b["actual_gen_hours"]["max"], 8760.0);
  EXPECT_EQ(b["oper_period"]["kind"], "wholeYears");
  EXPECT_EQ(b.size(), engine::INPUT_BOUNDS.size());
  // Every bound sits on a form field, so the page can check it before sending.
  for (const auto& [key, row] : b.items()) EXPECT_TRUE(schema::KNOWN_KEYS.contains(key)) << key;
}

// A valid input that a ±10 % step moves past its bounds leaves an empty cell, not a
// refused table: the user's own value is fine.
TEST_F(Calls, SensitivityStepsPastABoundGiveEmptyCells) {
  Json v = defaults();
  // The steps are relative: 95 % moved up by a tenth is 104.5 %, past the limit of 100, while a
  // tenth down is 85.5 %. So only the cell at index 2 may be empty.
  v["debt_ratio"] = "95";
  Json r = api.call("sensitivity", {{"raw", v}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  for (const auto& row : r["rows"]) {
    if (row["label"] != "债务比例") continue;
    EXPECT_TRUE(row["cells"][2]["irr"].is_null());
    EXPECT_TRUE(row["cells"][1]["irr"].is_number());
    EXPECT_TRUE(row["cells"][0]["irr"].is_number());
  }
}

TEST_F(Calls, LanguagesOfTheReply) {
  Json v = defaults();
  v["ui_lang2"] = "无（单语言）";
  Json r = compute(v);
  // With no second language chosen, `sub`, the second line of each unit, must be empty, not a
  // repeat of `main`.
  for (const auto& [unit, entry] : r["unitMap"].items()) EXPECT_EQ(entry["sub"], "") << unit;

  v["ui_lang"] = "English 英语 (en)";
  r = compute(v);
  auto card = [&](std::string_view key) {
    for (const auto& c : r["cards"])
      if (c["key"] == key) return c;
    return Json();
  };
  EXPECT_EQ(card("project_npv")["unit"], "10K CNY");
  EXPECT_EQ(card("lcoe")["unit"], "CNY/kWh");
  EXPECT_EQ(card("min_dscr")["unit"], "");
  // The map is still keyed by the Chinese unit when the page is in English; only the entry's text
  // changes. Code that looks a unit up must use the Chinese form.
  EXPECT_EQ(r["unitMap"]["万元"]["main"], "10K CNY");
}

TEST_F(Calls, NoOperatingYearGivesEmptyFirstYear) {
  // The whole period is construction: the engine must either run or refuse, never crash.
  Json v = defaults();
  v["construct_period"] = "3";
  v["oper_period"] = "0";
  Json r = compute(v);
  // Either outcome passes, so long as it is a whole one: a run without operating years has an
  // empty firstYear, a refusal says why. As the operating period must be from 1 to 100, a value of
  // 0 takes the second branch.
  if (r["ok"].get<bool>()) {
    EXPECT_EQ(r["summary"]["operate"], 0);
    EXPECT_TRUE(r["firstYear"].empty());
  } else {
    EXPECT_FALSE(r["error"].get<std::string>().empty());
  }
}

TEST_F(Calls, ScenarioRows) {
  Json r = api.call("scenarios", {{"raw", defaults()}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  ASSERT_EQ(r["rows"].size(), 3u);
  EXPECT_EQ(keys_of(r["rows"][0]),
            (std::vector<std::string>{"name", "name_en", "pirr", "eirr", "npv", "enpv", "lcoe", "dscr", "payback"}));
  EXPECT_EQ(r["rows"][1]["name"], "保守");
  EXPECT_EQ(r["rows"][2]["name_en"], "Optimistic");
  // The base row is the model on the form's own values.
  Json plain = compute(defaults());
  // Card 0 is project_irr. Both sides are display texts, so they agree to the precision the page
  // shows.
  EXPECT_EQ(r["rows"][0]["pirr"], plain["cards"][0]["text"]);
  EXPECT_FALSE(api.call("scenarios", {{"raw", {{"debt_ratio", "x"}}}})["ok"].get<bool>());
}

// 保守 and 乐观 act on the user's project: each override scales the user's own value by
// the share it moves the default plant's, so every row is a run of explicitly scaled
// inputs; on the default form that is the scenario's own figures, as before.
TEST_F(Calls, ScenarioRowsActOnTheUsersOwnInputs) {
  // These are the default plant's own values, the denominators of each scenario's scaling. They
  // repeat figures held by the schema and must change along with its defaults.
  const double hours = 1542.0, tariff = 0.4015, epc = 2.8976;
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> form;  // changes to the defaults
    double my_hours, my_tariff;
  } cases[] = {
      {"the default PV plant", {}, hours, tariff},
      {"the offshore wind preset", {{"gen_type", "风电"}, {"plant_type", "海上"}, {"construct_period", "2"},
                                    {"actual_gen_hours", "3340"}, {"scenario", "海上风电"}}, 3340.0, tariff},
      {"a PPA tariff of 0.32", {{"benchmark_tariff", "0.32"}}, hours, 0.32},
  };
  const struct {
    const char* name;
    // Each row has the absolute figures a scenario gives the default plant. For 保守 the hours are
    // 1470 against 1542, a factor of about 0.9533.
    double hours, tariff, epc, beta;
  } scen[] = {{"基准", hours, tariff, epc, 0.55}, {"保守", 1470.0, 0.3, 3.4642, 0.53}, {"乐观", 1620.0, 0.4, 3.1353, 0.55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json v = defaults();
    for (const auto& [k, t] : c.form) v[k] = t;
    const Json r = api.call("scenarios", {{"raw", v}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    for (std::size_t i = 0; i < 3; ++i) {
      engine::ParamSet p = schema::coerce_params(v);
      // The factor is applied to the user's value: offshore wind with 3340 hours under 保守 runs
      // with 3340 × 1470 / 1542, about 3184.05 hours, not with 1470.
      p.set("actual_gen_hours", scen[i].hours == hours ? c.my_hours : c.my_hours * (scen[i].hours / hours));
      p.set("benchmark_tariff", scen[i].tariff == tariff ? c.my_tariff : c.my_tariff * (scen[i].tariff / tariff));
      // No case changes the EPC price or beta in the form, so scaling the default gives the
      // scenario's own figure and it can be set directly. A case that changed either one would
      // need the same scaling as the two lines above.
      p.set("epc_price_station", scen[i].epc);
      p.set("beta_u", scen[i].beta);
      // The run goes through the Api's held market data, as the comparison itself does; a bare
      // engine run could use other rates and give other figures.
      const auto& mt = shell::ApiAccess::compute_with_live(api, p).metrics;
      const Json& row = r["rows"][i];
      EXPECT_EQ(row["name"], scen[i].name);
      // The rows hold formatted text, so the expected figures go through the same formatters with
      // the same number of decimals.
      EXPECT_EQ(row["pirr"], schema::fmt_pct(mt.get("project_irr"))) << scen[i].name;
      EXPECT_EQ(row["npv"], schema::fmt_num(mt.get("project_npv"), 0)) << scen[i].name;
      EXPECT_EQ(row["lcoe"], schema::fmt_num(mt.get("lcoe"), 4)) << scen[i].name;
    }
  }
  // The built-in 乐观 raises the EPC price, so on the default plant it stays below the base.
  const Json pv = api.call("scenarios", {{"raw", defaults()}})["rows"];
  EXPECT_EQ(pv[0]["pirr"], "13.30%");
  EXPECT_EQ(pv[2]["pirr"], "12.99%");
}

// The page's scenario buttons: only the keys the scenario overrides change, relatively;
// switching never stacks one scenario on another, and 基准 gives the user's values back.
TEST_F(Calls, ScenarioButtonsChangeOnlyTheirKeysOnTheUsersForm) {
  // The form starts as the offshore preset and then gets a name and a tariff of its own, so a
  // scenario that overwrote the form with its full preset would be caught.
  Json mine = api.call("preset", {{"name", "海上风电"}})["values"];
  mine["project_name"] = "Issyk-Kul Offshore";
  mine["benchmark_tariff"] = "0.32";
  Json r = api.call("preset", {{"name", "乐观"}, {"raw", mine}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  // 乐观 moves three inputs: hours from 1542 to 1620, the tariff from 0.4015 to 0.4 and the EPC
  // price from 2.8976 to 3.1353. `scenario` changes as well but is not reported here.
  EXPECT_EQ(r["changed"], (Json{"actual_gen_hours", "benchmark_tariff", "epc_price_station"}));
  const Json& up = r["values"];
  // The expected values are about 3508.95 hours and a tariff of about 0.3188, passed through
  // display_value because the form holds text and not numbers.
  EXPECT_EQ(up["actual_gen_hours"], schema::display_value("actual_gen_hours", 3340.0 * 1620.0 / 1542.0));
  EXPECT_EQ(up["benchmark_tariff"], schema::display_value("benchmark_tariff", 0.32 * 0.4 / 0.4015));
  EXPECT_EQ(up["scenario"], "乐观");
  for (const auto& [k, t] : mine.items()) {
    if (k != "actual_gen_hours" && k != "benchmark_tariff" && k != "epc_price_station" && k != "scenario") {
      EXPECT_EQ(up[k], t) << k;
    }
  }
  // The comparison reads a form in 乐观 as the project under 乐观: the same rows as before
  // (up to the six significant digits a form value keeps, so the NPV's last digit may move).
  const Json rows_up = api.call("scenarios", {{"raw", up}})["rows"], rows = api.call("scenarios", {{"raw", mine}})["rows"];
  for (std::size_t i = 0; i < 3; ++i)
    for (const char* m : {"name", "pirr", "eirr", "lcoe", "dscr", "payback"}) EXPECT_EQ(rows_up[i][m], rows[i][m]) << i << m;

  Json down = api.call("preset", {{"name", "保守"}, {"raw", up}})["values"];
  // The starting point is a form already in 乐观, yet the factor applies to the original 3340 hours
  // and gives about 3184.05. Scaling the form's 3508.95 again would give about 3345.
  EXPECT_EQ(down["actual_gen_hours"], schema::display_value("actual_gen_hours", 3340.0 * 1470.0 / 1542.0));
  Json back = api.call("preset", {{"name", "基准"}, {"raw", down}})["values"];
  // The value has been through two scenarios as rounded text and must still come back as "3340",
  // exactly as the user had it.
  EXPECT_EQ(back["actual_gen_hours"], "3340");
  EXPECT_EQ(back["benchmark_tariff"], "0.32");
  EXPECT_EQ(back["epc_price_station"], mine["epc_price_station"]);
  EXPECT_EQ(back["gen_type"], "风电");
  EXPECT_EQ(back["project_name"], "Issyk-Kul Offshore");

  mine["debt_ratio"] = "150";
  // The form's own values are checked before any scaling: a bad debt ratio is refused by its key,
  // although 乐观 does not touch that field.
  EXPECT_EQ(api.call("preset", {{"name", "乐观"}, {"raw", mine}})["field"], "debt_ratio");
}

TEST_F(Calls, SensitivityRowsAndMiddleCell) {
  Json v = defaults();
  Json r = api.call("sensitivity", {{"raw", v}});
  ASSERT_TRUE(r["ok"].get<bool>());
  // The first label is written with the minus sign U+2212, not with a hyphen, so a text comparison
  // against "-10%" would fail.
  EXPECT_EQ(r["levels"], (Json{"−10%", "基准 Base", "+10%"}));
  ASSERT_EQ(r["rows"].size(), 12u);
  EXPECT_EQ(keys_of(r["rows"][0]), (std::vector<std::string>{"label", "label_en", "base", "cells"}));
  EXPECT_EQ(keys_of(r["rows"][0]["cells"][0]), (std::vector<std::string>{"irr", "mirr", "eq_irr", "npv", "dscr"}));

  compute(v);
  // `plain` refers into the run the Api holds, so no further compute may be pressed before its
  // last use. The sensitivity calls are harmless here, as they keep nothing.
  const auto& plain = api.last()->result.metrics;
  // The middle cell moves nothing, so whatever the row's driver is, it must give the plain run's
  // figures. These are numbers and not formatted texts, hence the comparison as doubles.
  for (const auto& row : r["rows"]) {
    const Json& mid = row["cells"][1];
    EXPECT_DOUBLE_EQ(mid["irr"].get<double>(), plain.get("project_irr")) << row["label"];
    EXPECT_DOUBLE_EQ(mid["npv"].get<double>(), plain.get("project_npv")) << row["label"];
    EXPECT_DOUBLE_EQ(mid["dscr"].get<double>(), plain.get("min_dscr")) << row["label"];
  }
  EXPECT_EQ(r["rows"][6]["label"], "债务比例");
  // The base is in the engine's unit, 0.7, where the form would show 70.
  EXPECT_DOUBLE_EQ(r["rows"][6]["base"].get<double>(), 0.7);

  v["storage_ratio"] = "0";
  Json fewer = api.call("sensitivity", {{"raw", v}});
  // A storage ratio of 0 has no ±10 % to move by, and its row is left out: eleven rows remain of
  // twelve.
  EXPECT_EQ(fewer["rows"].size(), 11u);
  // A driver the form leaves out moves from its default, as the run reads it.
  v.erase("land_rent_usd");
  EXPECT_EQ(api.call("sensitivity", {{"raw", v}})["rows"], fewer["rows"]);
}

TEST_F(Calls, TenorRowsAndKeptResult) {
  compute(defaults());
  auto kept = api.last();
  Json r = api.call("term_sensitivity", {{"raw", defaults()}});
  ASSERT_TRUE(r["ok"].get<bool>());
  ASSERT_EQ(r["rows"].size(), 7u);
  std::vector<int> terms;
  for (const auto& row : r["rows"]) terms.push_back(row["term"].get<int>());
  EXPECT_EQ(terms, shell::TERM_LEVELS);
  EXPECT_EQ(keys_of(r["rows"][0]), (std::vector<std::string>{"term", "pirr", "pmirr", "eirr", "emirr", "dscr"}));
  api.call("scenarios", {{"raw", defaults()}});
  api.call("sensitivity", {{"raw", defaults()}});
  EXPECT_EQ(api.last(), kept);  // the comparison runs keep nothing
}

TEST_F(Calls, MarketInputsOfARun) {
  // A NaN in the table marks a figure that is not checked for that country. Kyrgyzstan and Germany
  // share the same DSCR text but expect spreads of 0.0275 and 0.0075, so the spread depends on the
  // country as well as on the cover.
  struct Case {
    const char* country;
    const char* dscr;
    double credit_spread, crp, cds, local;
  } cases[] = {
      {"Kyrgyzstan", "1.836", 0.0275, 0.0841, 0.0552, 0.16},
      {"Kyrgyzstan", "", 0.0275, 0.0841, 0.0552, 0.16},
      {"Germany", "1.836", 0.0075, 0.0, 0.0, 0.0},
      {"China", "1.2", 0.05, std::nan(""), std::nan(""), std::nan("")},
      {"Turkey", "1.2", 0.06, std::nan(""), std::nan(""), std::nan("")},
  };
  for (const auto& c : cases) {
    engine::ParamSet p{{"wacc_country", std::string(c.country)}, {"wacc_sector", std::string("Green & Renewable Energy")}};
    // An empty text leaves wacc_dscr unset; the second row shows that Kyrgyzstan then gets the
    // same spread as with 1.836.
    if (*c.dscr) p.set("wacc_dscr", std::stod(c.dscr));
    // The call writes the market inputs into p itself, and it is p, not the returned result, that
    // the checks below read.
    shell::ApiAccess::compute_with_live(api, p);
    EXPECT_NEAR(p.num("credit_spread"), c.credit_spread, 1e-12) << c.country << " " << c.dscr;
    if (!std::isnan(c.crp)) {
      EXPECT_NEAR(p.num("crp"), c.crp, 1e-12) << c.country;
      EXPECT_NEAR(p.num("country_def_spread"), c.cds, 1e-12) << c.country;
      EXPECT_NEAR(p.num("risk_free_rate_local"), c.local, 1e-12) << c.country;
    }
    EXPECT_NEAR(p.num("beta_u"), 0.55, 1e-12);
    EXPECT_NEAR(p.num("erp"), 0.0423, 1e-12);
    EXPECT_NEAR(p.num("risk_free_rate_usd"), 0.0524, 1e-12);
    EXPECT_NEAR(p.num("risk_free_rate_cny"), 0.01679, 1e-12);
  }
  // A country and a sector that the data does not have must not stop the run: crp and beta_u are
  // left out of the set, so the engine falls back on its own values, while the local rate becomes
  // 0.
  engine::ParamSet unknown{{"wacc_country", std::string("Atlantis")}, {"wacc_sector", std::string("Alchemy")}};
  shell::ApiAccess::compute_with_live(api, unknown);
  EXPECT_FALSE(unknown.contains("crp"));
  EXPECT_FALSE(unknown.contains("beta_u"));
  EXPECT_EQ(unknown.num("risk_free_rate_local"), 0.0);
  EXPECT_NEAR(unknown.num("credit_spread"), 0.0275, 1e-12);
}

TEST_F(Calls, WaccDataReplacesTheHeldData) {
  Json r = api.call("wacc_data", Json::object());
  EXPECT_TRUE(r["ok"].get<bool>());
  EXPECT_EQ(r["source"], "fallback");
  // The answer and the data held for later runs must be the same object content, so the page and
  // the next compute agree.
  EXPECT_EQ(r, *shell::ApiAccess::live(api));
  // A forced refresh that reaches nothing still answers market data, and holds it.
  Json forced = api.call("wacc_data", {{"force", true}});
  EXPECT_TRUE(forced["ok"].get<bool>());
  EXPECT_FALSE(forced["live"].get<bool>());
  EXPECT_EQ(forced, *shell::ApiAccess::live(api));
  EXPECT_TRUE(forced["countries"].contains("Kyrgyzstan"));
}

TEST(Derived, ScaleAppliesToMoneyAndPricesOnly) {
  engine::ModelResult m = engine::compute();
  // The 0.5 is just a factor that is easy to check, not a real exchange rate: every amount in
  // money has to come out halved, every figure in hours or per cent unchanged.
  Json cny = shell::build_derived(m, 1.0), usd = shell::build_derived(m, 0.5);
  EXPECT_EQ(cny.size(), 25u);
  for (const char* same : {"d_stor_eq_hours", "d_guar_hours_y1", "d_storage_ratio_ref", "d_storage_duration_ref"})
    EXPECT_EQ(cny[same], usd[same]) << same;
  EXPECT_EQ(usd["d_epc_station"], schema::group_fixed(m.p.num("epce_station") * 0.5, 1));
  // A price keeps its number of decimals after scaling, so half of 0.4015 is still six characters
  // long. The lengths are compared to avoid depending on how the last digit rounds.
  EXPECT_EQ(usd["d_guar_tariff"].get<std::string>().size(), cny["d_guar_tariff"].get<std::string>().size());
  EXPECT_EQ(cny["d_storage_tariff_ref"], cny["d_guar_tariff"]);
}

// The panel shows the hours and the tariff the run itself used in its first year.
TEST(Derived, HoursAndTariffAreTheRunsOwn) {
  using I = std::int64_t;
  // The texts can be checked by hand. Storage takes 210 of the plant's 1,542 hours, which leaves
  // 1,332.0; a line loss of 0.1 makes that 1,198.8. Market hours above the plant's own leave 0.0,
  // not a negative number. With a discount of 0.2 and a subsidy of 0.05 the tariff is 0.4015 × 0.8
  // + 0.05 = 0.3712, and a subsidy with no years adds nothing.
  const struct {
    const char* what;
    engine::ParamSet overrides;
    const char* hours;   // d_guar_hours_y1
    const char* tariff;  // d_guar_tariff
  } cases[] = {
      {"defaults", {}, "1,332.0", "0.4015"},
      {"storage kept in the plant", {{"storage_rev_on", I{0}}}, "1,542.0", "0.4015"},
      {"market hours beyond the plant's", {{"actual_gen_hours", 300.0}, {"market_trade_hours", 500.0}}, "0.0", "0.4015"},
      {"line loss", {{"line_loss", 0.1}}, "1,198.8", "0.4015"},
      {"a subsidy for the first years",
       {{"subsidy_years", 10.0}, {"subsidy_price", 0.05}, {"guarantee_discount", 0.2}}, "1,332.0", "0.3712"},
      {"a subsidy that has no years", {{"subsidy_years", 0.0}, {"subsidy_price", 0.05}}, "1,332.0", "0.4015"},
      {"a tax-inclusive tariff", {{"tariff_incl_tax", I{1}}}, "1,332.0", "0.4015"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::ModelResult m = engine::compute(c.overrides);
    const Json d = shell::build_derived(m, 1.0);
    EXPECT_EQ(d["d_guar_hours_y1"], c.hours);
    // The hours are checked twice: the literal above fixes the figure, this line ties the panel to
    // the run's own array, so neither can drift without a failure.
    EXPECT_EQ(d["d_guar_hours_y1"], schema::group_fixed(m.array("h_guar")[m.t], 1));
    EXPECT_EQ(d["d_guar_tariff"], c.tariff);
    EXPECT_EQ(d["d_stor_eq_hours"], schema::group_fixed(m.scalar("stor_eq_hours"), 1));
  }
}

TEST_F(Calls, RepliesCarryNoNonFiniteNumbers) {
  Json v = defaults();
  v["debt_ratio"] = "0";  // no debt: the DSCR cells are undefined
  Json r = api.call("term_sensitivity", {{"raw", v}});
  ASSERT_TRUE(r["ok"].get<bool>());
  // A std::function is used because the lambda has to call itself. Iterating over a JSON object
  // yields its values, so one loop walks objects and arrays alike down to every number.
  std::function<void(const Json&)> check = [&](const Json& j) {
    if (j.is_number_float()) {
      EXPECT_TRUE(std::isfinite(j.get<double>()));
    }
    if (j.is_structured())
      for (const auto& x : j) check(x);
  };
  check(r);
  EXPECT_EQ(r["rows"][0]["dscr"], nullptr);
}

TEST_F(Calls, UnknownCallAndQuitTable) {
  EXPECT_THROW(api.call("nope", Json::object()), std::invalid_argument);
  // The 23 calls of the page's table keep their order; later calls come before quit.
  const std::vector<std::string> table = {
      "schema", "field_options", "preset", "defaults", "wacc_data", "compute", "scenarios", "sensitivity",
      "term_sensitivity", "fx_rate", "i18n", "export", "profiles", "save_profile", "load_profile", "delete_profile",
      "autosave", "last_session", "save_to_file", "save_current", "current_file", "open_file", "quit"};
  const auto& names = Api::call_names();
  // Calls may be added between the 22nd name and quit: the first 22 are compared in order, then
  // only the last one is fixed. Comparing the set's size with the list's rules out a name listed
  // twice.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 22), std::vector<std::string>(table.begin(), table.end() - 1));
  EXPECT_EQ(names.back(), "quit");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

}  // namespace
}  // namespace tarvo::test

namespace tarvo::test {
namespace {

// Has no shared Api, unlike Calls: the first test needs several, each set up as a different host
// would do it, and the second one shares its own among threads.
class Quit : public Sandbox {};

// quit replies at once and leaves the end to the host's own loop: the window closes
// 0.35 s later (the desktop window tests see the real one go and the program end with
// 0), a headless host ends its loop as late; the Api itself ends nothing.
TEST_F(Quit, RepliesAndLeavesTheEndToTheHostsLoop) {
  constexpr std::chrono::milliseconds delay{350};
  const Json ok{{"ok", true}};
  std::vector<std::chrono::milliseconds> loop_ends;
  // Records every delay the end-of-loop callback is given, so the checks see how often it was
  // called as well as with what value.
  const auto note_end = [&](std::chrono::milliseconds d) { loop_ends.push_back(d); };
  {
    shell::Api api;
    ScriptedWindow window;
    api.set_window(&window);
    // Both a window and a loop callback are set here to prove which one wins: the window is asked
    // to close and the callback stays unused.
    api.set_end_loop(note_end);
    EXPECT_EQ(api.call("quit", Json::object()), ok);
    EXPECT_EQ(window.closes_asked, 1);
    EXPECT_EQ(window.close_delay, delay);
    EXPECT_TRUE(loop_ends.empty()) << "a window ends with its own loop";
  }
  {
    shell::Api api;
    api.set_end_loop(note_end);
    EXPECT_EQ(api.call("quit", Json::object()), ok);
    // Without a window the callback gets exactly one call, with the same 350 ms a window would be
    // given.
    EXPECT_EQ(loop_ends, std::vector{delay});
  }
  shell::Api bare;  // tarvo-cli call: the reply alone, and this process goes on
  EXPECT_EQ(bare.call("quit", Json::object()), ok);
}

TEST_F(Quit, OverlappingCallsEachSeeAWholeState) {
  shell::Api api;
  const Json base = api.call("defaults", Json::object())["values"];
  std::vector<std::thread> threads;
  // Worker threads only count failures, in an atomic; the expectation is checked once on the
  // test's own thread after all of them have been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread exports to a file of its own, w0.xlsx to w3.xlsx, so the threads share the Api
      // but never a target file.
      std::string book = "w";
      book += std::to_string(t);
      book += ".xlsx";
      for (int i = 0; i < 5; ++i) {
        Json v = base;
        // The ratios run from 50 (t = 0, i = 0) to 69 (t = 3, i = 4) without a repeat, so the
        // twenty computes are all different runs and stay within the bound of 100.
        v["debt_ratio"] = std::to_string(50 + t * 5 + i);
        if (!api.call("compute", {{"raw", v}})["ok"].get<bool>()) ++failures;
        auto last = api.last();
        // The run read here may be another thread's, so nothing particular to this thread's debt
        // ratio can be expected. What must hold is that some run is there and that it is complete;
        // n is 26 for all of them.
        if (!last || last->result.n != 26) ++failures;
        if (!api.call("wacc_data", Json::object())["ok"].get<bool>()) ++failures;
        // The export writes whichever run is the latest at that moment while other threads replace
        // it and the market data, so it has to work on one run from start to end.
        if (!api.export_to_path((root / book).string(), {{"tables", "核心指标"}})["ok"].get<bool>())
          ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tarvo::test
