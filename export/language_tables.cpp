// Constant tables of the export languages. Their English is kept in the store of
// English (schema/english.hpp), with the page's.
#include "export/languages_internal.hpp"
#include "schema/english.hpp"

namespace tarvo::xlsx {

const std::vector<std::string_view> LANGS = {"bi", "en", "zh-CN", "zh-TW", "pair", "mono"};

const std::vector<std::pair<std::string_view, std::string_view>> SHEET_EN = {
    {"参数", "Parameters"},
    {"核心指标", "Key Metrics"},
    {"资金来源与运用", "Sources and Uses"},
    {"损益表", "Income Statement"},
    {"全部投资现金流", "Project Cash Flow"},
    {"资本金现金流", "Equity Cash Flow"},
    {"还本付息表", "Debt Service"},
    {"销售收入", "Revenue"},
    {"增值税计算表", "VAT Calculation"},
    {"资产负债表", "Balance Sheet"},
    {"总成本表", "Total Costs"},
    {"资金筹措", "Funding"},
    {"折旧表", "Depreciation"},
    {"摊销表", "Amortisation"},
    {"财务计划", "Financial Plan"},
    {"术语表", "Glossary"},
    {"决策信息模版", "Decision Template"},
    {"LCOE计算表", "LCOE Calculation"},
    {"WACC计算表", "WACC Calculation"},
};

// Defined here, after SHEET_EN, so that it is built from a finished table.
const std::vector<std::string_view> ALL_SHEETS = [] {
  std::vector<std::string_view> v;
  for (const auto& [name, _] : SHEET_EN) v.push_back(name);
  return v;
}();

// The English tables are views of the store, each holding the rows of its place.
const std::vector<std::pair<std::string_view, std::string_view>> EN_PHRASES = schema::english_at(schema::WB_PHRASE);

namespace detail {

const std::vector<std::pair<std::string_view, std::string_view>> UNIT_EN = schema::english_at(schema::WB_UNIT);
const std::vector<std::pair<std::string_view, std::string_view>> EN_EXTRA = schema::english_at(schema::WB_EXTRA);
// The labels of the market inputs, the market-data source labels and the glossary's
// column of the model's own terms, which the tables above leave without English.
// Looked up whole after EN_EXTRA and, as phrases, after EN_PHRASES, so a longer text
// that carries one (the WACC source note) is English too.
const std::vector<std::pair<std::string_view, std::string_view>> EN_ADDED = schema::english_at(schema::WB_ADDED);

const std::vector<std::pair<std::string_view, std::string_view>> ENTITY = {
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
};

}  // namespace detail
}  // namespace tarvo::xlsx
