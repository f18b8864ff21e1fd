// The page's form of the typed report tables: members in the page's order, and a
// row's "cls" only where the row has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "schema/lcoe.hpp"
#include "shell/report_json.hpp"

namespace tarvo::shell {
namespace {

std::vector<std::string> members(const Json& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

TEST(ReportJson, TextTableAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  const schema::TextTable t = schema::build_lcoe(run);
  const Json j = table_json(t);
  EXPECT_EQ(members(j), (std::vector<std::string>{"type", "title", "title_en", "cols", "cols_en", "rows", "footer"}));
  EXPECT_EQ(j["type"], "def");
  EXPECT_EQ(j["title"], t.title);
  EXPECT_EQ(j["cols_en"], Json(t.cols_en));
  EXPECT_EQ(j["footer"], t.footer);
  ASSERT_EQ(j["rows"].size(), t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const Json& row = j["rows"][i];
    const std::vector<std::string> expected =
        t.rows[i].cls.empty() ? std::vector<std::string>{"cells"} : std::vector<std::string>{"cells", "cls"};
    EXPECT_EQ(members(row), expected) << i;
    EXPECT_EQ(row["cells"], Json(t.rows[i].cells)) << i;
    EXPECT_EQ(row.value("cls", ""), t.rows[i].cls) << i;
  }
}

}  // namespace
}  // namespace tarvo::shell
