#include "schema/decision.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/text.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/report_kinds.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

using engine::ModelResult;
using engine::ParamSet;
using nlohmann::ordered_json;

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
  for (const auto& [type, items] : DECISION_ITEMS)
    if (type == gen_type) return items;
  throw std::invalid_argument("gen_type must be \"pv\" or \"wind\", not \"" +
                              std::string(gen_type) + "\"");
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string letter(std::size_t i) { return std::string(1, static_cast<char>('a' + i)); }



std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

struct Texts {
  double money_scale;
  std::optional<std::string> money_unit;
  double price_scale;
  std::string price_prefix;

  std::string unit_cn() const { return money_unit ? *money_unit : "万元"; }
  std::string money(double amount) const { return group_fixed(amount * money_scale, 1); }
  std::string subhead(std::string_view cn, std::string_view en, std::string_view cn_suffix = "",
                      std::string_view en_suffix = "") const {
    const std::string u = unit_cn();
    if (money_unit)
      return std::string(cn) + "（" + u + std::string(cn_suffix) + "）\n" + std::string(en) +
             " (" + u + std::string(en_suffix) + ")";
    return std::string(cn) + "\n" + std::string(en) + "\n（" + u + std::string(cn_suffix) + "）";
  }
};

struct ItemLine {
  std::string code;
  std::string label;
  std::optional<double> price;
  std::optional<double> amount;
  std::string note;
  int section;
  std::string unit = "W";
  std::string param{};
  std::string role{};
  bool read_only = false;
};

// An empty object with room for `members`: ordered objects grow by copying their
// members, so the builders say up front how many they will add.
ordered_json object_for(std::size_t members) {
  ordered_json o = ordered_json::object();
  o.get_ref<ordered_json::object_t&>().reserve(members);
  return o;
}

ordered_json block_row(std::string_view cls, std::vector<ordered_json> cells) {
  ordered_json r = object_for(2);
  r["cls"] = cls;
  ordered_json list = ordered_json::array();
  auto& items = list.get_ref<ordered_json::array_t&>();
  items.reserve(cells.size());
  for (auto& c : cells) items.push_back(std::move(c));
  r["cells"] = std::move(list);
  return r;
}

ordered_json item_row(const Texts& tx, const ItemLine& it) {
  const std::string shown = one_line(it.label);
  std::optional<double> scaled;
  if (it.price) scaled = *it.price * tx.price_scale;
  std::string price_text;
  if (scaled) price_text = *scaled == 0.0 ? std::string(DASH) : group_fixed(*scaled, 4);

  ordered_json cells = ordered_json::array();
  cells.get_ref<ordered_json::array_t&>().reserve(5);
  cells.push_back(cell(it.code));
  cells.push_back(it.read_only ? cell(shown)
                               : cell(shown, 1, "", false, {{"input", "text"}, {"value", shown}}));
  ordered_json price_extra = object_for(2);
  // Prices are typed only in CNY; a converted price would not round-trip to the run.
  price_extra["input"] = (!it.read_only && tx.price_scale == 1.0) ? ordered_json("num") : ordered_json();
  price_extra["value"] = scaled ? general(*scaled, 6) : std::string();
  cells.push_back(cell(price_text, 1, "right", false, price_extra));
  ordered_json amount_extra = object_for(2);
  amount_extra["amount"] = true;
  amount_extra["value"] = it.amount ? *it.amount : 0.0;
  cells.push_back(
      cell(it.amount ? tx.money(*it.amount) : std::string(), 1, "right", false, amount_extra));
  cells.push_back(it.read_only
                      ? cell(it.note, 2)
                      : cell(it.note, 2, "", false, {{"input", "text"}, {"value", it.note}}));

  ordered_json r = object_for(7);
  r["cls"] = "item";
  r["sec"] = it.section;
  r["key"] = std::to_string(it.section) + it.code;
  r["unit"] = it.unit;
  r["param"] = it.param;
  r["role"] = it.role;
  r["cells"] = std::move(cells);
  return r;
}

ordered_json sect_row(std::string_view text) { return block_row("sect", {cell(text, 8)}); }

ordered_json item_head(const Texts& tx) {
  const std::string& px = tx.price_prefix;
  const std::string amount_head =
      tx.money_unit ? tx.subhead("金额", "Amount") : std::string("金额 Amount（万元 / 10K CNY）");
  return block_row("subhead", {cell("编号", 1, "center"), cell("内容 Content"),
                               cell("单价 Price (" + px + "/W · " + px + "/Wh)", 1, "right"),
                               cell(amount_head, 1, "right"), cell("备注 Note", 2)});
}

ordered_json subtotal_row(const Texts& tx, int section, double value) {
  return block_row("subtotal", {cell(""), cell("小计 Subtotal", 1, "", true), cell(""),
                                cell(tx.money(value), 1, "right", true,
                                     {{"sub", "s" + std::to_string(section)}}),
                                cell("", 2)});
}

ordered_json balance_row(const Texts& tx, std::string_view label, double value,
                         std::string_view marker, std::string_view extra_text = "") {
  return block_row(
      "balance", {cell(""), cell(label, 1, "", true),
                  cell(tx.money(value), 2, "left", true, {{"bal", marker}}), cell(extra_text, 2)});
}

}  // namespace

std::vector<PricedItem> dec_items(const ParamSet& p, double dc) {
  const auto& items = decision_items(p.text("gen_type"));
  std::vector<PricedItem> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double price = p.num(items[i].key);
    out.push_back({letter(i), bi(items[i].label, " "), price, price * dc * 100.0, "",
                   std::string(items[i].key)});
  }
  return out;
}

ordered_json cell(std::string_view text, int span, std::string_view align, bool strong,
                  const ordered_json& extra) {
  ordered_json c = object_for(4 + (extra.is_object() ? extra.size() : 0));
  c["t"] = text;
  if (span != 1) c["span"] = span;
  if (!align.empty()) c["align"] = align;
  if (strong) c["strong"] = true;
  for (const auto& [k, v] : extra.items()) c[k] = v;
  return c;
}

ordered_json build_decision(const ModelResult& m, double money_scale,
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
  const std::string_view balancing_key = all_items.back().key;

  // Quantities.
  const double dc = p.num("cap_dc_mw"), ac = p.num("cap_ac_mw");
  const double total = p.num("total_investment");
  const double idc = p.num("idc"), omf = p.num("owner_mgmt_fee"), wc = p.num("working_capital");
  const double financing_fee = 0.0;
  const double es = idc + omf + wc + financing_fee;
  const double predev = num_or(p, "predev", 0.0);
  const double stor = num_or(p, "stor_initial_inv", 0.0);
  const double stor_epc = num_or(p, "storage_epc", stor);
  const double mwh = ac * num_or(p, "storage_ratio", 0.0) * num_or(p, "storage_duration", 0.0);
  const double storage_price = mwh != 0.0 ? stor / (mwh * 100.0) : 0.0;
  std::vector<PricedItem> items;
  for (auto& it : dec_items(p, dc))
    if (it.key != balancing_key) items.push_back(std::move(it));
  double epc_fixed = stor_epc;
  for (const auto& it : items) epc_fixed += it.amount;
  const double others = total - es - predev - epc_fixed;
  const double epc_total = epc_fixed + others;
  const double per_w = dc * 100.0;  // 万元 per (元/W)

  const int t = m.t, a = m.a;
  const auto hours = run_series(m, "hours");
  const double first_hours = (t >= 0 && static_cast<std::size_t>(t) < hours.size()) ? hours[t] : NaN;
  const auto opex = run_series(m, "opex");
  double opex_sum = 0.0;
  for (int i = t; i < t + a && static_cast<std::size_t>(i) < opex.size(); ++i) opex_sum += opex[i];
  const double avg_om = a > 0 ? opex_sum / a * 10000.0 / (dc * 1000.0) : NaN;

  std::string name_cn = std::string(base::trim(p.text("project_name")));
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
  ordered_json b1 = ordered_json::array();
  b1.push_back(block_row(
      "banner", {cell(name_cn + " 投资构成情况\n" + name_en + " Investment Composition", 8)}));
  std::string unit_text;
  if (!money_unit || *money_unit == "万元")
    unit_text = "单位：人民币万元 · 单价按 元/W（储能 元/Wh）计\nUnit: 10K CNY · Prices in CNY/W (storage CNY/Wh)";
  else if (*money_unit == "k")
    unit_text = "单位：人民币 k · 单价按 元/W（储能 元/Wh）计\nUnit: k CNY · Prices in CNY/W (storage CNY/Wh)";
  else  // another display currency's 10K unit: name it; the page relabels the CNY prices
    unit_text = "单位：" + *money_unit + " · 单价按 元/W（储能 元/Wh）计\nUnit: " +
                money_unit_en.value_or(*money_unit) + " · Prices in CNY/W (storage CNY/Wh)";
  b1.push_back(block_row("unit-row", {cell(unit_text, 8, "right")}));
  b1.push_back(sect_row("1 项目测算情况\nProject Measurements"));
  b1.push_back(block_row(
      "subhead",
      {cell("交流/直流容量（MW）容配比\nAC/DC capacity ratio"),
       cell("电价（不含税）\nElectricity Price\n（元/kWh）"),
       cell("首年利用小时\nFirst Year Hours\n（h）"),
       cell("储能比例 / 配置小时数\nStorage Ratio/Duration"), cell("DSCR 偿债备付率\n（min/avg）"),
       cell("项目占地\nLand\n（公顷 Hectare）"), cell("年租金标准\nAnnual Rent\n（US$/Hectare）"),
       cell(tx.subhead("土地补偿", "Land Compensation", "/年", "/yr"))}));
  auto centered = [](std::string text) { return cell(text, 1, "center"); };
  // Prices whose heads the reply relabels into the display currency (元/kWh, 元/Wh,
  // 元/W) follow it; the O&M cost's 元/kW keeps its CNY head, and so its CNY figure.
  const double ps = tx.price_scale;
  // The price the revenue block applies to guaranteed generation in the first operating
  // year: the user's tariff net of fees, discount and (when entered tax-inclusive) the
  // taxes, plus any subsidy.
  const auto p_guar = m.array("p_guar");
  const double first_price =
      m.t >= 0 && static_cast<std::size_t>(m.t) < p_guar.size() ? p_guar[m.t] : std::nan("");
  b1.push_back(block_row(
      "val",
      {centered(group_fixed(ac, 0) + " / " + group_fixed(dc, 0)),
       centered(group_fixed(first_price * ps, 4)), centered(group_fixed(first_hours, 0)),
       centered(plain_fixed(num_or(p, "storage_ratio", 0.0) * 100.0, 0) + "% / " +
                general(num_or(p, "storage_duration", 0.0)) + "h"),
       centered(group_fixed(met.get("min_dscr"), 2) + " / " + group_fixed(met.get("avg_dscr"), 2)),
       centered(group_fixed(num_or(p, "land_area", 0.0), 1)),
       centered(group_fixed(num_or(p, "land_rent_usd", 0.0), 0)),
       centered(tx.money(num_or(p, "land_comp_annual", 0.0)))}));
  b1.push_back(block_row(
      "subhead",
      {cell(tx.subhead("项目总投资", "Total Investment")), cell("全投资 IRR\nProject IRR"),
       cell("资本金 IRR\nEquity IRR"), cell(tx.subhead("其中：电站总投资", "Station Investment")),
       cell(tx.subhead("其中：储能总投资", "Storage Investment")),
       cell("储能动态投资造价\nStorage Cost\n（元/Wh）"),
       cell("电站动态投资造价\nStation Cost\n（元/W）"),
       cell("平均运维成本\nAvg O&M Cost\n（元/kW）")}));
  const double station_invest = p.num("station_invest");
  b1.push_back(block_row(
      "val",
      {centered(tx.money(total)), centered(irr_text),
       centered(group_fixed(met.get("equity_irr") * 100.0, 2) + "%"),
       centered(tx.money(station_invest)), centered(tx.money(num_or(p, "storage_invest", 0.0))),
       centered(group_fixed(storage_price * ps, 4)),
       centered(group_fixed(station_invest / per_w * ps, 2)), centered(group_fixed(avg_om, 2))}));
  b1.push_back(block_row(
      "subtotal",
      {cell("小计 Subtotal — 项目总投资 Total Investment", 4, "", true),
       cell(tx.money(total), 3, "right", true, {{"pad", "calc(11.5% + 6px)"}, {"sub", "s1"}}),
       cell("")}));
  b1.push_back(
      block_row("note-row",
                {cell("测算总投资 Estimated total investment —— 当收益率为 When IRR = " + irr_text +
                          " ，总投资为 Total Investment = " + tx.money(total) + " " + unit_cn,
                      8)}));

  // Block 2: interest during construction, owner management fees, working capital.
  ordered_json b2 = ordered_json::array();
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
  b2.push_back(subtotal_row(tx, 2, es));
  b2.push_back(balance_row(tx, "结余 balance = (1) − (2)", total - es, "b1"));

  // Block 3: pre-development, priced by a form parameter the template only shows.
  ordered_json b3 = ordered_json::array();
  b3.push_back(sect_row("3 前期开发阶段（项目前期开发费）\nPre-development Stage (pre-development cost)"));
  b3.push_back(item_head(tx));
  ItemLine predev_line{"a",
                       "项目前期开发费 Pre-development Cost",
                       num_or(p, "predev_price_per_w", 0.2),
                       predev,
                       "引用左侧「项目前期开发费」参数，如需修改请到参数列表 Referenced from the "
                       "left-hand parameter list",
                       3};
  predev_line.param = "predev_price_per_w";
  predev_line.read_only = true;
  b3.push_back(item_row(tx, predev_line));
  b3.push_back(item_row(tx, ItemLine{"b", "", std::nullopt, std::nullopt, "", 3}));
  b3.push_back(subtotal_row(tx, 3, predev));
  b3.push_back(balance_row(tx, "结余 balance = (1) − (2) − (3)", total - es - predev, "b2"));

  // Block 4: the EPC contract, itemised per W, closed by the balancing item.
  ordered_json b4 = ordered_json::array();
  b4.push_back(sect_row("4 EPC 总包工程部分\nEPC General Contracting"));
  b4.push_back(item_head(tx));
  for (const auto& it : items) {
    ItemLine line{it.code, it.label, it.price, it.amount, it.note, 4};
    line.param = it.key;
    b4.push_back(item_row(tx, line));
  }
  ItemLine storage_line{letter(items.size()), "储能系统和工程\nEnergy Storage Systems & Engineering",
                        storage_price, stor, "", 4};
  storage_line.unit = "Wh";
  b4.push_back(item_row(tx, storage_line));
  ItemLine balancing_line{letter(items.size() + 1), "其他 Others", dc != 0.0 ? others / per_w : 0.0,
                          others, "按第 3 项结余反推 Back-solved from balance", 4};
  balancing_line.param = std::string(balancing_key);
  balancing_line.role = "adj";
  b4.push_back(item_row(tx, balancing_line));
  b4.push_back(subtotal_row(tx, 4, epc_total));
  double final_balance = total - es - predev - epc_total;
  // Rounding residue must read "0.0", never "-0.0".
  if (std::fabs(final_balance) < 0.05) final_balance = 0.0;
  b4.push_back(balance_row(tx, "结余 balance = (1) − (2) − (3) − (4)", final_balance, "b3",
                           "EPC 造价 Price " + group_fixed(epc_total / per_w * ps, 2) + " 元/W"));

  ordered_json out;
  out["type"] = kind_name(ReportKind::decision);
  out["title"] = "决策信息模版（" + type_cn + "）";
  out["title_en"] = "Decision Template (" + type_en + ")";
  out["dc_mw"] = dc;
  out["storage_mwh"] = mwh;
  out["total_inv"] = total;
  out["blocks"] = ordered_json::array();
  for (auto* block : {&b1, &b2, &b3, &b4}) out["blocks"].push_back(std::move(*block));
  return out;
}

}  // namespace tarvo::schema
