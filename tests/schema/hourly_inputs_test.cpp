// The hourly inputs in form values: the forms a series may take, the settings, and
// what is refused under which field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hourly.hpp"
#include "schema/hourly_inputs.hpp"
#include "schema/params.hpp"

namespace tarvo::schema::test {
namespace {

using Json = nlohmann::ordered_json;
using engine::ParamSet;

// Reads a stored series back through the engine's own decoder, so the tests compare numbers and do
// not depend on how the text is encoded. An absent key gives an empty list, which then fails
// against the expected values.
std::vector<double> series(const ParamSet& p, std::string_view key, engine::HourlyKind kind) {
  const engine::Value* v = p.find(key);
  return v ? engine::decode_series(std::get<std::string>(*v), kind)->values : std::vector<double>{};
}

TEST(HourlyInputs, SeriesInEveryForm) {
  std::vector<double> year(8760, 0.0);
  // Every day holds 0.5 at hour 11, 0.75 at hour 12 and zero elsewhere. Both are exact binary
  // fractions, so the six decimals of std::to_string in the CSV below give back the same doubles.
  for (int h = 0; h < 8760; ++h) year[h] = h % 24 == 12 ? 0.75 : (h % 24 == 11 ? 0.5 : 0.0);
  // The column starts with a heading that is not a number, and the case expects it to be passed
  // over. A word further down is refused, as the "zero" case of RefusalsNameTheField shows.
  std::string csv = "kWh/kWp\n";
  for (double v : year) csv += std::to_string(v) + "\n";
  // Twelve rows of 24 hours, one factor per month: 1.0 in the first row, 1.1 in the second, up to
  // 2.1 in the last.
  Json rows = Json::array();
  for (int m = 0; m < 12; ++m) rows.push_back(std::vector<double>(24, 1.0 + m / 10.0));
  // The same table as one column of 288 values, month after month; both shapes must decode to this
  // order.
  std::vector<double> flat_tod;
  for (int m = 0; m < 12; ++m)
    for (int h = 0; h < 24; ++h) flat_tod.push_back(1.0 + m / 10.0);

  struct Case {
    std::string name;
    Json raw;
    std::string key;
    engine::HourlyKind kind;
    std::vector<double> values;
  };
  const std::vector<Case> cases{
      {"a list", {{"profile", year}}, "profile", engine::HourlyKind::profile, year},
      {"CSV text", {{"profile", csv}}, "profile", engine::HourlyKind::profile, year},
      {"a list in a text", {{"profile", Json(year).dump()}}, "profile", engine::HourlyKind::profile, year},
      {"a time-of-day table by rows", {{"tod", rows}}, "tod", engine::HourlyKind::tod, flat_tod},
      {"a time-of-day column", {{"tod", flat_tod}}, "tod", engine::HourlyKind::tod, flat_tod},
      {"prices", {{"prices", std::vector<double>(8760, -0.01)}}, "prices", engine::HourlyKind::prices,
       std::vector<double>(8760, -0.01)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamSet p = coerce_params(c.raw);
    // The lists are compared exactly, so the stored text may not round: a price of -0.01 has to
    // come back as the same double in all 8760 hours.
    EXPECT_EQ(series(p, c.key, c.kind), c.values);
  }
  // The profile's first year is the plant's hours, whatever the form said.
  const ParamSet p = coerce_params(Json{{"actual_gen_hours", "1542"}, {"profile", year}});
  // A day sums to 0.5 + 0.75 = 1.25, so the year gives 456.25 hours, and that replaces the 1542
  // typed in the same form. The comparison leaves room for rounding in the sum.
  EXPECT_DOUBLE_EQ(p.num("actual_gen_hours"), 365 * 1.25);
  // Without a profile the typed hours stand.
  EXPECT_EQ(coerce_params(Json{{"actual_gen_hours", "1542"}}).num("actual_gen_hours"), 1542.0);
}

TEST(HourlyInputs, Settings) {
  struct Case {
    std::string name;
    Json raw;
    std::string key;
    double value;  // NaN: left out
  };
  // The efficiency is typed in percent and kept as a fraction, so "88" becomes 0.88 and "9e1",
  // which is 90 percent, becomes 0.9. The yes/no setting takes the form's texts as well as a JSON
  // boolean or number, and ends as 1 or 0.
  const std::vector<Case> cases{
      {"efficiency as the form's percent", {{"storage_rte", "88"}}, "storage_rte", 0.88},
      {"efficiency as a number of percent", {{"storage_rte", 92.5}}, "storage_rte", 0.925},
      {"efficiency with an exponent", {{"storage_rte", "9e1"}}, "storage_rte", 0.9},
      {"cycles", {{"storage_max_cycles", "1.5"}}, "storage_max_cycles", 1.5},
      {"a limit", {{"grid_limit_mw", 80}}, "grid_limit_mw", 80.0},
      {"an empty limit is the AC capacity", {{"grid_limit_mw", ""}}, "grid_limit_mw", NAN},
      {"a null limit", {{"grid_limit_mw", nullptr}}, "grid_limit_mw", NAN},
      {"grid charge 是", {{"storage_grid_charge", "是"}}, "storage_grid_charge", 1.0},
      {"grid charge 否", {{"storage_grid_charge", "否"}}, "storage_grid_charge", 0.0},
      {"grid charge true", {{"storage_grid_charge", true}}, "storage_grid_charge", 1.0},
      {"grid charge 0", {{"storage_grid_charge", 0}}, "storage_grid_charge", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamSet p = coerce_params(c.raw);
    // NaN equals nothing, itself included, so the cases that expect no entry have to be told apart
    // with isnan before any comparison.
    if (std::isnan(c.value)) {
      EXPECT_FALSE(p.contains(c.key));
    } else {
      EXPECT_EQ(p.num(c.key), c.value);
    }
  }
  // The CSV of a batch carries the same texts.
  const ParamSet p = coerce_params(std::vector<std::pair<std::string, std::string>>{{"storage_rte", "85"}});
  // The overload for text pairs shifts the percent in the same way: "85" is 0.85.
  EXPECT_EQ(p.num("storage_rte"), 0.85);
}

TEST(HourlyInputs, RefusalsNameTheField) {
  struct Case {
    std::string name;
    Json raw;
    std::string field;
    std::string message;
  };
  const std::vector<Case> cases{
      {"a word in the list", {{"profile", Json::array({0.1, "x"})}}, "profile", "「逐时发电曲线」取值无效：第 2 个值不是数字：\"x\""},
      {"a short list", {{"prices", std::vector<double>(10, 0.3)}}, "prices",
       "「逐时电价」共 10 个值：应为一年 8760 个（闰年 8784 个）"},
      {"a bad line of CSV", {{"profile", "0.1\nzero\n"}}, "profile", "「逐时发电曲线」第 2 行：「zero」不是数字（小数用小数点“.”）"},
      {"a time-of-day row of 23", {{"tod", Json::array({std::vector<double>(23, 1.0)})}}, "tod",
       "「分时电价系数」取值无效：每行应为 24 个小时的系数"},
      {"a series as a number", {{"profile", 5}}, "profile", "「逐时发电曲线」取值无效：5"},
      {"efficiency as a word", {{"storage_rte", "high"}}, "storage_rte", "「储能往返效率」不是有效数字：high"},
      {"grid charge maybe", {{"storage_grid_charge", "也许"}}, "storage_grid_charge", "「储能可从电网充电」取值无效：也许"},
      {"a limit as a list", {{"grid_limit_mw", Json::array({1})}}, "grid_limit_mw", "「并网容量上限」取值无效：[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal may come as either of two types, one naming the field in field and the other in
    // key. Whichever arrives must carry the expected name and message; an exception of another
    // type leaves both handlers and fails the test.
    try {
      coerce_params(c.raw);
      ADD_FAILURE() << "accepted";
    } catch (const CoerceError& e) {
      EXPECT_EQ(e.field, c.field);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const engine::HourlyRefused& e) {
      EXPECT_EQ(e.key, c.field);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace tarvo::schema::test
