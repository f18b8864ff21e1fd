// The page's form of the typed report tables: members in the page's order, a
// matrix's marked column after its heads, and a row's "cls" only where it has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "schema/lcoe.hpp"
#include "schema/wacc_pack.hpp"
#include "shell/report_json.hpp"

namespace tarvo::shell {
namespace {

std::vector<std::string> members(const Json& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

void expect_table(const schema::TextTable& t, const Json& j) {
  std::vector<std::string> heads = {"type", "title", "title_en", "cols", "cols_en"};
  if (t.base) heads.push_back("base");
  heads.insert(heads.end(), {"rows", "footer"});
  EXPECT_EQ(members(j), heads) << t.title;
  EXPECT_EQ(j["type"], schema::kind_name(t.kind));
  EXPECT_EQ(j["title"], t.title);
  EXPECT_EQ(j["title_en"], t.title_en);
  EXPECT_EQ(j["cols"], Json(t.cols));
  EXPECT_EQ(j["cols_en"], Json(t.cols_en));
  if (t.base) {
    EXPECT_EQ(j["base"], *t.base);
  }
  EXPECT_EQ(j["footer"], t.footer);
  ASSERT_EQ(j["rows"].size(), t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const Json& row = j["rows"][i];
    const std::vector<std::string> expected =
        t.rows[i].cls.empty() ? std::vector<std::string>{"cells"} : std::vector<std::string>{"cells", "cls"};
    EXPECT_EQ(members(row), expected) << t.title << " " << i;
    EXPECT_EQ(row["cells"], Json(t.rows[i].cells)) << t.title << " " << i;
    EXPECT_EQ(row.value("cls", ""), t.rows[i].cls) << t.title << " " << i;
  }
}

TEST(ReportJson, TextTableAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  for (const schema::TextTable& t : {schema::build_lcoe(run), schema::build_wacc(run, Json()),
                                     schema::build_wacc_compare(run, Json()), schema::build_wacc_sens(run, Json())})
    expect_table(t, table_json(t));
}

TEST(ReportJson, ComboAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  const schema::ComboReport pack = schema::build_wacc_pack(run, Json());
  const Json j = combo_json(pack);
  EXPECT_EQ(members(j), (std::vector<std::string>{"type", "title", "title_en", "sections"}));
  EXPECT_EQ(j["type"], "combo");
  EXPECT_EQ(j["title"], pack.title);
  EXPECT_EQ(j["title_en"], pack.title_en);
  ASSERT_EQ(j["sections"].size(), pack.sections.size());
  for (std::size_t i = 0; i < pack.sections.size(); ++i) expect_table(pack.sections[i], j["sections"][i]);
}

TEST(ReportJson, GlossaryAsThePageReadsIt) {
  const Json g = glossary_json();
  EXPECT_EQ(g.dump(), glossary_json().dump());  // the same content every call
  EXPECT_EQ(members(g), (std::vector<std::string>{"type", "title", "title_en", "cols", "cols_en", "rows"}));
  EXPECT_EQ(g["type"], "glossary");
  EXPECT_EQ(g["title"], "术语表");
  EXPECT_EQ(g["title_en"], "Glossary");
  EXPECT_EQ(g["cols"], Json({"缩写 / 术语", "英文全称", "中文", "说明"}));
  EXPECT_EQ(g["cols_en"], Json({"Term", "Full name", "Chinese", "Note"}));
  ASSERT_EQ(g["rows"].size(), 34u);
  for (const auto& r : g["rows"]) EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(g["rows"][5], Json({"ICR", "Interest Coverage Ratio", "利息保障倍数", "EBIT ÷ 利息支出"}));
  EXPECT_EQ(g["rows"][33][0], "Tax holiday");
  auto copy = glossary_json();
  copy["rows"].clear();
  EXPECT_EQ(glossary_json()["rows"].size(), 34u);
}

}  // namespace
}  // namespace tarvo::shell
