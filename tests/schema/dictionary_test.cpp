// The dictionary: its size, its exact-match lookups and the bilingual helpers.
#include <gtest/gtest.h>

#include "schema/dictionary.hpp"
#include "schema/report_table.hpp"

namespace tarvo::schema {
namespace {

// The size is pinned, so adding or removing an entry means updating this number too.
TEST(Dictionary, SizeAndValues) {
  EXPECT_EQ(EN.size(), 565u);
  std::vector<std::string> same;
  for (const auto& [zh, english] : EN) {
    EXPECT_FALSE(english.empty()) << zh;
    if (zh == english) same.push_back(zh);
  }
  // These entries are their own English: formulas, units and abbreviations. Any other key copied
  // into its English by mistake would show up as an extra item here.
  const std::vector<std::string> want{"%",
                                      "E/V × Re + D/V × Rd × (1 − Tc)",
                                      "LCOE",
                                      "MW",
                                      "Rd × (1 − Tc)",
                                      "Rf + βL × ERP + CRP",
                                      "WACC",
                                      "h",
                                      "βu × [1 + (1−Tc) × D/E]"};
  EXPECT_EQ(same, want);  // map order: by bytes
}

// A sample from each source of entries, including texts that differ only in width,
// spacing or a leading full-width space.
TEST(Dictionary, SampleEntries) {
  const std::pair<const char*, const char*> cases[] = {
      {"折旧", "Depreciation"},
      {"交流装机", "AC Capacity"},
      {"交流装机（AC）", "AC Capacity"},
      {"储能自维材料费(质保内)", "Storage In-house Materials (in warranty)"},
      {"元/kWp·年", "CNY/kW·yr"},
      {"%（末年末）", "% (final yr)"},
      {"债务占比", "Debt ratio"},
      {"销售税率", "Sales Tax Rate (only if tariff incl. tax)"},
      {"无（单语言）", "None (single language)"},
      {"万美元", "10K USD"},
      {"\u3000其中：补贴收入", "  of which: Subsidy Revenue"},
      {"经营成本合计（含税）", "Total Operating Cost (VAT-incl.)"},
      {"WACC计算表", "WACC Calculation"},
      {"决策信息模版", "Decision Template"},
      {"最小 DSCR", "Min DSCR"},
      {"最低 DSCR", "Min DSCR"},
      {"回报", "Profitability"},
      {"汇流箱/箱变", "Combiner Box / Transformer"},
      {"其他", "Others"},
      {"全投资 NPV（万元）", "Project NPV (¥10k)"},
      {"h/年（0=自动）", "h/yr (0=auto)"},
      {"元/kW(直流)", "CNY/kW (DC)"},
      {"βu × [1 + (1−Tc) × D/E]", "βu × [1 + (1−Tc) × D/E]"},
  };
  // Several keys may share one English text, as 最小 DSCR and 最低 DSCR do, so the dictionary cannot
  // be read backwards from English to a single key.
  for (const auto& [zh, english] : cases) EXPECT_EQ(en(zh), english) << zh;
}

TEST(Dictionary, NoEntry) {
  for (const char* s : {"", "折旧 ", " 折旧", "其中：补贴收入", "EBIT", "术语表", "×", "倍",
                        "%（按发电收入）", "增值税净额", "电芯更换投资", "Kyrgyzstan", "人民币 RMB",
                        "中文 (zh)", "港币 HKD", "万港元", "交流装机(AC)"})
    EXPECT_EQ(en(s), "") << "[" << s << "]";
}

// The English follows the text after a separator, a newline by default. Text stands alone when it
// has no entry (EBIT) or when its English is the same (MW), so nothing is printed twice.
TEST(Bilingual, Bi) {
  EXPECT_EQ(bi(""), "");
  EXPECT_EQ(bi("项目总投资"), "项目总投资\nTotal Investment");
  EXPECT_EQ(bi("项目总投资", " "), "项目总投资 Total Investment");
  EXPECT_EQ(bi("MW"), "MW");
  EXPECT_EQ(bi("WACC"), "WACC");
  EXPECT_EQ(bi("EBIT"), "EBIT");
}

TEST(Bilingual, EnList) {
  EXPECT_EQ(en_list({"项目", "数值", "单位", "说明"}),
            (std::vector<std::string>{"Item", "Value", "Unit", "Note"}));
  // A text without an entry keeps its place as an empty string, so the result lines up with the
  // input by index. Unlike bi, an entry equal to its key is still returned, as h shows.
  EXPECT_EQ(en_list({"折旧", "EBIT", "h"}), (std::vector<std::string>{"Depreciation", "", "h"}));
  EXPECT_TRUE(en_list({}).empty());
}

// Only the label and the note go through the bilingual form; value and unit stay as passed. A row
// always has four cells, with an empty one for a missing note, and the last argument is kept apart
// from the cells.
TEST(Bilingual, Row) {
  EXPECT_EQ(text_row("总投资", "12,345.6", "万元"),
            (TextRow{{"总投资\nTotal Investment", "12,345.6", "万元", ""}, ""}));
  EXPECT_EQ(text_row("折现率", "0.08", "", "CAPM 口径", "total"),
            (TextRow{{"折现率\nDiscount Rate", "0.08", "", "CAPM 口径\nCAPM basis"}, "total"}));
}

}  // namespace
}  // namespace tarvo::schema
