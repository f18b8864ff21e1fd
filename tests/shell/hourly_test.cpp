// The hourly calls as the page makes them: import_profile's reply and refusals.
#include <cmath>
#include <string>
#include <vector>

#include "support.hpp"

namespace tarvo::test {
namespace {

class Hourly : public Sandbox {
 protected:
  shell::Api api;
};

std::string repeat(int n, const std::string& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST_F(Hourly, ImportAnswersTheSeriesAndItsSummary) {
  struct Case {
    std::string name, kind, text;
    std::size_t values;
    int years;
    Json first_year_hours;
    double peak;
  };
  // 12 daylight hours a day at 0.5 with one hour at 0.9: 365 × (11 × 0.5 + 0.9) hours.
  std::string day;
  for (int h = 0; h < 24; ++h) day += h == 12 ? "0.9\n" : (h >= 6 && h < 18 ? "0.5\n" : "0\n");
  const std::vector<Case> cases{
      {"a year of profile", "profile", std::string("kWh/kWp\n").append(repeat(365, day)), 8760, 1, 365 * (11 * 0.5 + 0.9), 0.9},
      {"two years of profile", "profile", repeat(730, day), 17520, 2, 365 * (11 * 0.5 + 0.9), 0.9},
      {"prices", "prices", repeat(8784, "0.25\n"), 8784, 1, nullptr, 0.25},
      {"a time-of-day table", "tod", repeat(12, std::string("1").append(repeat(23, ",1.4")).append("\n")), 288, 1, nullptr, 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = api.call("import_profile", {{"text", c.text}, {"kind", c.kind}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "values", "years", "first_year_hours", "peak"}));
    EXPECT_EQ(r["values"].size(), c.values);
    EXPECT_EQ(r["years"], c.years);
    if (c.first_year_hours.is_null()) {
      EXPECT_TRUE(r["first_year_hours"].is_null());
    } else {
      EXPECT_NEAR(r["first_year_hours"].get<double>(), c.first_year_hours.get<double>(), 1e-9);
    }
    EXPECT_EQ(r["peak"], c.peak);
  }
}

TEST_F(Hourly, ImportRefusesByLineAndField) {
  struct Case {
    std::string name;
    Json args;
    Json expected;
  };
  const std::vector<Case> cases{
      {"a word on line 3", {{"text", "v\n0.1\nzero\n"}, {"kind", "profile"}},
       {{"ok", false}, {"error", "ValueError: 「逐时发电曲线」第 3 行：「zero」不是数字（小数用小数点“.”）"}, {"field", "profile"}, {"line", 3}}},
      {"too few prices", {{"text", "0.3\n0.3\n"}, {"kind", "prices"}},
       {{"ok", false}, {"error", "ValueError: 「逐时电价」共 2 个值：应为一年 8760 个（闰年 8784 个）"}, {"field", "prices"}}},
      {"an unknown kind", {{"text", "1\n"}, {"kind", "load"}},
       {{"ok", false}, {"error", "ValueError: 「kind」取值无效：load（应为 profile、prices 或 tod）"}, {"field", "kind"}}},
      {"no kind", {{"text", "1\n"}},
       {{"ok", false}, {"error", "ValueError: 「kind」取值无效：（应为 profile、prices 或 tod）"}, {"field", "kind"}}},
      {"no text", {{"kind", "tod"}}, {{"ok", false}, {"error", "ValueError: 「text」应为 CSV 文件的文本"}, {"field", "text"}}},
      {"a text that is a number", {{"kind", "tod"}, {"text", 5}},
       {{"ok", false}, {"error", "ValueError: 「text」应为 CSV 文件的文本"}, {"field", "text"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api.call("import_profile", c.args), c.expected);
  }
}

}  // namespace
}  // namespace tarvo::test
