/*
 * Lays out a finished run's investment as a four-block table: project measurements, then interest
 * and fees, pre-development, and the EPC contract. build_decision first derives the quantities
 * from the run's parameters, metrics and series, then builds rows through small helpers that share
 * one Texts record for units and scales. The project total is fixed, and each later block
 * subtracts its subtotal from what remains. The last EPC item takes up whatever is left, so the
 * final balance closes at zero. Amounts are computed in 万元 and prices in 元 per W or Wh, and both
 * are converted only when printed.
 */
#include "schema/decision.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/text.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

using engine::ModelResult;
using engine::ParamSet;

// clang-format off
const std::vector<std::pair<std::string_view, std::vector<DecisionItem>>> DECISION_ITEMS = {
    {"pv", {
         {"光伏组件", "dt_pv_module"},
         {"汇流箱/箱变", "dt_pv_box"},
         {"逆变器", "dt_pv_inverter"},
         {"支架", "dt_pv_bracket"},
         {"桩基", "dt_pv_pile"},
         {"电缆", "dt_pv_cable"},
         {"通讯监控", "dt_pv_comms"},
         {"设备安装", "dt_pv_install_equip"},
         {"电气安装", "dt_pv_install_elec"},
         {"调试", "dt_pv_debug"},
         {"基础", "dt_pv_foundation"},
         {"围栏", "dt_pv_fence"},
         {"升压站", "dt_pv_booster"},
         {"勘察设计", "dt_pv_survey"},
         {"运输", "dt_pv_freight"},
         {"境内税费", "dt_pv_tax"},
         {"其他", "dt_pv_other"},
     }},
    {"wind", {
         {"风电机组", "dt_wind_turbine"},
         {"塔筒", "dt_wind_tower"},
         {"电气设备", "dt_wind_elec"},
         {"土建", "dt_wind_civil"},
         {"安装", "dt_wind_install"},
         {"道路", "dt_wind_road"},
         {"集电线路", "dt_wind_grid"},
         {"吊装", "dt_wind_hoist"},
         {"调试", "dt_wind_commission"},
         {"升压站", "dt_wind_booster"},
         {"勘察设计", "dt_wind_survey"},
         {"运输", "dt_wind_freight"},
         {"境内税费", "dt_wind_tax"},
         {"其他", "dt_wind_other"},
     }},
};
// clang-format on

const std::vector<DecisionItem>& decision_items(std::string_view gen_type) {
  // The reference returned points into the constant table, so callers may keep it and views of its
  // keys.
  for (const auto& [type, items] : DECISION_ITEMS)
    if (type == gen_type) return items;
  // Throwing here stops a run of another type before any of its parameters are read as item
  // prices.
  throw std::invalid_argument("gen_type must be \"pv\" or \"wind\", not \"" +
                              std::string(gen_type) + "\"");
}

namespace {

// Stands for a figure the run does not provide, such as first-year hours when the series is too
// short.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Item codes run from a: index 0 gives "a" and 16 gives "q". The index must stay below 26 to
// remain a letter.
std::string letter(std::size_t i) { return std::string(1, static_cast<char>('a' + i)); }



// Labels may hold a line break between Chinese and English, as the storage line's does; item rows
// show them on a single line.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// Units and scales for one build, passed to each helper that prints money or prices so that all
// blocks convert alike.
struct Texts {
  double money_scale;
  // Empty selects the default 万元 layout, which also words and breaks the column heads differently.
  std::optional<std::string> money_unit;
  double price_scale;
  std::string price_prefix;

  std::string unit_cn() const { return money_unit ? *money_unit : "万元"; }
  // Takes 万元 and applies the scale at print time: 1234.56 with a scale of 10 prints 12345.6 before
  // grouping.
  std::string money(double amount) const { return group_fixed(amount * money_scale, 1); }
  // With a unit given, the unit follows each language in brackets: "土地补偿（k/年）" over "Land
  // Compensation (k/yr)". Without one, it stands once on a third line as "（万元/年）", and the English
  // suffix is not used.
  std::string subhead(std::string_view cn, std::string_view en, std::string_view cn_suffix = "",
                      std::string_view en_suffix = "") const {
    const std::string u = unit_cn();
    if (money_unit)
      return std::string(cn) + "（" + u + std::string(cn_suffix) + "）\n" + std::string(en) +
             " (" + u + std::string(en_suffix) + ")";
    return std::string(cn) + "\n" + std::string(en) + "\n（" + u + std::string(cn_suffix) + "）";
  }
};

// One priced line before formatting. Price is in 元 per `unit` and amount in 万元, both unscaled; an
// empty optional leaves the cell blank, which differs from a zero.
struct ItemLine {
  std::string code;
  std::string label;
  std::optional<double> price;
  std::optional<double> amount;
  std::string note;
  int section;
  std::string unit = "W";
  // Key of the form parameter behind the price; empty for lines that are not priced by one.
  std::string param{};
  std::string role{};
  bool read_only = false;
};

DecisionCell cell(std::string text, int span = 1, CellAlign align = CellAlign::none, bool strong = false) {
  DecisionCell c;
  c.t = std::move(text);
  c.span = span;
  c.align = align;
  c.strong = strong;
  return c;
}

// The text is what the cell displays and the value is what its input holds; for prices the two are
// formatted differently.
DecisionCell input_cell(std::string text, int span, CellInput input, std::string value) {
  DecisionCell c = cell(std::move(text), span);
  c.input = input;
  c.value = std::move(value);
  return c;
}

DecisionRow block_row(DecisionRowKind kind, std::vector<DecisionCell> cells) {
  DecisionRow r;
  r.kind = kind;
  r.cells = std::move(cells);
  return r;
}

// Formats a line into five cells spanning six columns: code, label, price, amount and a note two
// columns wide. Head, subtotal and balance rows span the same six, so a change of width has to be
// made in all of them.
DecisionRow item_row(const Texts& tx, const ItemLine& it) {
  const std::string shown = one_line(it.label);
  std::optional<double> scaled;
  if (it.price) scaled = *it.price * tx.price_scale;
  std::string price_text;
  // Three cases: no price leaves the cell empty, a zero price prints a dash, and any other prints
  // with four decimals.
  if (scaled) price_text = *scaled == 0.0 ? std::string(DASH) : group_fixed(*scaled, 4);

  DecisionRow r;
  r.kind = DecisionRowKind::item;
  r.sec = it.section;
  // Section and code together, such as "4a", because the letters start again in each block.
  r.key = std::to_string(it.section) + it.code;
  r.unit = it.unit;
  r.param = it.param;
  r.role = it.role;
  r.cells.reserve(5);
  r.cells.push_back(cell(it.code));
  // A read-only line gets plain cells for label and note, with no input attached.
  r.cells.push_back(it.read_only ? cell(shown) : input_cell(shown, 1, CellInput::text, shown));
  // Prices are typed only in CNY; a converted price would not round-trip to the run.
  const CellInput typed = (!it.read_only && tx.price_scale == 1.0) ? CellInput::num : CellInput::shown;
  DecisionCell price = input_cell(price_text, 1, typed, scaled ? general(*scaled, 6) : std::string());
  price.align = CellAlign::right;
  r.cells.push_back(std::move(price));
  DecisionCell amount = cell(it.amount ? tx.money(*it.amount) : std::string(), 1, CellAlign::right);
  // Stays in 万元 whatever scale the text uses, and is 0 for a line without an amount.
  amount.amount = it.amount ? *it.amount : 0.0;
  r.cells.push_back(std::move(amount));
  r.cells.push_back(it.read_only ? cell(it.note, 2) : input_cell(it.note, 2, CellInput::text, it.note));
  return r;
}

DecisionRow sect_row(std::string text) { return block_row(DecisionRowKind::sect, {cell(std::move(text), 8)}); }

DecisionRow item_head(const Texts& tx) {
  const std::string& px = tx.price_prefix;
  // The default layout uses one fixed bilingual line here instead of the three-line head that
  // subhead would give.
  const std::string amount_head =
      tx.money_unit ? tx.subhead("金额", "Amount") : std::string("金额 Amount（万元 / 10K CNY）");
  return block_row(DecisionRowKind::subhead,
                   {cell("编号", 1, CellAlign::center), cell("内容 Content"),
                    cell("单价 Price (" + px + "/W · " + px + "/Wh)", 1, CellAlign::right),
                    cell(amount_head, 1, CellAlign::right), cell("备注 Note", 2)});
}

DecisionRow subtotal_row(const Texts& tx, int section, double value) {
  DecisionCell sum = cell(tx.money(value), 1, CellAlign::right, true);
  // The marker is "s" and the section number, so block 4 gives "s4". Block 1 sets its own "s1" by
  // hand because its total row has another shape.
  sum.sub = "s" + std::to_string(section);
  return block_row(DecisionRowKind::subtotal,
                   {cell(""), cell("小计 Subtotal", 1, CellAlign::none, true), cell(""), std::move(sum), cell("", 2)});
}

DecisionRow balance_row(const Texts& tx, std::string label, double value, std::string marker,
                        std::string extra_text = "") {
  // The figure spans the price and amount columns, which leaves the last two for the extra text.
  DecisionCell rest = cell(tx.money(value), 2, CellAlign::left, true);
  rest.bal = std::move(marker);
  return block_row(DecisionRowKind::balance, {cell(""), cell(std::move(label), 1, CellAlign::none, true),
                                              std::move(rest), cell(std::move(extra_text), 2)});
}

}  // namespace

// Prices every item of the run's generation type, including the last one, which build_decision
// replaces with a balancing figure. Letters follow table order.
std::vector<PricedItem> dec_items(const ParamSet& p, double dc) {
  const auto& items = decision_items(p.text("gen_type"));
  std::vector<PricedItem> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double price = p.num(items[i].key);
    // From 元/W and MW to 万元: 1 MW is 1,000,000 W and 1 万元 is 10,000 元, hence the factor 100. At
    // 0.5 元/W, 100 MW cost 0.5 × 100 × 100 = 5000 万元.
    out.push_back({letter(i), bi(items[i].label, " "), price, price * dc * 100.0, "",
                   std::string(items[i].key)});
  }
  return out;
}

std::string_view align_name(CellAlign align) {
  switch (align) {
    case CellAlign::none: return "";
    case CellAlign::left: return "left";
    case CellAlign::center: return "center";
    case CellAlign::right: return "right";
  }
  return "";
}

// Both none and shown give an empty name, so a shown cell still carries its value but names no
// input type.
std::string_view input_name(CellInput input) {
  switch (input) {
    case CellInput::text: return "text";
    case CellInput::num: return "num";
    case CellInput::none:
    case CellInput::shown: return "";
  }
  return "";
}

// Names handed to the page. Those of the unit and note rows carry a "-row" suffix, so they cannot
// be derived from the enumerators.
std::string_view kind_name(DecisionRowKind kind) {
  switch (kind) {
    case DecisionRowKind::banner: return "banner";
    case DecisionRowKind::unit: return "unit-row";
    case DecisionRowKind::sect: return "sect";
    case DecisionRowKind::subhead: return "subhead";
    case DecisionRowKind::val: return "val";
    case DecisionRowKind::subtotal: return "subtotal";
    case DecisionRowKind::note: return "note-row";
    case DecisionRowKind::item: return "item";
    case DecisionRowKind::balance: return "balance";
  }
  return "";
}

// Computes all figures first and then fills the blocks in page order, since block 4 depends on the
// totals behind blocks 1 to 3. The scales affect printed text and input values; the totals stored
// on the result stay in 万元.
DecisionTemplate build_decision(const ModelResult& m, double money_scale,
                                const std::optional<std::string>& money_unit, double price_scale,
                                std::string_view price_prefix, const std::optional<std::string>& money_unit_en) {
  const ParamSet& p = m.p;
  const auto& met = m.metrics;
  const Texts tx{money_scale, money_unit, price_scale, std::string(price_prefix)};
  const std::string gen_type = p.text("gen_type");
  const bool wind = gen_type == "wind";
  const auto& all_items = decision_items(gen_type);  // rejects another type up front
  const std::string type_cn = wind ? "风电" : "光伏";
  const std::string type_en = wind ? "Wind" : "PV";
  // The last item in the table is the balancing one, so its position matters: an item appended
  // after it would become the back-solved line instead.
  const std::string_view balancing_key = all_items.back().key;

  // Quantities.
  const double dc = p.num("cap_dc_mw"), ac = p.num("cap_ac_mw");
  const double total = p.num("total_investment");
  const double idc = p.num("idc"), omf = p.num("owner_mgmt_fee"), wc = p.num("working_capital");
  // Kept as a named zero so that the sum below matches the lines of block 2 one for one.
  const double financing_fee = 0.0;
  const double es = idc + omf + wc + financing_fee;
  const double predev = num_or(p, "predev", 0.0);
  const double stor = num_or(p, "stor_initial_inv", 0.0);
  // Falls back to the initial storage investment when the run has no separate storage contract
  // price.
  const double stor_epc = num_or(p, "storage_epc", stor);
  // Power times share times hours: 100 MW AC at a ratio of 0.2 for 2 h gives 40 MWh.
  const double mwh = ac * num_or(p, "storage_ratio", 0.0) * num_or(p, "storage_duration", 0.0);
  // From 万元 and MWh to 元/Wh by the same factor of 100: 4000 万元 over 40 MWh is 1.0. A project
  // without storage gets 0 instead of a division by zero.
  const double storage_price = mwh != 0.0 ? stor / (mwh * 100.0) : 0.0;
  std::vector<PricedItem> items;
  // Drops the balancing item, whose own entered price would otherwise count towards the fixed part
  // and distort the remainder.
  for (auto& it : dec_items(p, dc))
    if (it.key != balancing_key) items.push_back(std::move(it));
  double epc_fixed = stor_epc;
  for (const auto& it : items) epc_fixed += it.amount;
  // The remainder that makes the blocks add up. With a total of 40000, fees of 2000,
  // pre-development of 2000 and fixed items of 33000, it is 3000. It turns negative when the fixed
  // items alone exceed what is left.
  const double others = total - es - predev - epc_fixed;
  const double epc_total = epc_fixed + others;
  const double per_w = dc * 100.0;  // 万元 per (元/W)

  const int t = m.t, a = m.a;
  const auto hours = run_series(m, "hours");
  // The index t is the first operating year; the range check comes before the read, and a missing
  // year shows as NaN.
  const double first_hours = (t >= 0 && static_cast<std::size_t>(t) < hours.size()) ? hours[t] : NaN;
  const auto opex = run_series(m, "opex");
  double opex_sum = 0.0;
  for (int i = t; i < t + a && static_cast<std::size_t>(i) < opex.size(); ++i) opex_sum += opex[i];
  // Yearly average in 万元 turned into 元 per kW of DC capacity: 500 万元 a year at 100 MW is 5,000,000
  // ÷ 100,000 = 50. Without operating years there is no average, hence NaN.
  const double avg_om = a > 0 ? opex_sum / a * 10000.0 / (dc * 1000.0) : NaN;

  std::string name_cn = std::string(base::trim(p.text("project_name")));
  // A name of blanks alone counts as missing, because it was trimmed first; the replacement is
  // built from the capacities and the generation type.
  if (name_cn.empty())
    name_cn = "Ostrel 项目 — " + group_fixed(dc, 0) + " MW DC / " + group_fixed(ac, 0) + " MW AC " +
              type_cn + "项目";
  std::string name_en = std::string(base::trim(p.text("project_name_en")));
  if (name_en.empty())
    name_en = "Ostrel Project — " + group_fixed(dc, 0) + " MW DC / " + group_fixed(ac, 0) +
              " MW AC " + type_en + " Project";
  const std::string unit_cn = tx.unit_cn();
  const std::string irr_text = group_fixed(met.get("project_irr") * 100.0, 2) + "%";

  // Block 1: project measurements.
  std::vector<DecisionRow> b1;
  b1.push_back(block_row(
      DecisionRowKind::banner, {cell(name_cn + " 投资构成情况\n" + name_en + " Investment Composition", 8)}));
  // The wording depends on the unit string alone: absent or 万元, then "k", then any other unit,
  // which uses its English name if one was given and otherwise the same string in both languages.
  std::string unit_text;
  if (!money_unit || *money_unit == "万元")
    unit_text = "单位：人民币万元 · 单价按 元/W（储能 元/Wh）计\nUnit: 10K CNY · Prices in CNY/W (storage CNY/Wh)";
  else if (*money_unit == "k")
    unit_text = "单位：人民币 k · 单价按 元/W（储能 元/Wh）计\nUnit: k CNY · Prices in CNY/W (storage CNY/Wh)";
  else  // another display currency's 10K unit: name it; the page relabels the CNY prices
    unit_text = "单位：" + *money_unit + " · 单价按 元/W（储能 元/Wh）计\nUnit: " +
                money_unit_en.value_or(*money_unit) + " · Prices in CNY/W (storage CNY/Wh)";
  b1.push_back(block_row(DecisionRowKind::unit, {cell(unit_text, 8, CellAlign::right)}));
  b1.push_back(sect_row("1 项目测算情况\nProject Measurements"));
  b1.push_back(block_row(
      DecisionRowKind::subhead,
      {cell("交流/直流容量（MW）容配比\nAC/DC capacity ratio"),
       cell("电价（不含税）\nElectricity Price\n（元/kWh）"),
       cell("首年利用小时\nFirst Year Hours\n（h）"),
       cell("储能比例 / 配置小时数\nStorage Ratio/Duration"), cell("DSCR 偿债备付率\n（min/avg）"),
       cell("项目占地\nLand\n（公顷 Hectare）"), cell("年租金标准\nAnnual Rent\n（US$/Hectare）"),
       cell(tx.subhead("土地补偿", "Land Compensation", "/年", "/yr"))}));
  auto centered = [](std::string text) { return cell(std::move(text), 1, CellAlign::center); };
  // Prices whose heads the reply relabels into the display currency (元/kWh, 元/Wh,
  // 元/W) follow it; the O&M cost's 元/kW keeps its CNY head, and so its CNY figure.
  const double ps = tx.price_scale;
  // The price the revenue block applies to guaranteed generation in the first operating
  // year: the user's tariff net of fees, discount and (when entered tax-inclusive) the
  // taxes, plus any subsidy.
  const auto p_guar = m.array("p_guar");
  const double first_price =
      m.t >= 0 && static_cast<std::size_t>(m.t) < p_guar.size() ? p_guar[m.t] : std::nan("");
  // Cells answer the eight heads above by position, so a head and its value have to be moved
  // together. The storage ratio is a fraction and is multiplied by 100 for display.
  b1.push_back(block_row(
      DecisionRowKind::val,
      {centered(group_fixed(ac, 0) + " / " + group_fixed(dc, 0)),
       centered(group_fixed(first_price * ps, 4)), centered(group_fixed(first_hours, 0)),
       centered(plain_fixed(num_or(p, "storage_ratio", 0.0) * 100.0, 0) + "% / " +
                general(num_or(p, "storage_duration", 0.0)) + "h"),
       centered(group_fixed(met.get("min_dscr"), 2) + " / " + group_fixed(met.get("avg_dscr"), 2)),
       centered(group_fixed(num_or(p, "land_area", 0.0), 1)),
       centered(group_fixed(num_or(p, "land_rent_usd", 0.0), 0)),
       centered(tx.money(num_or(p, "land_comp_annual", 0.0)))}));
  b1.push_back(block_row(
      DecisionRowKind::subhead,
      {cell(tx.subhead("项目总投资", "Total Investment")), cell("全投资 IRR\nProject IRR"),
       cell("资本金 IRR\nEquity IRR"), cell(tx.subhead("其中：电站总投资", "Station Investment")),
       cell(tx.subhead("其中：储能总投资", "Storage Investment")),
       cell("储能动态投资造价\nStorage Cost\n（元/Wh）"),
       cell("电站动态投资造价\nStation Cost\n（元/W）"),
       cell("平均运维成本\nAvg O&M Cost\n（元/kW）")}));
  const double station_invest = p.num("station_invest");
  // Again matched by position to the heads above. Costs per W and Wh follow the display currency
  // through `ps`, while the O&M average does not.
  b1.push_back(block_row(
      DecisionRowKind::val,
      {centered(tx.money(total)), centered(irr_text),
       centered(group_fixed(met.get("equity_irr") * 100.0, 2) + "%"),
       centered(tx.money(station_invest)), centered(tx.money(num_or(p, "storage_invest", 0.0))),
       centered(group_fixed(storage_price * ps, 4)),
       centered(group_fixed(station_invest / per_w * ps, 2)), centered(group_fixed(avg_om, 2))}));
  // Spans of 4, 3 and 1 fill the same eight columns as the measurement rows.
  DecisionCell total_cell = cell(tx.money(total), 3, CellAlign::right, true);
  total_cell.pad = "calc(11.5% + 6px)";
  total_cell.sub = "s1";
  b1.push_back(block_row(DecisionRowKind::subtotal,
                         {cell("小计 Subtotal — 项目总投资 Total Investment", 4, CellAlign::none, true),
                          std::move(total_cell), cell("")}));
  b1.push_back(
      block_row(DecisionRowKind::note,
                {cell("测算总投资 Estimated total investment —— 当收益率为 When IRR = " + irr_text +
                          " ，总投资为 Total Investment = " + tx.money(total) + " " + unit_cn,
                      8)}));

  // Block 2: interest during construction, owner management fees, working capital.
  std::vector<DecisionRow> b2;
  b2.push_back(sect_row("2 建设期利息和业主管理费\nConstruction Period Interest & Owner Mgmt Fees"));
  b2.push_back(item_head(tx));
  for (ItemLine it : {
           ItemLine{"a", "建设期利息 Interest during construction period", idc / per_w, idc, "", 2},
           ItemLine{"b", "业主管理费（含电站+储能）Owner mgmt fee (Station+Storage)", omf / per_w, omf, "", 2},
           ItemLine{"c", "流动资金 Working capital", wc / per_w, wc, "", 2},
           ItemLine{"d", "融资费 Financing fee", 0.0, 0.0, "本模型未单列 Not modeled", 2},
           ItemLine{"e", "", std::nullopt, std::nullopt, "", 2},
       })
    b2.push_back(item_row(tx, it));
  // Equals the sum of lines a to d, since `es` was added up from the same four figures.
  b2.push_back(subtotal_row(tx, 2, es));
  b2.push_back(balance_row(tx, "结余 balance = (1) − (2)", total - es, "b1"));

  // Block 3: pre-development, priced by a form parameter the template only shows.
  std::vector<DecisionRow> b3;
  b3.push_back(sect_row("3 前期开发阶段（项目前期开发费）\nPre-development Stage (pre-development cost)"));
  b3.push_back(item_head(tx));
  // Price and amount are read from separate parameters; the amount is not multiplied out from the
  // price shown.
  ItemLine predev_line{"a",
                       "项目前期开发费 Pre-development Cost",
                       num_or(p, "predev_price_per_w", 0.2),
                       predev,
                       "引用左侧「项目前期开发费」参数，如需修改请到参数列表 Referenced from the "
                       "left-hand parameter list",
                       3};
  predev_line.param = "predev_price_per_w";
  // Makes item_row leave out the text inputs and mark the price as shown, so the figure is changed
  // through the form parameter instead.
  predev_line.read_only = true;
  b3.push_back(item_row(tx, predev_line));
  b3.push_back(item_row(tx, ItemLine{"b", "", std::nullopt, std::nullopt, "", 3}));
  b3.push_back(subtotal_row(tx, 3, predev));
  // What remains here is exactly the amount the EPC block has to absorb.
  b3.push_back(balance_row(tx, "结余 balance = (1) − (2) − (3)", total - es - predev, "b2"));

  // Block 4: the EPC contract, itemised per W, closed by the balancing item.
  std::vector<DecisionRow> b4;
  b4.push_back(sect_row("4 EPC 总包工程部分\nEPC General Contracting"));
  b4.push_back(item_head(tx));
  for (const auto& it : items) {
    ItemLine line{it.code, it.label, it.price, it.amount, it.note, 4};
    // Links the row to the form parameter that holds its price.
    line.param = it.key;
    b4.push_back(item_row(tx, line));
  }
  // Takes the letter after the fixed items: with the 16 fixed PV items, a to p, storage is "q" and
  // the balancing line "r".
  ItemLine storage_line{letter(items.size()), "储能系统和工程\nEnergy Storage Systems & Engineering",
                        storage_price, stor, "", 4};
  // Replaces the default W, because this price is per unit of stored energy rather than of
  // capacity.
  storage_line.unit = "Wh";
  b4.push_back(item_row(tx, storage_line));
  // The price is worked back from the amount, the reverse of the other per-W items, and is 0 when
  // there is no DC capacity to divide by.
  ItemLine balancing_line{letter(items.size() + 1), "其他 Others", dc != 0.0 ? others / per_w : 0.0,
                          others, "按第 3 项结余反推 Back-solved from balance", 4};
  balancing_line.param = std::string(balancing_key);
  // Sets the balancing line apart from the ordinary items, whose role is empty.
  balancing_line.role = "adj";
  b4.push_back(item_row(tx, balancing_line));
  b4.push_back(subtotal_row(tx, 4, epc_total));
  // Zero by construction, apart from floating-point residue, because epc_total already contains
  // the remainder.
  double final_balance = total - es - predev - epc_total;
  // Rounding residue must read "0.0", never "-0.0".
  if (std::fabs(final_balance) < 0.05) final_balance = 0.0;
  b4.push_back(balance_row(tx, "结余 balance = (1) − (2) − (3) − (4)", final_balance, "b3",
                           "EPC 造价 Price " + group_fixed(epc_total / per_w * ps, 2) + " 元/W"));

  DecisionTemplate out;
  out.title = "决策信息模版（" + type_cn + "）";
  out.title_en = "Decision Template (" + type_en + ")";
  out.dc_mw = dc;
  out.storage_mwh = mwh;
  out.total_inv = total;
  out.blocks.reserve(4);
  // The order fixes the block sequence on the page. The rows are moved, so b1 to b4 must not be
  // read after this.
  for (auto* block : {&b1, &b2, &b3, &b4}) out.blocks.push_back(std::move(*block));
  return out;
}

}  // namespace tarvo::schema
