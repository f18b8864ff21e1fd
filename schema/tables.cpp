/*
 * Defines the report tables as data and turns a run into their shown cells. build_extra derives
 * the series that the column definitions name but that need computing from the run, such as
 * totals, sign-flipped flows, cumulative sums and covenant flags. series_table then finds each
 * column's source, looking in those derived series first, then in the year grid, then in the run's
 * own arrays, scales the money columns and formats each cell. The name lists are filled during
 * static initialisation, which goes from top to bottom in this file, so each must stay below the
 * tables it reads.
 */
#include "schema/tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/finance.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/report_values.hpp"

namespace tarvo::schema {

using engine::ModelResult;

// clang-format off
const std::vector<TableDef> TABLE_DEFS = {
    {"损益表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"revenue", "营业收入", 95, ColumnKind::fixed1},
        {"tax_surcharge", "销售税及附加", 100, ColumnKind::fixed1},
        {"local_levy", "地方提留", 90, ColumnKind::fixed1},
        {"opex_ex_vat", "经营成本（不含税）", 115, ColumnKind::fixed1},
        {"dep", "折旧", 85, ColumnKind::fixed1},
        {"amort", "摊销", 80, ColumnKind::fixed1},
        {"interest_total", "利息", 90, ColumnKind::fixed1},
        {"total_cost", "成本费用合计", 105, ColumnKind::fixed1},
        {"ebit", "EBIT", 90, ColumnKind::fixed1},
        {"ebt", "税前利润", 95, ColumnKind::fixed1},
        {"tax", "所得税", 90, ColumnKind::fixed1},
        {"ni", "净利润", 95, ColumnKind::fixed1},
        {"withholding", "预扣税", 85, ColumnKind::fixed1},
        {"distributable", "可分配利润", 105, ColumnKind::fixed1},
    }},
    {"全部投资现金流", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"_capex", "建设投资（含建设期利息）", 130, ColumnKind::fixed1},
        {"_other_asset", "无形及递延资产", 110, ColumnKind::fixed1},
        {"_wc", "流动资金", 90, ColumnKind::fixed1},
        {"revenue", "营业收入", 95, ColumnKind::fixed1},
        {"opex_cf", "经营成本（不含税）", 115, ColumnKind::fixed1},
        {"tax_surcharge_cf", "销售税及附加", 100, ColumnKind::fixed1},
        {"local_levy_cf", "地方提留", 90, ColumnKind::fixed1},
        {"vat_cash_net", "增值税净额", 95, ColumnKind::fixed1},
        {"repl_cf", "电芯更换投资", 110, ColumnKind::fixed1},
        {"tax_project", "调整所得税", 100, ColumnKind::fixed1},
        {"_salvage", "回收固定资产余值", 125, ColumnKind::fixed1},
        {"_wcrec", "回收流动资金", 110, ColumnKind::fixed1},
        {"cf_project", "净现金流量", 105, ColumnKind::fixed1},
        {"cum_p", "累计净现金流量", 120, ColumnKind::fixed1},
    }},
    {"资本金现金流", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"equity_cf", "资本金投入", 105, ColumnKind::fixed1},
        {"ni", "净利润", 90, ColumnKind::fixed1},
        {"dep", "折旧", 85, ColumnKind::fixed1},
        {"amort", "摊销", 80, ColumnKind::fixed1},
        {"principal_cf", "还本", 90, ColumnKind::fixed1},
        {"wc_repay_cf", "流动资金还款", 110, ColumnKind::fixed1},
        {"dsra_delta", "DSRA 净变动", 105, ColumnKind::fixed1},
        {"mra_delta", "MRA 净变动", 105, ColumnKind::fixed1},
        {"vat_cash_net", "增值税净额", 95, ColumnKind::fixed1},
        {"repl_cf", "电芯更换投资", 110, ColumnKind::fixed1},
        {"withholding_cf", "预扣税", 85, ColumnKind::fixed1},
        {"_salvage", "回收固定资产余值", 125, ColumnKind::fixed1},
        {"_wcrec", "回收流动资金", 110, ColumnKind::fixed1},
        {"trapped_delta", "锁定现金变动", 110, ColumnKind::fixed1},
        {"cf_equity", "净现金流量", 105, ColumnKind::fixed1},
        {"cum_e", "累计净现金流量", 120, ColumnKind::fixed1},
        {"distributions", "股东分配", 95, ColumnKind::fixed1},
        {"equity_injection", "股东注资", 95, ColumnKind::fixed1},
    }},
    {"还本付息表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"opening", "期初借款", 105, ColumnKind::fixed1},
        {"draw", "提款", 90, ColumnKind::fixed1},
        {"interest_total", "利息", 90, ColumnKind::fixed1},
        {"principal", "还本", 95, ColumnKind::fixed1},
        {"closing", "期末借款", 105, ColumnKind::fixed1},
        {"cfads", "CFADS", 95, ColumnKind::fixed1},
        {"debt_service", "还本付息", 100, ColumnKind::fixed1},
        {"dscr", "DSCR", 75, ColumnKind::fixed2, PLAIN},
        // EBIT over all interest, the working-capital loan's included; the card's
        // minimum ICR counts the long-term loan only, so the title says which this is.
        {"icr", "ICR（含流贷利息）", 75, ColumnKind::fixed2, PLAIN},
        {"dsra_bal", "DSRA 余额", 95, ColumnKind::fixed1},
        {"llcr", "LLCR", 75, ColumnKind::fixed2, PLAIN},
        {"plcr", "PLCR", 75, ColumnKind::fixed2, PLAIN},
        {"covenant", "契约标记（1 锁定，2 违约）", 120, ColumnKind::whole, PLAIN},
    }},
    {"销售收入", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"h_plant", "电站等效小时", 95, ColumnKind::fixed1, PLAIN},
        {"h_storage", "储能等效小时", 95, ColumnKind::fixed1, PLAIN},
        {"gen_plant", "电站上网电量(万kWh)", 120, ColumnKind::fixed1, PLAIN},
        {"gen_guar", "保障电量", 90, ColumnKind::fixed1, PLAIN},
        {"gen_over", "超发电量", 90, ColumnKind::fixed1, PLAIN},
        {"gen_mkt", "市场化电量", 95, ColumnKind::fixed1, PLAIN},
        {"gen_storage", "储能电量", 90, ColumnKind::fixed1, PLAIN},
        {"rev_guaranteed", "保障收入", 95, ColumnKind::fixed1},
        {"rev_subsidy", "\u3000其中：补贴收入", 115, ColumnKind::fixed1},
        {"rev_overgen", "超发收入", 95, ColumnKind::fixed1},
        {"rev_market", "市场化收入", 100, ColumnKind::fixed1},
        {"rev_storage_gen", "储能上网收入", 105, ColumnKind::fixed1},
        {"rev_storage_lease", "储能租赁收入", 105, ColumnKind::fixed1},
        {"rev_storage", "储能收入合计", 100, ColumnKind::fixed1},
        {"revenue", "收入合计（不含税）", 115, ColumnKind::fixed1},
        {"output_vat", "销项税额", 95, ColumnKind::fixed1},
        {"revenue_incl", "收入合计（含税）", 115, ColumnKind::fixed1},
    }},
    {"增值税计算表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"vat_credit_open", "期初留抵", 100, ColumnKind::fixed1},
        {"output_vat", "销项税额", 100, ColumnKind::fixed1},
        {"input_vat_op", "进项税额(运营)", 110, ColumnKind::fixed1},
        {"vat_credit_used", "抵扣留抵", 100, ColumnKind::fixed1},
        {"vat_payable", "应交增值税", 105, ColumnKind::fixed1},
        {"surtax", "附加税", 90, ColumnKind::fixed1},
        {"vat_credit_close", "期末留抵", 100, ColumnKind::fixed1},
    }},
    {"资产负债表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"cash", "货币资金", 100, ColumnKind::fixed1},
        {"dsra_bal", "\u3000其中：DSRA", 90, ColumnKind::fixed1},
        {"mra_bal", "\u3000其中：MRA", 90, ColumnKind::fixed1},
        {"trapped", "\u3000其中：锁定现金", 105, ColumnKind::fixed1},
        {"cip", "在建工程", 100, ColumnKind::fixed1},
        {"nbv_bs", "固定资产净值", 110, ColumnKind::fixed1},
        {"amort_bs", "无形递延净值", 110, ColumnKind::fixed1},
        {"wc", "流动资金", 90, ColumnKind::fixed1},
        {"vat_asset", "可抵扣增值税形成资产", 90, ColumnKind::fixed1},
        {"total_assets", "资产总计", 110, ColumnKind::fixed1},
        {"debt_bal", "借款余额", 100, ColumnKind::fixed1},
        {"wc_open", "流贷余额", 90, ColumnKind::fixed1},
        {"equity_bal", "实收资本", 100, ColumnKind::fixed1},
        {"reserve_cum", "盈余公积", 95, ColumnKind::fixed1},
        {"re", "未分配利润", 105, ColumnKind::fixed1},
        {"total_le", "负债及权益", 110, ColumnKind::fixed1},
        {"bs_check", "平衡差异", 100, ColumnKind::fixed4},
    }},
    {"总成本表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"payroll", "工资福利", 90, ColumnKind::fixed1},
        {"maint", "维修费", 90, ColumnKind::fixed1},
        {"material", "材料费", 90, ColumnKind::fixed1},
        {"other", "其他费用", 90, ColumnKind::fixed1},
        {"insurance", "保险费", 85, ColumnKind::fixed1},
        {"land", "土地相关", 90, ColumnKind::fixed1},
        {"property_tax", "房产税", 85, ColumnKind::fixed1},
        {"storage_opex", "储能运维", 90, ColumnKind::fixed1},
        {"sea_fee", "海域使用金", 95, ColumnKind::fixed1},
        {"opex", "经营成本合计（含税）", 115, ColumnKind::fixed1},
        {"input_vat_ded", "减：可抵扣进项税", 120, ColumnKind::fixed1},
        {"dep", "折旧", 85, ColumnKind::fixed1},
        {"amort", "摊销", 80, ColumnKind::fixed1},
        {"interest_total", "利息", 90, ColumnKind::fixed1},
        {"total_cost", "成本费用合计", 105, ColumnKind::fixed1},
    }},
    {"资金筹措", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"_equityin", "资本金投入", 105, ColumnKind::fixed1},
        {"draw", "长期借款", 95, ColumnKind::fixed1},
        {"wc_draw", "流动资金借款", 110, ColumnKind::fixed1},
        {"fund_total", "资金来源合计", 110, ColumnKind::fixed1},
        {"_idc", "其中：建设期利息", 130, ColumnKind::fixed1},
        {"closing", "长期借款余额", 110, ColumnKind::fixed1},
        {"wc_open", "流贷余额", 90, ColumnKind::fixed1},
        {"equity_bal", "权益余额", 100, ColumnKind::fixed1},
    }},
    {"折旧表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"dep_base", "折旧基数", 100, ColumnKind::fixed1},
        {"dep_rate", "年折旧率", 90, ColumnKind::fixed2, PLAIN},
        {"repl_capex", "电芯更换投资", 110, ColumnKind::fixed1},
        {"dep", "年折旧额", 95, ColumnKind::fixed1},
        {"cum_dep", "累计折旧", 95, ColumnKind::fixed1},
        {"nbv", "期末净值", 95, ColumnKind::fixed1},
    }},
    {"摊销表", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"other_asset_base", "摊销基数", 100, ColumnKind::fixed1},
        {"amort_rate", "年摊销率", 90, ColumnKind::fixed2, PLAIN},
        {"amort", "年摊销额", 95, ColumnKind::fixed1},
        {"cum_amort", "累计摊销", 95, ColumnKind::fixed1},
        {"amort_bs", "期末净值", 95, ColumnKind::fixed1},
    }},
    {"财务计划", {
        {"yr", "项目年", 55, ColumnKind::whole, PLAIN},
        {"k", "运营年", 55, ColumnKind::op_year, PLAIN},
        {"cfo", "经营活动", 105, ColumnKind::fixed1},
        {"cfi", "投资活动", 105, ColumnKind::fixed1},
        {"cff", "筹资活动", 105, ColumnKind::fixed1},
        {"cash_cf", "现金净变动", 105, ColumnKind::fixed1},
        {"cash", "期末现金", 105, ColumnKind::fixed1},
        {"dsra_bal", "DSRA 余额", 95, ColumnKind::fixed1},
        {"cash_cf_check", "勾稽差异", 100, ColumnKind::fixed4},
    }},
};
// clang-format on

const std::vector<std::string_view> SERIES_NAMES = [] {
  // Runs once at start-up and keeps the order of TABLE_DEFS. Above TABLE_DEFS it would read a
  // vector that is not yet constructed.
  std::vector<std::string_view> names;
  for (const auto& table_def : TABLE_DEFS) names.push_back(table_def.name);
  return names;
}();

// The switch has no default, so a compiler can warn when a new ReportKind lacks its name here.
std::string_view kind_name(ReportKind kind) {
  switch (kind) {
    case ReportKind::series: return "series";
    case ReportKind::glossary: return "glossary";
    case ReportKind::decision: return "decision";
    case ReportKind::def: return "def";
    case ReportKind::combo: return "combo";
    case ReportKind::matrix: return "matrix";
  }
  // Reached just for a value outside the enumerators, such as one cast from an integer.
  return "";
}

// Rows must stand in the order of the SpecialId enumerators, because special_table uses the id as
// an index. A row out of place would hand back the wrong table without an error.
const std::vector<SpecialTable> SPECIAL_TABLES = {
    {SpecialId::glossary, "术语表", ReportKind::glossary, false},
    {SpecialId::decision, "决策信息模版", ReportKind::decision, false},
    {SpecialId::lcoe, "LCOE计算表", ReportKind::def, false},
    {SpecialId::wacc, "WACC计算表", ReportKind::combo, true},
};

// The id's integer value is the row number: lcoe is 2 and takes the third row. at() throws
// std::out_of_range for an id that has no row.
const SpecialTable& special_table(SpecialId id) { return SPECIAL_TABLES.at(static_cast<std::size_t>(id)); }

// Compares the whole name exactly, so a series table's name gives nullptr too. The pointer refers
// to an element of the constant SPECIAL_TABLES, so the caller must not free it.
const SpecialTable* find_special_table(std::string_view name) {
  for (const auto& t : SPECIAL_TABLES)
    if (t.name == name) return &t;
  return nullptr;
}

// Copies the 12 series names and appends the 4 special ones, so the glossary sits at index 12. It
// needs both SERIES_NAMES and SPECIAL_TABLES to be initialised before it.
const std::vector<std::string_view> ALL_TABLE_NAMES = [] {
  std::vector<std::string_view> names = SERIES_NAMES;
  for (const auto& special : SPECIAL_TABLES) names.push_back(special.name);
  return names;
}();

// The glossary's English name is given here; every other name goes through the dictionary's en().
std::string table_name_en(std::string_view name) {
  if (name == special_table(SpecialId::glossary).name) return "Glossary";
  return en(name);
}

// ---- ExtraSeries ------------------------------------------------------------

void ExtraSeries::add(std::string key, std::vector<double> values) {
  // A key already present keeps its place and gets the new values, so keys stay unique and find
  // has one possible match. No length is checked here; column_values deals with a series shorter
  // than the run.
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(values);
      return;
    }
  }
  // Growing entries_ may move its elements, so a reference from find or at should not be kept
  // across an add of a new key.
  entries_.emplace_back(std::move(key), std::move(values));
}

// Returns a pointer to the stored vector, not a copy, or nullptr for an unknown key. Callers use
// the nullptr to go on to the run's own arrays.
const std::vector<double>* ExtraSeries::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

// For keys that must exist: an unknown one throws with its name, where find would return nullptr.
// build_extra uses it to read back series it added earlier.
const std::vector<double>& ExtraSeries::at(std::string_view key) const {
  if (const auto* v = find(key)) return *v;
  throw std::out_of_range("ExtraSeries has no series '" + std::string(key) + "'");
}

namespace {

// Marks a year that has no meaningful value, as distinct from a true zero.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Calls f with each year index from 0 to n - 1 and collects the results, so the series has exactly
// the n values that series_table expects.
template <class F>
std::vector<double> each_year(const ModelResult& m, F f) {
  std::vector<double> out(static_cast<std::size_t>(m.n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(i);
  return out;
}

// Works on a copy, so the run's array keeps its sign. It turns a cost of 80 into a flow of -80.
std::vector<double> negated(std::span<const double> s) {
  std::vector<double> out(s.begin(), s.end());
  for (double& v : out) v = -v;
  return out;
}

// Each value includes its own year: -100, 30, 40 gives -100, -70, -30. A NaN in one year would
// carry into all later ones.
std::vector<double> running_sum(std::span<const double> s) {
  std::vector<double> out(s.size());
  double acc = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = acc += s[i];
  return out;
}

// A denominator of 1e-9 or less, negative ones included, gives NaN instead of a huge or
// meaningless ratio: 120 over 100 gives 1.2, 120 over 0 gives NaN. den is indexed without a check
// and must be at least as long as num.
std::vector<double> ratio_where(std::span<const double> num, std::span<const double> den) {
  std::vector<double> out(num.size());
  for (std::size_t i = 0; i < num.size(); ++i) out[i] = den[i] > 1e-9 ? num[i] / den[i] : NaN;
  return out;
}

// A result assembled by hand may carry no lender terms: it has the defaults'.
double lender_term(const ModelResult& m, std::string_view key) {
  // The run's own value wins, and DEFAULTS is read just when the key is absent.
  return m.p.contains(key) ? m.p.num(key) : engine::DEFAULTS.num(key);
}

}  // namespace

// Years without debt service come out as NaN. The DSCR column and the covenant flags both use this
// function, so a flag rests on the ratio shown beside it.
std::vector<double> dscr_series(const ModelResult& m) {
  return ratio_where(run_series(m, "cfads"), run_series(m, "debt_service"));
}

// Gives 2 for a DSCR below the default level, 1 for one below the lock-up level and 0 otherwise.
// NaN means the year is not tested: it lies outside the loan's tenor or has no debt service. With
// a lock-up level of 1.15 and a default level of 1.05, a DSCR of 1.30 gives 0, 1.10 gives 1 and
// 0.90 gives 2.
std::vector<double> covenant_flags(const ModelResult& m) {
  const auto dscr = dscr_series(m);
  const double lockup = lender_term(m, "lockup_dscr"), in_default = lender_term(m, "default_dscr");
  const std::size_t t = static_cast<std::size_t>(std::max(m.t, 0));
  // Dropped to whole years and held within 0 to n before the cast, because converting a negative
  // or oversized double to an unsigned integer is undefined. A tenor of 15.7 becomes 15 and -2
  // becomes 0.
  const double tenor = std::clamp(std::trunc(lender_term(m, "debt_tenor")), 0.0, static_cast<double>(m.n));
  // The tested years run from t up to, but not including, end. With t = 1, tenor 15 and n = 26,
  // end is 16; with n = 12 the tenor is first cut to 12 and end is then cut from 13 to 12, so dscr
  // is not read past its last value.
  const std::size_t end = std::min<std::size_t>(t + static_cast<std::size_t>(tenor), static_cast<std::size_t>(std::max(m.n, 0)));
  std::vector<double> out(static_cast<std::size_t>(m.n), NaN);
  // The default level is tested first, because a DSCR below it is normally below the lock-up level
  // too and would otherwise be marked 1.
  for (std::size_t i = t; i < end; ++i)
    if (!std::isnan(dscr[i]))
      out[i] = engine::below_covenant(dscr[i], in_default) ? 2.0 : engine::below_covenant(dscr[i], lockup) ? 1.0 : 0.0;
  return out;
}

// Gives the threshold named by key as a flat series, with NaN in the same years as covenant_flags.
// Just the NaN pattern of the flags is used; their values are overwritten, so the level covers
// exactly the tested years.
std::vector<double> covenant_level(const ModelResult& m, std::string_view key) {
  std::vector<double> out = covenant_flags(m);
  const double level = lender_term(m, key);
  for (double& v : out)
    if (!std::isnan(v)) v = level;
  return out;
}

// Computes the derived series under the source names that TABLE_DEFS uses. A missing run array or
// scalar throws through run_series or run_scalar, so no partial result is returned. Order matters
// where one series is built from another: interest_total must come before total_cost and icr, and
// tax_surcharge before tax_surcharge_cf.
ExtraSeries build_extra(const ModelResult& m) {
  const auto& p = m.p;
  // The number of construction years, which is also the index of the first operating year; a
  // negative count is taken as 0.
  const std::size_t t = static_cast<std::size_t>(std::max(m.t, 0));
  const std::size_t last = static_cast<std::size_t>(m.last);
  // Construction outlays are spread evenly over the construction years.
  auto construction_share = [&](double total) {
    // total and t are copied because the returned function outlives this call. With t = 0 no index
    // passes the test, so the division by zero is not reached. A total of 300 over 3 years gives
    // 100 at indexes 0 to 2 and 0 afterwards.
    return [=, &m](std::size_t i) { return i < t ? total / static_cast<double>(m.t) : 0.0; };
  };

  // These are views into the run's arrays, not copies, and run_series has checked that each holds
  // n values, so the plain indexing below stays in range.
  const auto interest = run_series(m, "interest"), wc_int = run_series(m, "wc_int");
  const auto sales_tax = run_series(m, "sales_tax"), surtax = run_series(m, "surtax");
  const auto input_vat_op = run_series(m, "input_vat_op"), opex = run_series(m, "opex");
  const auto dep = run_series(m, "dep"), amort = run_series(m, "amort");
  const auto draw = run_series(m, "draw"), wc_draw = run_series(m, "wc_draw");
  const auto equity_cf = run_series(m, "equity_cf");

  const double other_asset_base = p.num("other_asset_base");
  const double idc = p.num("idc");
  const double working_capital = p.num("working_capital");
  // The capitalised interest is added to the capital cost so that both are spread and shown as one
  // outlay.
  const double capex_idc = p.num("fixed_asset_capex") + idc;
  const double salvage = run_scalar(m, "salvage_value");

  ExtraSeries x;
  // Adds the working-capital loan's interest to the long-term loan's. The cost total and the ICR
  // below both rest on this sum.
  x.add("interest_total", each_year(m, [&](auto i) { return interest[i] + wc_int[i]; }));
  x.add("tax_surcharge", each_year(m, [&](auto i) { return sales_tax[i] + surtax[i]; }));
  // Shown as a deduction, so 12.5 becomes -12.5, while a year with none becomes NaN. Sums must
  // therefore use input_vat_op itself, as total_cost does, or the NaN would spread into them.
  x.add("input_vat_ded",
        each_year(m, [&](auto i) { return input_vat_op[i] > 1e-9 ? -input_vat_op[i] : NaN; }));
  // The reference is read while the next add's argument is being computed, before the container
  // can grow. Later lines look the series up again instead of reusing it.
  const auto& interest_total = x.at("interest_total");
  // Input VAT is taken out because opex includes it. Opex 100, input VAT 6, depreciation 50,
  // amortisation 5 and interest 20 give 169.
  x.add("total_cost", each_year(m, [&](auto i) {
          return opex[i] - input_vat_op[i] + dep[i] + amort[i] + interest_total[i];
        }));
  x.add("dscr", dscr_series(m));
  // Years without interest give NaN, not an infinite cover.
  x.add("icr", ratio_where(run_series(m, "ebit"), x.at("interest_total")));
  x.add("cum_p", running_sum(run_series(m, "cf_project")));
  x.add("cum_e", running_sum(run_series(m, "cf_equity")));
  x.add("cum_dep", running_sum(dep));
  x.add("cum_amort", running_sum(amort));
  const auto dsra_rel = run_series(m, "dsra_rel"), dsra_fund = run_series(m, "dsra_fund");
  // Release less funding, so money put into the reserve is an outflow: a release of 0 and a
  // funding of 40 give -40. mra_delta follows the same sign.
  x.add("dsra_delta", each_year(m, [&](auto i) { return dsra_rel[i] - dsra_fund[i]; }));
  const auto mra_rel = run_series(m, "mra_rel"), mra_fund = run_series(m, "mra_fund");
  x.add("mra_delta", each_year(m, [&](auto i) { return mra_rel[i] - mra_fund[i]; }));
  const auto trapped = run_series(m, "trapped");
  // trapped is a balance, so its fall frees cash: from 30 to 10 gives 20. The first year has no
  // earlier balance and is measured from zero, which also keeps i - 1 from wrapping round.
  x.add("trapped_delta", each_year(m, [&](auto i) { return i > 0 ? trapped[i - 1] - trapped[i] : -trapped[i]; }));
  // The cells capitalised in the year, beside the depreciation they start.
  x.add("repl_capex", negated(run_series(m, "repl_cf")));
  x.add("tax_project", negated(run_series(m, "tax_unlev")));
  // The total goes in negative, so each construction year shows an outflow: a base of 60 over 2
  // years gives -30 and -30.
  x.add("_other_asset", each_year(m, construction_share(-other_asset_base)));
  // The same amount appears as a positive cost in one table and as an outflow in another, so the
  // flow gets its own key ending in _cf. Under the run's own name it would hide the original,
  // since extra series are looked up first.
  x.add("opex_cf", negated(run_series(m, "opex_ex_vat")));
  x.add("tax_surcharge_cf", negated(x.at("tax_surcharge")));
  x.add("local_levy_cf", negated(run_series(m, "local_levy")));
  x.add("principal_cf", negated(run_series(m, "principal")));
  x.add("wc_repay_cf", negated(run_series(m, "wc_repay")));
  x.add("withholding_cf", negated(run_series(m, "withholding")));
  // Kept positive, unlike the outlays in _capex, because it is shown beside the sources of funds.
  const auto idc_share = construction_share(idc);
  // The loan and the equity already fund the capitalised interest (it is part of the
  // total investment): it shows as a line "of which", never on top of them.
  x.add("fund_total", each_year(m, [&](auto i) { return draw[i] + wc_draw[i] - equity_cf[i]; }));
  // Includes the capitalised interest, so the _idc line must not be added to it again.
  x.add("_capex", each_year(m, construction_share(-capex_idc)));
  // Working capital goes out in the last construction year and comes back, with the
  // salvage value, in the last operating year.
  x.add("_wc", each_year(m, [&](auto i) { return t > 0 && i == t - 1 ? -working_capital : 0.0; }));
  // Salvage and recovered working capital fall wholly in the year with index last and are 0 in all
  // others.
  x.add("_salvage", each_year(m, [&](auto i) { return i == last ? salvage : 0.0; }));
  x.add("_wcrec", each_year(m, [&](auto i) { return i == last ? working_capital : 0.0; }));
  // equity_cf carries contributions as negative flows, so the sign is turned to show them as a
  // source. This matches fund_total, which subtracts equity_cf: a draw of 70, a working-capital
  // draw of 10 and an equity_cf of -30 give 110.
  x.add("_equityin", negated(equity_cf));
  x.add("_idc", each_year(m, idc_share));
  const double dep_base = p.num("dep_base");
  // A single figure is repeated for every year because a column needs one value per row; the other
  // base and the two rates are treated alike.
  x.add("dep_base", each_year(m, [&](auto) { return dep_base; }));
  x.add("other_asset_base", each_year(m, [&](auto) { return other_asset_base; }));
  const double dep_rate = run_scalar(m, "dep_rate"), amort_rate = run_scalar(m, "amort_rate");
  x.add("dep_rate", each_year(m, [&](auto) { return dep_rate; }));
  x.add("amort_rate", each_year(m, [&](auto) { return amort_rate; }));
  x.add("covenant", covenant_flags(m));
  return x;
}

// Looks up one cell: extra series first, then the grid's yr and k, then the run's arrays. An extra
// series thus hides a run array of the same name. An unknown source, a bad index or a series too
// short for it throws std::out_of_range.
double resolve_value(const ModelResult& m, const ExtraSeries& extra, std::string_view src,
                     std::size_t i) {
  // The last return indexes a span, which does no check of its own, so the index is tested here
  // first.
  if (i >= static_cast<std::size_t>(m.n))
    throw std::out_of_range("year index " + std::to_string(i) + " past the grid");
  if (const auto* v = extra.find(src)) return v->at(i);
  if (src == "yr") return m.yr.at(i);
  if (src == "k") return m.k.at(i);
  return run_series(m, src)[i];
}

namespace {

// Where one column's values live: a run or extra array, or a grid member of ints.
// Looked up once per column instead of once per cell.
struct ColumnValues {
  // A view into the run or the extra series, both of which must outlive this struct. It is used
  // when ints is null.
  std::span<const double> doubles;
  const std::vector<int>* ints = nullptr;
  bool complete = false;  // holds n values; otherwise every cell goes through resolve_value

  // Does no range check, so call it just when complete is true and i is below n.
  double at(std::size_t i) const { return ints ? static_cast<double>((*ints)[i]) : doubles[i]; }
};

// The lookup order must match resolve_value. If the two differed, a full column and a short one
// could take the same name from different places.
ColumnValues column_values(const ModelResult& m, const ExtraSeries& extra, std::string_view src) {
  const std::size_t n = static_cast<std::size_t>(m.n);
  ColumnValues c;
  if (const auto* v = extra.find(src)) c.doubles = *v;
  else if (src == "yr") c.ints = &m.yr;
  else if (src == "k") c.ints = &m.k;
  else
    c.doubles = run_series(m, src);
  // An extra series or a grid vector may be shorter than n. Its cells then go through
  // resolve_value, whose at() throws at the first missing year instead of reading past the end.
  // Values beyond n are ignored.
  c.complete = (c.ints ? c.ints->size() : c.doubles.size()) >= n;
  return c;
}

}  // namespace

// Settles each column's factor and source once, then writes the cells row by row, so year i and
// column c land at i * cols + c. Sources found nowhere throw before any cell is formatted.
SeriesTable series_table(const ModelResult& m, const ExtraSeries& extra, const TableDef& table_def,
                         double scale) {
  const std::size_t n = static_cast<std::size_t>(std::max(m.n, 0));
  std::vector<double> col_scale;
  std::vector<ColumnValues> values;
  for (const auto& c : table_def.cols) {
    // The display scale applies to money columns alone; years, hours, energy and ratios keep a
    // factor of 1.
    col_scale.push_back(c.money ? scale : 1.0);
    // A run without years has no cell to fail on a missing source.
    if (n > 0) values.push_back(column_values(m, extra, c.source));
  }
  SeriesTable out;
  // Keeps the address of the caller's definition, not a copy, so table_def must outlive the
  // returned table. Elements of TABLE_DEFS do.
  out.def = &table_def;
  out.k.reserve(n);
  out.cells.reserve(n * table_def.cols.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < table_def.cols.size(); ++c) {
      double v = values[c].complete ? values[c].at(i) : resolve_value(m, extra, table_def.cols[c].source, i);
      // Scaling comes before formatting, so rounding is done on the shown unit: 1234.5 at a scale
      // of 0.1 is formatted from 123.45.
      if (col_scale[c] != 1.0) v *= col_scale[c];
      out.cells.push_back(fmt_cell(v, table_def.cols[c].kind));
    }
    // One operating-year number per row, in step with the rows of cells; at() throws if the grid
    // is shorter than n.
    out.k.push_back(m.k.at(i));
  }
  return out;
}

}  // namespace tarvo::schema
