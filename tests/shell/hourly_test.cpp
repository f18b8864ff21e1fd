// The hourly calls as the page makes them: import_profile's reply and refusals.
#include <cmath>
#include <string>
#include <vector>

#include "shell/batch.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

// GoogleTest builds a fresh fixture for each test, so calls within one test share this Api and
// calls in different tests do not.
class Hourly : public Sandbox {
 protected:
  shell::Api api;
};

// Adds no separator: a line must bring its own newline. The same helper builds columns, as 23
// copies of ",1.4" after a "1" make a row of 24 fields.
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
  // The first text opens with a header line, which must not count towards the 8760 values. The
  // two-year case expects the same 2336 hours as one year, not 4672, because only the first year
  // is summed. A nullptr here becomes a JSON null, marking the kinds that have no such sum.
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
    // The vectors compare in order, so moving a member within the reply fails this as surely as
    // dropping one.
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

// A solar year at 0.9 kWh/kWp at noon: above the AC limit of the default plant at midday.
Json solar_profile() {
  std::vector<double> v(8760, 0.0);
  // The half hour samples the middle of each hour, so hours 11 and 12 share the peak: 9000 × sin(π
  // × 6.5 / 12) rounds to 8923, giving 0.8923. Hours outside 6 to 17 keep the zero set above.
  for (int h = 0; h < 8760; ++h)
    if (h % 24 >= 6 && h % 24 < 18) v[h] = std::round(9000 * std::sin(M_PI * (h % 24 - 6 + 0.5) / 12)) / 10000;
  return v;
}

TEST_F(Hourly, DispatchAnswersTheYearsSchedule) {
  Json prices = Json::array();
  // The dear hours, 18 to 21, begin just as the profile's sun ends, so stored energy is worth more
  // than energy exported by day.
  for (int h = 0; h < 8760; ++h) prices.push_back(h % 24 >= 18 && h % 24 < 22 ? 0.9 : 0.35);
  const Json raw{{"profile", solar_profile()}, {"prices", prices}, {"storage_grid_charge", "是"}, {"storage_rte", "90"}};
  const Json r = api.call("dispatch", {{"raw", raw}, {"year", 3}});
  ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 300);
  EXPECT_EQ(r["year"], 3);
  for (const char* key : {"generation", "export", "charge", "grid_charge", "discharge", "soc", "curtailed", "price"})
    ASSERT_EQ(r[key].size(), 8760u) << key;
  // The 90 % round trip is split evenly over the two directions, about 0.9487 each way, whose
  // product is 0.9 again.
  const double eta = std::sqrt(0.9);
  // Starting from zero also checks that the storage is empty before the first hour.
  double soc = 0, curtailed = 0, generation = 0;
  for (std::size_t h = 0; h < 8760; ++h) {
    const double g = r["generation"][h], e = r["export"][h], c = r["charge"][h], gc = r["grid_charge"][h];
    const double d = r["discharge"][h], u = r["curtailed"][h], s = r["soc"][h];
    // Charge includes the part taken from the grid, so c - gc is the plant's own share. Generation
    // is thus exported directly, stored or curtailed; discharge is not part of this export.
    EXPECT_NEAR(g, e + (c - gc) + u, 1e-6 * std::max(1.0, g)) << h;
    // Charging 100 raises the state by 94.87, and delivering 90 lowers it by the same 94.87. The
    // tolerance comes to 0.06 in the reply's unit.
    EXPECT_NEAR(s, soc + c * eta - d / eta, 1e-6 * 60000) << h;
    // Carries on from the reported state, not the recomputed one, so rounding differences cannot
    // add up over 8760 hours.
    soc = s;
    curtailed += u;
    generation += g;
  }
  EXPECT_GT(r["cycles"].get<double>(), 300.0);
  EXPECT_NEAR(r["curtailed_share"].get<double>(), curtailed / generation, 1e-12);
  EXPECT_GT(r["storage_revenue"].get<double>(), 0.0);
  EXPECT_EQ(r["price"][19], 0.9);
}

// The dispatch settings are form fields: listed in their groups with the values a
// dispatch takes when none is given, and what the form holds is what the dispatch runs.
TEST_F(Hourly, DispatchSettingsAreFormFields) {
  const Json schema = api.call("schema", Json::object());
  ASSERT_TRUE(schema["groups"].is_array()) << schema.dump().substr(0, 300);
  struct Row {
    std::string key, group, kind, shown;
  };
  const std::vector<Row> rows{
      {"grid_limit_mw", "装机与发电", "float", ""},
      {"storage_rte", "储能", "pct", "88"},
      {"storage_max_cycles", "储能", "float", "1"},
      {"storage_grid_charge", "储能", "choice", "否"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Both stay empty when no group lists the key, so a missing field fails the comparisons below
    // instead of passing unnoticed.
    std::string group, kind;
    for (const auto& g : schema["groups"])
      for (const auto& f : g["fields"])
        if (f["key"] == row.key) {
          group = g["title"], kind = f["kind"];
          EXPECT_NE(f["label_en"], "");
        }
    EXPECT_EQ(group, row.group);
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(schema["defaults"][row.key], row.shown);
  }
  EXPECT_EQ(schema["choices"]["storage_grid_charge"], Json::array({"否", "是"}));

  Json prices = Json::array();
  for (int h = 0; h < 8760; ++h) prices.push_back(h % 24 >= 18 && h % 24 < 22 ? 0.9 : 0.35);
  // Starts from the complete schema defaults, as a filled form would, and overrides only the
  // series and the two settings under test. The result holds the year's charge, discharge and grid
  // charge, in that order.
  const auto stored = [&](const char* rte, const char* grid_charge) {
    Json raw = schema["defaults"];
    raw["profile"] = solar_profile();
    raw["prices"] = prices;
    raw["storage_rte"] = rte;
    raw["storage_grid_charge"] = grid_charge;
    const Json r = api.call("dispatch", {{"raw", raw}, {"year", 1}});
    EXPECT_EQ(r["ok"], true) << r.dump().substr(0, 300);
    double charge = 0, discharge = 0, from_grid = 0;
    for (std::size_t h = 0; h < r["charge"].size(); ++h)
      charge += r["charge"][h].get<double>(), discharge += r["discharge"][h].get<double>(),
          from_grid += r["grid_charge"][h].get<double>();
    return std::vector<double>{charge, discharge, from_grid};
  };
  const auto lossless = stored("100", "否"), lossy = stored("80", "否"), grid = stored("100", "是");
  // Yearly totals match only if the storage ends the year as empty as it began; energy left over
  // would show up as a loss. At 80 %, 100 charged must give 80 discharged.
  EXPECT_NEAR(lossless[1], lossless[0], 1e-6 * lossless[0]);
  EXPECT_NEAR(lossy[1], lossy[0] * 0.8, 1e-6 * lossy[0]);
  EXPECT_EQ(lossless[2], 0.0);
  EXPECT_GT(grid[2], 0.0);
}

TEST_F(Hourly, DispatchRefusals) {
  struct Case {
    std::string name;
    Json args;
    std::string field;
  };
  // Apart from the first and the bad profile, each case carries a valid profile, so the refusal
  // can only come from the named field. Year 26 depends on the default operating period, since raw
  // does not set one. A year of 1.5 must be refused, not truncated.
  const std::vector<Case> cases{
      {"no profile", {{"raw", Json::object()}, {"year", 1}}, "profile"},
      {"no year", {{"raw", {{"profile", solar_profile()}}}}, "year"},
      {"a year past the operation", {{"raw", {{"profile", solar_profile()}}}, {"year", 26}}, "year"},
      {"a year of a half", {{"raw", {{"profile", solar_profile()}}}, {"year", 1.5}}, "year"},
      {"a bad profile", {{"raw", {{"profile", Json::array({1, 2})}}}, {"year", 1}}, "profile"},
      {"a bad setting", {{"raw", {{"profile", solar_profile()}, {"storage_rte", "0"}}}, {"year", 1}}, "storage_rte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = api.call("dispatch", c.args);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["field"], c.field) << r["error"];
  }
}

// Ten measured years or more give the yield's inter-annual variability; fewer leave the
// form's. The years differ only by a factor, so the variability is that of the factors.
TEST_F(Hourly, MeasuredYearsGiveTheVariability) {
  // The lambdas below index this list by year, so a case may ask for at most 11 years.
  const std::vector<double> factors{1.0, 0.95, 1.04, 0.98, 1.07, 0.93, 1.01, 0.99, 1.03, 0.96, 1.02};
  const Json one_year = solar_profile();
  auto years = [&](std::size_t n) {
    Json out = Json::array();
    for (std::size_t y = 0; y < n; ++y)
      for (const auto& v : one_year) out.push_back(v.get<double>() * factors[y]);
    return out;
  };
  // Sample deviation (n - 1) relative to the mean, so n must be at least 2. The first ten factors
  // have mean 0.996 and give about 0.0434, far enough from the form's 0.04 to tell the two sources
  // apart.
  auto sd_of = [&](std::size_t n) {
    double mean = 0, ss = 0;
    for (std::size_t y = 0; y < n; ++y) mean += factors[y];
    mean /= static_cast<double>(n);
    for (std::size_t y = 0; y < n; ++y) ss += (factors[y] - mean) * (factors[y] - mean);
    return std::sqrt(ss / static_cast<double>(n - 1)) / mean;
  };
  struct Case {
    std::string name;
    std::size_t years;
    std::string source;
    double iav;
  };
  const std::vector<Case> cases{
      {"nine years", 9, "input", 0.04},
      {"ten years", 10, "profile", sd_of(10)},
      {"eleven years", 11, "profile", sd_of(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json raw{{"profile", years(c.years)}, {"gen_sigma_unc", "5"}, {"storage_ratio", "0"}};
    const Json r = api.call("yield_cases", {{"raw", raw}});
    ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 300);
    EXPECT_EQ(r["sigma_source"], c.source);
    // Independent parts add as squares: with 0.04 and the form's 5 %, sqrt(0.0016 + 0.0025) is
    // about 0.0640. Averaging over ten years divides only the inter-annual square by ten, leaving
    // about 0.0516.
    EXPECT_NEAR(r["sigma1"].get<double>(), std::sqrt(c.iav * c.iav + 0.05 * 0.05), 1e-12);
    EXPECT_NEAR(r["sigma10"].get<double>(), std::sqrt(c.iav * c.iav / 10 + 0.05 * 0.05), 1e-12);
    const Json risk = api.call("risk", {{"raw", raw}, {"runs", 100}});
    ASSERT_EQ(risk["ok"], true) << risk.dump().substr(0, 300);
    EXPECT_EQ(risk["sigma_source"], c.source);
  }
  // With no raw input at all the call still answers, from the form's own variability.
  EXPECT_EQ(api.call("yield_cases", Json::object())["sigma_source"], "input");
}

// A batch line may carry the series as lists and a CSV the settings as columns.
TEST_F(Hourly, BatchInputsCarryTheHourlyInputs) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> fields;  // per project: "" when it ran
  };
  std::string rows = "[";
  for (int m = 0; m < 12; ++m) rows += std::string(m ? "," : "") + Json(std::vector<double>(24, 1.1)).dump();
  rows += "]";
  const std::string profile = solar_profile().dump();
  // Bad projects sit before or between others, so the expected lists also show that one refusal
  // does not end the batch. Empty CSV cells are not errors: row c leaves grid_limit_mw blank and
  // is refused only for its last column.
  const std::vector<Case> cases{
      {"JSON lines",
       "{\"name\": \"a\"}\n{\"profile\": " + profile + ", \"tod\": " + rows + ", \"storage_rte\": 85}\n" +
           "{\"profile\": [0.1, \"x\"]}\n{\"prices\": [[0.3]]}\n{\"cap_ac_mw\": [1]}\n",
       {"", "", "profile", "prices", "cap_ac_mw"}},
      {"CSV", "name,storage_rte,grid_limit_mw,storage_grid_charge\na,85,80,是\nb,x,,\nc,90,,也许\n",
       {"", "storage_rte", "storage_grid_charge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    shell::batch::Reader reader(in);
    std::ostringstream out;
    shell::batch::Progress progress;
    shell::batch::run(api, reader, shell::batch::Format::jsonl, out, 1, progress);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(lines, line)) {
      const Json j = Json::parse(line);
      // A failure that names no field becomes "?", which no case expects, so it cannot pass for a
      // project that ran.
      fields.push_back(j["ok"] == true ? "" : j["field"].is_string() ? j["field"].get<std::string>() : "?");
    }
    // Comparing whole vectors also checks that there is one output line per project, in input
    // order.
    EXPECT_EQ(fields, c.fields) << out.str().substr(0, 2000);
  }
}

}  // namespace
}  // namespace tarvo::test
