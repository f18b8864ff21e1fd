// The LCOE table and the WACC pack on hand-made runs whose figures are known.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "schema/lcoe.hpp"
#include "schema/wacc_pack.hpp"
#include "reports_fixture.hpp"

namespace tarvo::schema {
namespace {

using nlohmann::ordered_json;
using testing::SyntheticRun;

// ---- LCOE ----------------------------------------------------------------------

// One construction year, two operating years at 10 %: operating year 1 undiscounted.
SyntheticRun lcoe_run() {
  // The run is built by hand rather than by the engine, so each expected figure below can be
  // worked out on paper from these inputs.
  SyntheticRun r(1, 2);
  r.param("discount_rate", 0.1);
  r.param("tax_rate", 0.1);
  r.param("total_investment", 1000.0);
  // Salvage is received in the second operating year, one discounting step after the base year:
  // 110 / 1.1 = 100.
  r.scalar("salvage_value", 110.0);
  // These three yearly costs are summed into one fixed part: 100 + 1 + 0.5 = 101.5.
  r.fill_operating("opex", 100.0);
  r.fill_operating("sales_tax", 1.0);
  r.fill_operating("surtax", 0.5);
  r.fill_operating("local_levy", 2.0);  // a part of its own, beside the operating costs
  // Depreciation and amortisation count only through the tax they save: (50 + 5) × 0.1 = 5.5 a
  // year.
  r.fill_operating("dep", 50.0);
  r.fill_operating("amort", 5.0);
  r.fill_operating("gen", 10000.0);  // 1 亿kWh a year
  return r;
}

// Every yearly part follows one pattern: the first operating year at full value plus the second
// divided by 1.1. The construction year adds nothing to these sums, and the investment enters the
// numerator undiscounted.
TEST(LcoeParts, DiscountedToTheFirstOperatingYear) {
  auto r = lcoe_run();
  const auto x = lcoe_parts(r.m, 0.1);
  EXPECT_NEAR(x.pv_fixed, 101.5 + 101.5 / 1.1, 1e-12);
  EXPECT_NEAR(x.pv_levy, 2.0 + 2.0 / 1.1, 1e-12);
  EXPECT_NEAR(x.pv_shield, 5.5 + 5.5 / 1.1, 1e-12);
  EXPECT_NEAR(x.pv_salv, 100.0, 1e-12);
  // Generation is rescaled before discounting, so 10000 in the series counts as 1.0 here, the 亿kWh
  // figure the table prints.
  EXPECT_NEAR(x.pv_gen, 1.0 + 1.0 / 1.1, 1e-12);
  // Costs are added, while the tax shield and salvage are taken off: 1000 + 193.77 + 3.82 − 10.5 −
  // 100 = 1087.09.
  EXPECT_NEAR(x.numerator, 1000.0 + x.pv_fixed + x.pv_levy - x.pv_shield - x.pv_salv, 1e-12);
  // The numerator is in 万元 and the generation in 亿kWh, so the quotient is 1e4 / 1e8 of a 元/kWh and
  // needs the extra division by 10000: 1087.09 / 1.9091 / 10000 = 0.0569.
  EXPECT_NEAR(x.lcoe, x.numerator / x.pv_gen / 10000.0, 1e-15);
}

TEST(LcoeTable, RowsUnitsAndFooter) {
  auto r = lcoe_run();
  const auto t = build_lcoe(r.m);
  EXPECT_EQ(t.kind, ReportKind::def);
  EXPECT_EQ(t.title, "LCOE 计算表");
  EXPECT_EQ(t.title_en, "LCOE Calculation");
  EXPECT_EQ(t.cols, (std::vector<std::string>{"项目", "数值", "单位", "说明"}));
  EXPECT_EQ(t.cols_en, (std::vector<std::string>{"Item", "Value", "Unit", "Note"}));
  ASSERT_EQ(t.rows.size(), 8u);
  EXPECT_EQ(t.rows[0].cells, (std::vector<std::string>{"总投资\nTotal Investment", "1,000.0", "万元",
                                                 "建设投资 + 建设期利息 + 流动资金\nConstruction investment + IDC + WC"}));
  // 101.5 + 101.5 / 1.1 = 193.77, shown to one decimal.
  EXPECT_EQ(t.rows[1].cells[1], "193.8");
  EXPECT_EQ(t.rows[2].cells, (std::vector<std::string>{"其他特别费用现值\nPV of Other Special Fees", "3.8", "万元",
                                                 "其他特别费用（地方征收），折现\nOther special fees (local levy), discounted"}));
  // The two deductions, tax shield and salvage, are printed as positive amounts although the
  // numerator subtracts them.
  EXPECT_EQ(t.rows[3].cells[1], "10.5");
  EXPECT_EQ(t.rows[4].cells[1], "100.0");
  EXPECT_EQ(t.rows[5].cells[1], "1,087.1");
  EXPECT_EQ(t.rows[6].cells[1], "1.9091");
  EXPECT_EQ(t.rows[6].cells[2], "亿kWh");
  EXPECT_EQ(t.rows[7].cells, (std::vector<std::string>{"LCOE", "0.0569", "元/kWh",
                                                 "分子合计 ÷ 发电量现值 ÷ 1e4\nNumerator ÷ PV generation ÷ 1e4"}));
  // Only the numerator sum (row 5) and the LCOE itself (row 7) are styled as totals. A line break
  // separates the Chinese and English halves of a text; the LCOE label reads the same in both
  // languages and has none, but its note does.
  for (std::size_t i = 0; i < 8; ++i) {
    const bool total = i == 5 || i == 7;
    EXPECT_EQ(t.rows[i].cls, total ? "total" : "") << i;
    const std::string label = t.rows[i].cells[0], note = t.rows[i].cells[3];
    EXPECT_EQ(label.find('\n') != std::string::npos, i != 7) << i;
    EXPECT_NE(note.find('\n'), std::string::npos) << i;
  }
  EXPECT_EQ(t.footer, "折现率 WACC = 10.0000%\u3000｜\u3000折现基准 = 运营第一年\u3000｜\u3000运营期 2 年");
  r.param("discount_rate", 0.11458215);
  // substr counts bytes, not characters: the three Chinese characters take 9, \" WACC = \" takes 8
  // and \"11.4582%\" takes 8, which makes 25.
  EXPECT_EQ(build_lcoe(r.m).footer.substr(0, 25), "折现率 WACC = 11.4582%");
}

// The optional arguments are a multiplier and a unit label for the money rows. Generation, LCOE
// and footer must stay identical to the plain table, because a change of money unit must not alter
// a price per kWh.
TEST(LcoeTable, ThousandsModeScalesOnlyTheMoneyRows) {
  auto r = lcoe_run();
  const auto base = build_lcoe(r.m);
  const auto k = build_lcoe(r.m, 10.0, "k");
  EXPECT_EQ(k.rows[0].cells[1], "10,000.0");
  // The factor is applied before rounding: 1087.0909 × 10 gives 10,870.9, whereas scaling the
  // rounded 1,087.1 would give 10,871.0.
  EXPECT_EQ(k.rows[5].cells[1], "10,870.9");
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(k.rows[i].cells[2], "k") << i;
  EXPECT_EQ(k.rows[6], base.rows[6]);
  EXPECT_EQ(k.rows[7], base.rows[7]);
  EXPECT_EQ(k.footer, base.footer);
}

// With no generation the LCOE is undefined. A plain division of the positive numerator by zero
// would give infinity, so the expected \"nan\" pins a deliberate result, and the other rows still
// print their figures.
TEST(LcoeTable, NoGenerationReadsNan) {
  auto r = lcoe_run();
  r.fill_operating("gen", 0.0);
  const auto t = build_lcoe(r.m);
  EXPECT_EQ(t.rows[7].cells[1], "nan");
  EXPECT_EQ(t.rows[6].cells[1], "0.0000");
  EXPECT_EQ(t.rows[0].cells[1], "1,000.0");
}

// ---- WACC pack -----------------------------------------------------------------

ordered_json market(std::string_view source = "cache") {
  // The shape of the market data the WACC builders read: a source tag, ratings and spreads by
  // country, and two dates. Only the source varies between tests.
  return ordered_json{{"ok", true},
                      {"live", false},
                      {"source", source},
                      {"countries", {{"Kyrgyzstan", {{"rating", "B3"}, {"ds", 0.0552}, {"crp", 0.0841}}}}},
                      {"fetched_at", "2026-10-12T09:30:05"},
                      {"asof", "2026-09-28"}};
}

// The default Kyrgyzstan inputs: synthetic cost of debt 1.679 + 5.52 + 2.75 = 9.949 %.
SyntheticRun wacc_run() {
  SyntheticRun r(1, 2);
  // The whole parameter set is replaced here, so changes to single parameters must come after this
  // line or they would be lost.
  r.m.p = engine::DEFAULTS;
  r.param("wacc_rd", 0.01679 + 0.0552 + 0.0275);
  // The engine does not run here, so the relevered beta is supplied by hand: 0.55 × (1 + 0.9 × 0.7
  // / 0.3) = 0.55 × 3.1 = 1.705.
  r.scalar("beta_l", 0.55 * (1 + 0.9 * 0.7 / 0.3));
  return r;
}

TEST(WaccPack, ThreeSectionsInOrder) {
  auto r = wacc_run();
  const auto pack = build_wacc_pack(r.m, market());
  EXPECT_EQ(pack.title, "WACC计算表");
  EXPECT_EQ(pack.title_en, "WACC Calculation");
  ASSERT_EQ(pack.sections.size(), 3u);
  const auto& s = pack.sections;
  EXPECT_EQ(s[0].title, "WACC 计算过程");
  EXPECT_EQ(s[0].title_en, "WACC Calculation Steps");
  EXPECT_EQ(s[1].title, "WACC 三币种对比");
  EXPECT_EQ(s[1].title_en, "WACC Currency Comparison");
  EXPECT_EQ(s[2].title, "WACC 敏感度");
  EXPECT_EQ(s[2].title_en, "WACC Sensitivity (Rd × CRP)");
  EXPECT_EQ(s[0].kind, ReportKind::def);
  // The steps section is a plain list and has no base column. The two matrix sections each name
  // one, counted with the label column as 0.
  EXPECT_FALSE(s[0].base);
  for (int i : {1, 2}) {
    EXPECT_EQ(s[i].kind, ReportKind::matrix);
    EXPECT_TRUE(s[i].base);
  }
  // The steps section is the standalone one with the pack's titles.
  auto standalone = build_wacc(r.m, market());
  // Only the titles may differ, so they are copied over before the whole sections are compared.
  standalone.title = s[0].title;
  standalone.title_en = s[0].title_en;
  EXPECT_EQ(standalone, s[0]);
}

// The chain behind these rows, in percent: Re = 1.679 + 1.705 × 4.23 + 8.41 = 17.30115, and WACC =
// 0.3 × 17.30115 + 0.7 × 9.949 × 0.9 = 11.4582.
TEST(WaccSteps, WorkedExampleKyrgyzstanInYuan) {
  auto r = wacc_run();
  const auto s = build_wacc(r.m, market());
  EXPECT_EQ(s.kind, ReportKind::def);
  EXPECT_EQ(s.cols_en, (std::vector<std::string>{"Item", "Value", "Unit", "Note"}));
  const auto& rows = s.rows;
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"权益占比 E/V\nEquity Share E/V", "30.00", "%", "1 − 债务占比\n1 − debt ratio"}));
  EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"所得税率 Tc\nTax Rate Tc", "10.00", "%", ""}));
  EXPECT_EQ(rows[3].cells[1], "吉尔吉斯斯坦 Kyrgyzstan（B3）");
  EXPECT_EQ(rows[3].cells[2], "—");
  EXPECT_EQ(rows[3].cells[3], "国别类别 前沿（信用利差加成 +2.00%）");
  EXPECT_EQ(rows[4].cells[1], "Green & Renewable Energy");
  EXPECT_EQ(rows[5].cells[1], "0.5500");
  EXPECT_EQ(rows[6].cells[1], "1.7050");
  EXPECT_EQ(rows[6].cells[3], "βu × [1 + (1−Tc) × D/E]");
  EXPECT_EQ(rows[7].cells[1], "人民币 RMB");
  EXPECT_EQ(rows[8].cells[1], "1.6790");
  EXPECT_EQ(rows[8].cells[3], "人民币 10 年期国债");
  EXPECT_EQ(rows[9].cells[1], "4.2300");
  EXPECT_EQ(rows[10].cells[1], "8.4100");
  EXPECT_EQ(rows[10].cells[3], "Kyrgyzstan（B3）");
  EXPECT_EQ(rows[11].cells[1], "5.5200");
  // The 2.75 already contains the 2.00 country-class add-on, which leaves 0.75 for the DSCR grade.
  EXPECT_EQ(rows[12].cells[1], "2.7500");
  EXPECT_EQ(rows[12].cells[3], "DSCR 档 + 国别类别（前沿 +2.00%）");
  EXPECT_EQ(rows[14].cells[1], "9.9490");
  EXPECT_EQ(rows[14].cells[3], "合成评级法：Rf 1.679% ＋ 国别违约利差 5.52% ＋ 信用利差 2.75%");
  // The cost of debt after tax: 9.949 × (1 − 0.1) = 8.9541.
  EXPECT_EQ(rows[15].cells[1], "8.9541");
  EXPECT_EQ(rows[16].cells, (std::vector<std::string>{"WACC", "11.4582", "%", "E/V × Re + D/V × Rd × (1 − Tc)"}));
  EXPECT_EQ(rows[16].cls, "total");
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(rows[i].cls, "") << i;
  const std::string footer = s.footer;
  // Re is 17.30115, halfway between two four-decimal values, so its last printed digit hangs on
  // floating-point rounding. The check stops at 17.301 and picks the text up again at the percent
  // sign.
  EXPECT_EQ(footer.rfind("WACC ＝ (E/V)·Re ＋ (D/V)(1−Tc)·Rd ＝ 30% × 17.301", 0), 0u) << footer;
  EXPECT_NE(footer.find("% ＋ 70% × 9.9490% × (1 − 10%) ＝ 11.4582%\u3000｜\u3000取数：Damodaran ctryprem / "
                        "BetasGlobal · 本地快照 · 数据日期 2026-09-28 · 抓取 2026-10-12 09:30"),
            std::string::npos)
      << footer;
}

// A null JSON value stands for no market data. The country class still shows because it does not
// depend on that data, while the rating falls back to NR.
TEST(WaccSteps, WithoutMarketDataTheRatingIsUnknown) {
  auto r = wacc_run();
  const auto s = build_wacc(r.m, ordered_json());
  EXPECT_EQ(s.rows[3].cells[3], "国别类别 前沿（信用利差加成 +2.00%）");
  EXPECT_EQ(s.rows[10].cells[3], "Kyrgyzstan（NR）");
  const std::string footer = s.footer;
  const std::string note = "\u3000｜\u3000取数：Damodaran ctryprem / BetasGlobal · 内置兜底";
  // Comparing the very end of the footer also proves that no date parts follow the source label.
  EXPECT_EQ(footer.substr(footer.size() - note.size()), note);
}

TEST(WaccSteps, EmptyCountryAndSectorShowDashes) {
  auto r = wacc_run();
  r.param("wacc_country", std::string(""));
  r.param("wacc_sector", std::string(""));
  const auto s = build_wacc(r.m, market());
  EXPECT_EQ(s.rows[3].cells[1], "—");
  EXPECT_EQ(s.rows[4].cells[1], "—");
}

// The note joins a source label with whichever dates are present. The fetch time loses its seconds
// and its \"T\", and an empty fetch time drops that part. An unknown source and a null value both
// get the label of the built-in fallback.
TEST(WaccLiveNote, SourceLabelAndDates) {
  const std::string head = "取数：Damodaran ctryprem / BetasGlobal · ";
  struct Case {
    ordered_json live;
    std::string text;
  } cases[] = {
      {market("live"), head + "联网实时 · 数据日期 2026-09-28 · 抓取 2026-10-12 09:30"},
      {market("cache"), head + "本地快照 · 数据日期 2026-09-28 · 抓取 2026-10-12 09:30"},
      {{{"source", "fallback"}, {"asof", "2026-09-28"}, {"fetched_at", ""}}, head + "内置兜底 · 数据日期 2026-09-28"},
      {{{"source", "other"}}, head + "内置兜底"},
      {ordered_json(), head + "内置兜底"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_note(c.live), c.text);
}

TEST(WaccCompare, ModelReferenceAndLocalColumns) {
  auto r = wacc_run();
  const auto s = build_wacc_compare(r.m, market());
  EXPECT_EQ(s.cols, (std::vector<std::string>{"口径", "人民币 RMB（本模型）", "美元 USD（对照）", "吉尔吉斯斯坦索姆 KGS（本国货币）"}));
  EXPECT_EQ(s.cols_en, (std::vector<std::string>{"Suite", "Chinese Yuan RMB (model)", "US Dollar USD (reference)",
                                        "Kyrgyzstani Som KGS (local)"}));
  // Column 1, right after the labels, holds the currency the model uses.
  EXPECT_EQ(s.base, 1);
  const auto& rows = s.rows;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"无风险利率 Rf\nRisk-Free Rate Rf", "1.68%", "5.24%", "16.00%"}));
  // Beta depends on the tax rate and the gearing but not on the currency, so all three columns
  // agree.
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"再杠杆 βL", "1.7050", "1.7050", "1.7050"}));
  EXPECT_EQ(rows[3].cells[1], "9.95%");
  EXPECT_EQ(rows[3].cells[2], "13.51%");  // 5.24 + 5.52 + 2.75
  EXPECT_EQ(rows[5].cells[0], "WACC");
  EXPECT_EQ(rows[5].cells[1], "11.46%");
  EXPECT_EQ(rows[5].cls, "total");
  EXPECT_EQ(s.footer,
            "βL 与 ERP/CRP 三币种共用；Rf 取各币种 10Y 国债。所选币种 WACC = "
            "11.4582%（已作为模型折现率）；"
            "Rd 口径：合成评级法。\u3000｜\u3000" +
                live_note(market()));
}

TEST(WaccCompare, CurrencyChoicesAndMissingLocalCurrency) {
  {
    // Choosing USD moves it into the model column, and RMB takes over as the reference so that the
    // two never show the same currency.
    auto r = wacc_run();
    r.param("wacc_ccy", std::string("USD"));
    const auto s = build_wacc_compare(r.m, market());
    EXPECT_EQ(s.cols[1], "美元 USD（本模型）");
    EXPECT_EQ(s.cols[2], "人民币 RMB（对照）");
    EXPECT_EQ(s.rows[0].cells[1], "5.24%");
    EXPECT_EQ(build_wacc(r.m, market()).rows[8].cells[3], "美元 10 年期国债\nUSD 10-year Treasury");
  }
  {
    auto r = wacc_run();
    r.param("wacc_ccy", std::string("LOCAL"));
    const auto s = build_wacc_compare(r.m, market());
    EXPECT_EQ(s.cols[1], "本国货币 吉尔吉斯斯坦索姆 KGS（本模型）");
    EXPECT_EQ(s.cols_en[1], "Local Kyrgyzstani Som KGS (model)");
    EXPECT_EQ(s.cols[2], "美元 USD（对照）");
    // With the local currency selected, the model column and the local column describe the same
    // thing and must agree in every row.
    for (const auto& row : s.rows) EXPECT_EQ(row.cells[1], row.cells[3]);
    const auto steps = build_wacc(r.m, market());
    EXPECT_EQ(steps.rows[7].cells[1], "本国货币 吉尔吉斯斯坦索姆 KGS");
    EXPECT_EQ(steps.rows[8].cells[3], "本国货币 10 年期国债（KGS）");
    // A local currency without a yield of its own borrows the US rate.
    r.param("risk_free_rate_local", 0.0);
    // A yield of zero counts as absent, and the fallback has to reach the model column as well as
    // the local one.
    const auto no_yield = build_wacc_compare(r.m, market());
    EXPECT_EQ(no_yield.rows[0].cells[1], "5.24%");
    EXPECT_EQ(no_yield.rows[0].cells[3], "5.24%");
  }
  {
    auto r = wacc_run();
    r.param("wacc_country", std::string("Atlantis"));
    const auto s = build_wacc_compare(r.m, market());
    EXPECT_EQ(s.cols[3], "—（无本币）");
    EXPECT_EQ(s.cols_en[3], "— (no local ccy)");
    // A country without a known currency gets dashes, except for beta, which needs no currency.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.rows[i].cells[3], i == 1 ? "1.7050" : "—") << i;
  }
  {
    // A local code with no row in the yield table is named by its code alone.
    auto r = wacc_run();
    r.param("wacc_country", std::string("Germany"));
    const auto s = build_wacc_compare(r.m, market());
    EXPECT_EQ(s.cols[3], "EUR（本国货币）");
    EXPECT_EQ(s.cols_en[3], "EUR (local)");
  }
}

TEST(WaccCompare, InvestorSpecifiedCostOfDebt) {
  auto r = wacc_run();
  r.param("rd_method", std::int64_t{0});
  r.param("wacc_rd", 0.0995);
  const auto s = build_wacc_compare(r.m, market());
  // A cost of debt set by the investor is used as given in all three currencies. The synthetic
  // method would show 13.51% for USD, so columns 2 and 3 are the ones that tell the methods apart.
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.rows[3].cells[c], "9.95%") << c;
  EXPECT_NE(s.footer.find("Rd 口径：投资人指定。"), std::string::npos);
  const auto steps = build_wacc(r.m, market());
  EXPECT_EQ(steps.rows[14].cells[1], "9.9500");
  EXPECT_EQ(steps.rows[14].cells[3], "投资人指定（模型不另加载国别利差）");
}

TEST(WaccSens, GridAndTheMarkedCell) {
  auto r = wacc_run();
  const auto s = build_wacc_sens(r.m, market());
  // The fourth CRP heading is the run's own 8.41%, while the Rd axis keeps round values.
  EXPECT_EQ(s.cols, (std::vector<std::string>{"Rd ＼ CRP", "2.0%", "4.0%", "6.0%", "8.41%", "10.0%"}));
  EXPECT_EQ(s.cols_en, s.cols);
  EXPECT_EQ(s.base, 4);
  ASSERT_EQ(s.rows.size(), 5u);
  std::vector<std::string> firsts;
  for (const auto& row : s.rows) firsts.push_back(row.cells[0]);
  EXPECT_EQ(firsts, (std::vector<std::string>{"4.0%", "6.0%", "8.0%", "10.0%", "12.0%"}));
  // The cell uses the axis value Rd = 10%, not the run's 9.949%: 0.3 × 17.30115 + 0.7 × 10 × 0.9 =
  // 11.49, slightly above the model's 11.46.
  EXPECT_EQ(s.rows[3].cells[4], "11.49% ★");
  // 0.3 × (1.679 + 1.705 × 4.23 + 2) + 0.7 × 4 × 0.9
  EXPECT_EQ(s.rows[0].cells[1], "5.79%");
  EXPECT_EQ(s.footer, "行＝债务成本 Rd，列＝国别风险溢价 CRP；★ 为当前口径（Rd 9.95% · CRP 8.41%）");
}

// Values beyond an axis go to its end, and values between two steps go to the closer one: an Rd of
// 4.9% marks 4%, 7.1% marks 8% and 6.9% marks 6%.
TEST(WaccSens, OneMarkAlwaysOnTheNearestAxisValues) {
  struct Case {
    double rd, crp;
    std::size_t row, col;
  } cases[] = {
      {0.20, 0.0841, 4, 3}, {0.01, 0.0841, 0, 3}, {0.049, 0.029, 0, 0},
      {0.0995, 0.5, 3, 4},  {0.071, 0.0, 2, 0},   {0.069, 0.08, 1, 3},
  };
  for (const auto& c : cases) {
    auto r = wacc_run();
    // The investor-specified method makes the builder take wacc_rd as it is, so each case controls
    // the marked row directly.
    r.param("rd_method", std::int64_t{0});
    r.param("wacc_rd", c.rd);
    r.param("crp", c.crp);
    const auto s = build_wacc_sens(r.m, market());
    int stars = 0;
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t k = 1; k <= 5; ++k) {
        const std::string cell = s.rows[i].cells[k];
        if (cell.find("★") != std::string::npos) {
          ++stars;
          EXPECT_EQ(i, c.row) << c.rd;
          // Cell 0 is the row label, so the axis index is one less than the cell index; the base
          // column below adds that one back.
          EXPECT_EQ(k - 1, c.col) << c.crp;
        }
      }
    EXPECT_EQ(stars, 1);
    EXPECT_EQ(s.base, static_cast<int>(c.col) + 1);
  }
}

}  // namespace
}  // namespace tarvo::schema
