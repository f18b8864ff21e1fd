// The decision template on hand-made PV and wind runs with round figures.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "schema/decision.hpp"
#include "reports_fixture.hpp"

namespace tarvo::schema {
namespace {

using testing::SyntheticRun;

// DC 100 MW, AC 80 MW, 15 % storage of 4 h (48 MWh at 1 元/Wh); total 40,000 万元:
// section 2 is 1,600, section 3 2,000, the PV items at their default prices 23,490,
// storage 4,800, which leaves 8,110 for the balancing item.
SyntheticRun pv_run() {
  // One construction year and three operating years, so each series below has four values and
  // index 0 is the construction year.
  SyntheticRun r(1, 3);
  // The defaults go in first because this assignment replaces the whole parameter set; done after
  // the loop, it would wipe out the overrides. The item prices that are not overridden come from
  // here.
  r.m.p = engine::DEFAULTS;
  for (auto [key, v] : std::vector<std::pair<const char*, double>>{
           {"cap_dc_mw", 100.0}, {"cap_ac_mw", 80.0}, {"total_investment", 40000.0},
           {"idc", 800.0}, {"owner_mgmt_fee", 600.0}, {"working_capital", 200.0},
           {"predev", 2000.0}, {"stor_initial_inv", 4800.0}, {"storage_epc", 4800.0},
           {"station_invest", 30000.0}, {"storage_invest", 6000.0}, {"storage_ratio", 0.15},
           {"storage_duration", 4.0}, {"land_comp_annual", 1234.56}})
    r.param(key, v);
  // The template shows the first operating year's hours, so 1543.6 appears as 1,544 in the tests.
  r.set("hours", {0.0, 1543.6, 1530.0, 1520.0});
  // The construction year's price differs, so that a shown 0.3600 is the first operating year's.
  r.set("p_guar", {0.38, 0.36, 0.33, 0.33});
  // The mean over the operating years is (500+520+540)/3 = 520; the construction year's zero must
  // stay out of it, or the mean would drop to 390.
  r.set("opex", {0.0, 500.0, 520.0, 540.0});
  r.metric("project_irr", 0.0812);
  r.metric("equity_irr", 0.1234);
  r.metric("min_dscr", 1.3);
  r.metric("avg_dscr", 1.456);
  return r;
}

// Just the generation type differs from pv_run, so the money figures stay the same and the tests
// can compare both item lists against equal totals.
SyntheticRun wind_run() {
  auto r = pv_run();
  r.param("gen_type", std::string("wind"));
  return r;
}

using Kind = DecisionRowKind;

// Joins the cell texts in block, row and cell order. The space after each cell keeps the end of
// one text from fusing with the start of the next into a false match.
std::string all_text(const DecisionTemplate& d) {
  std::string s;
  for (const auto& block : d.blocks)
    for (const auto& row : block)
      for (const auto& cell : row.cells) s += cell.t + " ";
  return s;
}

// Moves on by one byte after a hit, so overlapping matches count separately: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// Gives copies in template order, so position i of the result is the i-th row of that kind,
// whichever block it came from.
std::vector<DecisionRow> rows_of(const DecisionTemplate& d, Kind kind) {
  std::vector<DecisionRow> out;
  for (const auto& block : d.blocks)
    for (const auto& row : block)
      if (row.kind == kind) out.push_back(row);
  return out;
}

// The reference points into d, so the template must be a named object that outlives it; a
// temporary passed here would leave it dangling. An unknown key throws, which fails the test at
// once.
const DecisionRow& item(const DecisionTemplate& d, std::string_view key) {
  for (const auto& block : d.blocks)
    for (const auto& row : block)
      if (row.kind == Kind::item && row.key == key) return row;
  throw std::out_of_range(std::string(key));
}

// Adds the unrounded amounts in 万元, not the texts shown, so neither rounding nor the display scale
// affects the sum. Blank slots such as 2e hold 0.0 and can be added like the others.
double sub_value(const DecisionTemplate& d, int section) {
  double sum = 0.0;
  for (const auto& block : d.blocks)
    for (const auto& row : block)
      if (row.kind == Kind::item && row.sec == section) sum += row.cells[3].amount.value();
  return sum;
}

TEST(DecisionItems, PricedByPositionPerGenerationType) {
  ASSERT_EQ(DECISION_ITEMS.size(), 2u);
  EXPECT_EQ(decision_items("pv").size(), 17u);
  EXPECT_EQ(decision_items("wind").size(), 14u);
  // A generation type without an item list is rejected instead of falling back to one of the two
  // lists.
  EXPECT_THROW(decision_items("hydro"), std::invalid_argument);
  auto r = pv_run();
  const auto items = dec_items(r.m.p, 100.0);
  ASSERT_EQ(items.size(), 17u);
  EXPECT_EQ(items[0].code, "a");
  EXPECT_EQ(items[0].label, "光伏组件 PV Modules");
  EXPECT_DOUBLE_EQ(items[0].price, 0.8);
  // The amount is price times DC capacity: 0.8 元/W × 100 MW is 80,000,000 元, which is 8,000 万元. In
  // general, price × MW × 100.
  EXPECT_DOUBLE_EQ(items[0].amount, 8000.0);
  EXPECT_EQ(items[0].key, "dt_pv_module");
  EXPECT_EQ(items[1].label, "汇流箱/箱变 Combiner Box / Transformer");
  EXPECT_EQ(items[16].label, "其他 Others");
  EXPECT_EQ(items[16].key, "dt_pv_other");
  const auto wind = dec_items(wind_run().m.p, 100.0);
  EXPECT_EQ(wind[0].label, "风电机组 Wind Turbines");
  EXPECT_EQ(wind[6].label, "集电线路 Collection Lines");
}

TEST(DecisionItems, ShownLabelsOfEveryItem) {
  const std::pair<const char*, const char*> shown[] = {
      {"dt_pv_module", "光伏组件 PV Modules"},
      {"dt_pv_box", "汇流箱/箱变 Combiner Box / Transformer"},
      {"dt_pv_inverter", "逆变器 Inverters"},
      {"dt_pv_bracket", "支架 Mounting Structure"},
      {"dt_pv_pile", "桩基 Piles"},
      {"dt_pv_cable", "电缆 Cables"},
      {"dt_pv_comms", "通讯监控 Communication & Monitoring"},
      {"dt_pv_install_equip", "设备安装 Equipment Installation"},
      {"dt_pv_install_elec", "电气安装 Electrical Installation"},
      {"dt_pv_debug", "调试 Commissioning"},
      {"dt_pv_foundation", "基础 Foundations"},
      {"dt_pv_fence", "围栏 Fencing"},
      {"dt_pv_booster", "升压站 Booster Station"},
      {"dt_pv_survey", "勘察设计 Survey & Design"},
      {"dt_pv_freight", "运输 Freight"},
      {"dt_pv_tax", "境内税费 Domestic Taxes"},
      {"dt_pv_other", "其他 Others"},
      {"dt_wind_turbine", "风电机组 Wind Turbines"},
      {"dt_wind_tower", "塔筒 Towers"},
      {"dt_wind_elec", "电气设备 Electrical Equipment"},
      {"dt_wind_civil", "土建 Civil Works"},
      {"dt_wind_install", "安装 Installation"},
      {"dt_wind_road", "道路 Roads"},
      {"dt_wind_grid", "集电线路 Collection Lines"},
      {"dt_wind_hoist", "吊装 Hoisting"},
      {"dt_wind_commission", "调试 Commissioning"},
      {"dt_wind_booster", "升压站 Booster Station"},
      {"dt_wind_survey", "勘察设计 Survey & Design"},
      {"dt_wind_freight", "运输 Freight"},
      {"dt_wind_tax", "境内税费 Domestic Taxes"},
      {"dt_wind_other", "其他 Others"},
  };
  std::vector<PricedItem> all = dec_items(pv_run().m.p, 100.0);
  for (auto& it : dec_items(wind_run().m.p, 100.0)) all.push_back(it);
  // The table lists 17 PV items followed by 14 wind items, matching the order in which the two
  // results are joined. Equal sizes also keep shown[i] in range.
  ASSERT_EQ(all.size(), std::size(shown));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].key, shown[i].first);
    EXPECT_EQ(all[i].label, shown[i].second);
  }
}

TEST(Decision, PayloadHeadAndBlocks) {
  auto r = pv_run();
  const auto d = build_decision(r.m);
  EXPECT_EQ(d.title, "决策信息模版（光伏）");
  EXPECT_EQ(d.title_en, "Decision Template (PV)");
  EXPECT_DOUBLE_EQ(d.dc_mw, 100.0);
  // Storage is sized on AC power: 80 MW × 15 % × 4 h = 48 MWh. On the DC figure it would be 60.
  EXPECT_DOUBLE_EQ(d.storage_mwh, 48.0);
  EXPECT_DOUBLE_EQ(d.total_inv, 40000.0);
  ASSERT_EQ(d.blocks.size(), 4u);
  const auto& b1 = d.blocks[0];
  std::vector<std::string_view> classes;
  for (const auto& row : b1) classes.push_back(kind_name(row.kind));
  // The row order of the first block. The fixed positions used below and in other tests, such as
  // b1[4] and b1[6] for values, depend on it.
  EXPECT_EQ(classes, (std::vector<std::string_view>{"banner", "unit-row", "sect", "subhead", "val", "subhead",
                                                    "val", "subtotal", "note-row"}));
  // Both languages share one cell, separated by a line break. The names come from the default
  // parameters, and the storage remark in the title is there because this run has storage.
  EXPECT_EQ(b1[0].cells[0].t,
            "吉尔吉斯斯坦共和国100MW光伏发电项目（含储能） 投资构成情况\n"
            "Kyrgyzstan 100MW PV Project (with BESS) Investment Composition");
  EXPECT_EQ(b1[1].cells[0].t,
            "单位：人民币万元 · 单价按 元/W（储能 元/Wh）计\nUnit: 10K CNY · Prices in CNY/W (storage CNY/Wh)");
  EXPECT_EQ(b1[1].cells[0].align, CellAlign::right);
  EXPECT_EQ(b1[3].cells[7].t, "土地补偿\nLand Compensation\n（万元/年）");
  EXPECT_EQ(b1[5].cells[0].t, "项目总投资\nTotal Investment\n（万元）");
  EXPECT_EQ(b1[5].cells[7].t, "平均运维成本\nAvg O&M Cost\n（元/kW）");

  std::vector<std::string> v5, v7;
  // Rows 4 and 6 carry the values under the heads in rows 3 and 5, eight cells each, so a value
  // has to keep the position of its head.
  for (const auto& c : b1[4].cells) {
    v5.push_back(c.t);
    EXPECT_EQ(c.align, CellAlign::center);
  }
  for (const auto& c : b1[6].cells) v7.push_back(c.t);
  // Each cell has its own rounding: the DSCR pair 1.3 and 1.456 becomes "1.30 / 1.46" and the
  // yearly land compensation of 1234.56 becomes "1,234.6".
  EXPECT_EQ(v5, (std::vector<std::string>{"80 / 100", "0.3600", "1,544", "15% / 4h", "1.30 / 1.46",
                                          "1,232.7", "180", "1,234.6"}));
  // O&M: mean opex 520 万元 over 100,000 kW.
  EXPECT_EQ(v7, (std::vector<std::string>{"40,000.0", "8.12%", "12.34%", "30,000.0", "6,000.0", "1.0000",
                                          "3.00", "52.00"}));
  // Comparing whole cells also pins spans, alignment, padding and the sub mark. The spans 4+3+1
  // fill the same eight columns as the value rows above.
  EXPECT_EQ(b1[7].cells,
            (std::vector<DecisionCell>{
                {.t = "小计 Subtotal — 项目总投资 Total Investment", .span = 4, .strong = true},
                {.t = "40,000.0", .span = 3, .align = CellAlign::right, .strong = true, .pad = "calc(11.5% + 6px)",
                 .sub = "s1"},
                {.t = ""}}));
  EXPECT_EQ(b1[8].cells[0].t,
            "测算总投资 Estimated total investment —— 当收益率为 When IRR = 8.12% ，总投资为 "
            "Total Investment = 40,000.0 万元");
}

TEST(Decision, SectionsAddUpAndTheBalancingItemClosesTheLastBlock) {
  auto r = pv_run();
  const auto d = build_decision(r.m);
  const std::string text = all_text(d);
  for (const char* needle : {"1 项目测算情况", "2 建设期利息和业主管理费", "3 前期开发阶段", "4 EPC 总包工程部分",
                             "光伏组件", "其他 Others", "结余 balance"})
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  // The balancing item must show up once: it is taken out of its place in the price list and set
  // after storage, not listed in both.
  EXPECT_EQ(count(text, "其他 Others"), 1u);
  EXPECT_EQ(text.find("风电机组"), std::string::npos);

  std::vector<std::string> subs;
  for (const auto& row : rows_of(d, Kind::subtotal))
    for (const auto& c : row.cells)
      if (!c.sub.empty()) subs.push_back(c.sub);
  // These marks name the subtotal cells; collecting them in template order shows one for each
  // section, 1 to 4.
  EXPECT_EQ(subs, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));

  // Interest, owner's fee and working capital: 800 + 600 + 200. Section 3 consists of the 2,000
  // for pre-development.
  EXPECT_DOUBLE_EQ(sub_value(d, 2), 1600.0);
  EXPECT_DOUBLE_EQ(sub_value(d, 3), 2000.0);
  EXPECT_NEAR(sub_value(d, 4), 40000.0 - 1600.0 - 2000.0, 1e-9);
  // The 16 priced items take 4a to 4p and storage takes 4q, so the balancing item ends up at 4r.
  const auto& adj = item(d, "4r");
  EXPECT_EQ(adj.role, "adj");
  EXPECT_EQ(adj.param, "dt_pv_other");
  EXPECT_EQ(adj.cells[1].t, "其他 Others");
  // What is left of the total: 40,000 − 1,600 − 2,000 − 23,490 − 4,800 = 8,110. Its price is
  // worked back from that, 8,110 万元 over 100 MW = 0.8110 元/W, and does not come from dt_pv_other.
  EXPECT_NEAR(adj.cells[3].amount.value(), 8110.0, 1e-9);
  EXPECT_EQ(adj.cells[2].t, "0.8110");
  EXPECT_EQ(adj.cells[4].t, "按第 3 项结余反推 Back-solved from balance");
  const auto& storage = item(d, "4q");
  // Storage is priced per Wh, unlike its neighbours, and has no param because its amount comes
  // from the storage investment and not from a price field.
  EXPECT_EQ(storage.unit, "Wh");
  EXPECT_EQ(storage.param, "");
  EXPECT_EQ(storage.cells[1].t, "储能系统和工程 Energy Storage Systems & Engineering");
  EXPECT_EQ(storage.cells[2].t, "1.0000");

  const auto balances = rows_of(d, Kind::balance);
  ASSERT_EQ(balances.size(), 3u);
  // The running balance after each section: 40,000 − 1,600 = 38,400, then − 2,000 = 36,400, then −
  // 36,400 = 0. The last one closes at zero because the balancing item takes up the remainder.
  EXPECT_EQ(balances[0].cells[2].t, "38,400.0");
  EXPECT_EQ(balances[0].cells[2].bal, "b1");
  EXPECT_EQ(balances[1].cells[2].t, "36,400.0");
  EXPECT_EQ(balances[2].cells[1].t, "结余 balance = (1) − (2) − (3) − (4)");
  EXPECT_EQ(balances[2].cells[2].t, "0.0");
  EXPECT_EQ(balances[2].cells[2].bal, "b3");
  // Section 4 over DC capacity: 36,400 万元 / 100 MW = 3.64 元/W.
  EXPECT_EQ(balances[2].cells[3].t, "EPC 造价 Price 3.64 元/W");
  const auto subtotals = rows_of(d, Kind::subtotal);
  EXPECT_EQ(subtotals[3].cells[3].t, "36,400.0");
}

TEST(Decision, ARaisedItemPriceComesOutOfTheBalancingItemOnly) {
  auto base = pv_run();
  auto raised = pv_run();
  // An increase of 0.05 元/W over 100 MW is 500 万元, so the balancing item falls from 8,110 to 7,610
  // while the total stays put.
  raised.param("dt_pv_module", 0.8 + 0.05);
  const auto a = build_decision(base.m), b = build_decision(raised.m);
  EXPECT_NEAR(item(b, "4r").cells[3].amount.value(), item(a, "4r").cells[3].amount.value() - 0.05 * 100 * 100, 1e-6);
  const auto sa = rows_of(a, Kind::subtotal), sb = rows_of(b, Kind::subtotal);
  // Whole rows are compared, so a change in the text or the look of a subtotal would fail here as
  // well.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sa[i], sb[i]);
  EXPECT_EQ(rows_of(b, Kind::balance).back().cells[2].t, "0.0");
}

TEST(Decision, ItemRowsAndWhatIsEditable) {
  auto r = pv_run();
  const auto d = build_decision(r.m);
  const auto& idc = item(d, "2a");
  EXPECT_EQ(idc.kind, Kind::item);
  EXPECT_EQ(idc.sec, 2);
  EXPECT_EQ(idc.unit, "W");
  EXPECT_EQ(idc.param, "");
  EXPECT_EQ(idc.role, "");
  // The label is used twice in the expected cell: as the text shown and as the starting value of
  // the text input.
  const std::string label = "建设期利息 Interest during construction period";
  EXPECT_EQ(idc.cells, (std::vector<DecisionCell>{
                           {.t = "a"},
                           {.t = label, .input = CellInput::text, .value = label},
                           {.t = "0.0800", .align = CellAlign::right, .input = CellInput::num, .value = "0.08"},
                           {.t = "800.0", .align = CellAlign::right, .amount = 800.0},
                           {.t = "", .span = 2, .input = CellInput::text, .value = ""}}));
  const auto& fee = item(d, "2d");
  // A dash marks a cost the model does not list separately. It differs from the empty text of the
  // spare row 2e, which is there to be filled in.
  EXPECT_EQ(fee.cells[2].t, "—");
  EXPECT_EQ(fee.cells[4].t, "本模型未单列 Not modeled");
  const auto& blank = item(d, "2e");
  EXPECT_EQ(blank.cells[1].t, "");
  EXPECT_EQ(blank.cells[2].t, "");
  EXPECT_EQ(blank.cells[2].value, "");
  EXPECT_EQ(blank.cells[3].t, "");
  // The amount is a real zero although the text is empty, which lets section sums include the
  // spare row.
  EXPECT_EQ(blank.cells[3].amount, 0.0);
  // The pre-development price belongs to the form; the template only shows it.
  const auto& predev = item(d, "3a");
  EXPECT_EQ(predev.param, "predev_price_per_w");
  EXPECT_EQ(predev.cells[1].input, CellInput::none);
  EXPECT_EQ(predev.cells[2].input, CellInput::shown);
  // 2,000 万元 over 100 MW gives 0.2 元/W.
  EXPECT_EQ(predev.cells[2].value, "0.2");
  EXPECT_EQ(predev.cells[4].input, CellInput::none);
  EXPECT_EQ(item(d, "3b").cells[1].input, CellInput::text);

  for (const auto& row : rows_of(d, Kind::item)) {
    if (row.key != "3a") {
      EXPECT_EQ(row.cells[2].input, CellInput::num) << row.key;
    }
  }
  // The arguments after the run are the amount scale, the amount unit, the price scale and the
  // price unit. With a converted price, every price cell turns from an input into a shown value.
  const auto converted = build_decision(r.m, 0.5, std::string("万美元"), 0.5, "美元");
  for (const auto& row : rows_of(converted, Kind::item)) EXPECT_EQ(row.cells[2].input, CellInput::shown) << row.key;
  // The price 0.08 is halved to 0.04 and the shown amount 800 to 400, while the stored amount
  // below stays at 800.
  EXPECT_EQ(item(converted, "2a").cells[2].t, "0.0400");
  EXPECT_EQ(item(converted, "2a").cells[2].value, "0.04");
  EXPECT_EQ(item(converted, "2a").cells[3].t, "400.0");
  EXPECT_EQ(item(converted, "2a").cells[3].amount, 800.0);  // amounts stay in 万元
  EXPECT_EQ(converted.blocks[1][1].cells[2].t, "单价 Price (美元/W · 美元/Wh)");
  EXPECT_EQ(converted.blocks[1][1].cells[3].t, "金额（万美元）\nAmount (万美元)");
}

// Amounts and unit prices have separate scales, both 0.5 here. The checks tell apart the figures
// that follow the price scale from the one whose head keeps its CNY unit.
TEST(Decision, PricesUnderRelabelledHeadsFollowThePriceScale) {
  auto r = pv_run();
  const auto d = build_decision(r.m, 0.5, std::string("万美元"), 0.5, "美元");
  const auto& b1 = d.blocks[0];
  EXPECT_EQ(b1[4].cells[1].t, "0.1800");  // guaranteed price 0.36 元/kWh
  EXPECT_EQ(b1[6].cells[5].t, "0.5000");  // storage 1 元/Wh
  EXPECT_EQ(b1[6].cells[6].t, "1.50");    // station 3 元/W
  EXPECT_EQ(b1[6].cells[7].t, "52.00");   // its head keeps 元/kW, so it stays in CNY
  EXPECT_EQ(b1[6].cells[0].t, "20,000.0");
  // The EPC price inside the balance row's text is scaled as well: 3.64 × 0.5 = 1.82.
  EXPECT_EQ(rows_of(d, Kind::balance).back().cells[3].t, "EPC 造价 Price 1.82 元/W");
  EXPECT_EQ(item(d, "4q").cells[2].t, "0.5000");
}

TEST(Decision, ThousandsModeOfTheWorkbook) {
  auto r = pv_run();
  r.param("total_investment", 12345.6);
  // One 万元 is 10 thousand 元, so the factor 10 turns 12,345.6 万元 into 123,456.0 k. The price scale
  // is left out, and the price heads therefore still read 元/W and 元/Wh.
  const auto d = build_decision(r.m, 10.0, std::string("k"));
  const auto& b1 = d.blocks[0];
  EXPECT_EQ(b1[6].cells[0].t, "123,456.0");
  EXPECT_EQ(b1[1].cells[0].t,
            "单位：人民币 k · 单价按 元/W（储能 元/Wh）计\nUnit: k CNY · Prices in CNY/W (storage CNY/Wh)");
  EXPECT_EQ(d.blocks[1][1].cells[3].t, "金额（k）\nAmount (k)");
  EXPECT_EQ(d.blocks[1][1].cells[2].t, "单价 Price (元/W · 元/Wh)");
  EXPECT_EQ(b1[5].cells[0].t, "项目总投资（k）\nTotal Investment (k)");
  EXPECT_EQ(b1[3].cells[7].t, "土地补偿（k/年）\nLand Compensation (k/yr)");
  // The last 11 bytes are exactly "123,456.0 k". They are plain ASCII, so cutting by bytes does
  // not split a Chinese character.
  EXPECT_EQ(b1[8].cells[0].t.substr(b1[8].cells[0].t.size() - 11), "123,456.0 k");
}

TEST(Decision, UnitRowFollowsTheMoneyUnit) {
  auto r = pv_run();
  const std::string yuan =
      "单位：人民币万元 · 单价按 元/W（储能 元/Wh）计\nUnit: 10K CNY · Prices in CNY/W (storage CNY/Wh)";
  // Without a unit and with 万元 the text is the same. The "k" unit still names CNY beside it, while
  // a foreign unit replaces the currency wording but leaves the price note in CNY.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, yuan},
      {std::string("万元"), yuan},  // the compute reply names 万元 for a CNY display
      {std::string("k"), "单位：人民币 k · 单价按 元/W（储能 元/Wh）计\nUnit: k CNY · Prices in CNY/W (storage CNY/Wh)"},
      {std::string("万美元"), "单位：万美元 · 单价按 元/W（储能 元/Wh）计\nUnit: 万美元 · Prices in CNY/W (storage CNY/Wh)"},
  };
  for (const auto& [unit, text] : cases)
    EXPECT_EQ(build_decision(r.m, 1.0, unit).blocks[0][1].cells[0].t, text) << unit.value_or("-");
}

TEST(Decision, BlankProjectNamesAndNoStorage) {
  auto r = pv_run();
  // Blanks and an ideographic space count as no name, just like the empty English name. The banner
  // then falls back to a name built from the capacities.
  r.param("project_name", std::string("  \u3000 "));
  r.param("project_name_en", std::string(""));
  // The ratio of 0 makes the storage energy 0 MWh. Both storage costs are cleared with it, so that
  // no storage money is left without any energy to spread it over.
  r.param("storage_ratio", 0.0);
  r.param("stor_initial_inv", 0.0);
  r.param("storage_epc", 0.0);
  const auto d = build_decision(r.m);
  EXPECT_EQ(d.blocks[0][0].cells[0].t,
            "Ostrel 项目 — 100 MW DC / 80 MW AC 光伏项目 投资构成情况\n"
            "Ostrel Project — 100 MW DC / 80 MW AC PV Project Investment Composition");
  EXPECT_DOUBLE_EQ(d.storage_mwh, 0.0);
  const auto& storage = item(d, "4q");
  // With no energy there is nothing to divide by, so the item row shows a dash for the price,
  // whereas the head block shows 0.0000. The amount is still a plain zero.
  EXPECT_EQ(storage.cells[2].t, "—");
  EXPECT_EQ(storage.cells[3].t, "0.0");
  EXPECT_EQ(d.blocks[0][6].cells[5].t, "0.0000");
  // The balancing item takes over the 4,800 that storage no longer uses, 12,910 instead of 8,110,
  // so the last balance still closes.
  EXPECT_EQ(rows_of(d, Kind::balance).back().cells[2].t, "0.0");
}

TEST(Decision, WindListsItsOwnItems) {
  auto r = wind_run();
  const auto d = build_decision(r.m);
  EXPECT_EQ(d.title, "决策信息模版（风电）");
  EXPECT_EQ(d.title_en, "Decision Template (Wind)");
  std::vector<std::string> keys;
  for (const auto& row : d.blocks[3])
    if (row.kind == Kind::item) keys.push_back(row.key);
  // Thirteen priced items take 4a to 4m, then come storage at 4n and the balancing item at 4o. The
  // letters follow the length of the item list, so storage has a different key here than in the PV
  // template.
  EXPECT_EQ(keys, (std::vector<std::string>{"4a", "4b", "4c", "4d", "4e", "4f", "4g", "4h", "4i", "4j",
                                            "4k", "4l", "4m", "4n", "4o"}));
  EXPECT_EQ(item(d, "4n").unit, "Wh");
  EXPECT_EQ(item(d, "4o").param, "dt_wind_other");
  const std::string text = all_text(d);
  EXPECT_NE(text.find("风电机组"), std::string::npos);
  EXPECT_EQ(text.find("光伏组件"), std::string::npos);
  EXPECT_EQ(count(text, "其他 Others"), 1u);
  EXPECT_NEAR(sub_value(d, 4), 40000.0 - 1600.0 - 2000.0, 1e-9);
}

}  // namespace
}  // namespace tarvo::schema
