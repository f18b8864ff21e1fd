// Hourly series from CSV text and from lists: the files analysts bring, and the faults
// that must name their line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/profile.hpp"

namespace tarvo::engine::test {
namespace {

// A solar-like value for hour h: zero at night, at most 0.8.
double sun(int h) {
  // Daylight runs from hour 6 to 17, and the sine is taken at the middle of each hour. Hour 12
  // gives 800 * sin(97.5°) = 793.2, rounded to 793 and returned as 0.793.
  const int hod = h % 24;
  return hod >= 6 && hod < 18 ? std::round(800 * std::sin(M_PI * (hod - 6 + 0.5) / 12)) / 1000 : 0.0;
}

// `hours` lines, each made by `line(h)`, joined by `eol`.
std::string lines(int hours, const std::function<std::string(int)>& line, const std::string& eol = "\n") {
  std::string out;
  // The last line ends with eol too, so a text from here always finishes with a line break.
  for (int h = 0; h < hours; ++h) out += line(h) + eol;
  return out;
}
// `n` cells made by `cell(i)`, separated by commas.
std::string row_of(int n, const std::function<std::string(int)>& cell) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // The comma goes before each cell but the first, since a trailing one would add an empty cell
    // to the row.
    if (i) out += ',';
    out += cell(i);
  }
  return out;
}
// std::to_string prints six decimals and sun has at most three, so parsing the text gives back the
// identical double. The exact comparisons of values further down depend on this.
std::string plain(int h) { return std::to_string(sun(h)); }
// "YYYY-MM-DD HH:00" stamps for consecutive hours of the given years.
std::string stamped(const std::vector<std::pair<int, int>>& years, char sep) {
  std::string out = "time" + std::string(1, sep) + "kWh/kWp\n";
  // Each year restarts at h = 0, and its rows all carry the date 01-01, so the year in the stamp
  // is what tells one block from the next.
  for (auto [year, hours] : years)
    for (int h = 0; h < hours; ++h)
      out += std::to_string(year) + "-01-01 " + std::to_string(h % 24) + ":00" + sep + plain(h) + "\n";
  return out;
}

// Adds the printed values after parsing them back, so the expected sum is built from the same
// numbers the reader receives.
double sum_of(int hours) {
  double s = 0;
  for (int h = 0; h < hours; ++h) s += std::stod(plain(h));
  return s;
}

TEST(HourlyCsv, GoodFiles) {
  // Lengths follow the calendar: 8760 is 365 * 24, 8784 is 366 * 24, and a time-of-day table has
  // 12 * 24 = 288 values. Its expected sum is 12 * (18 + 6 * 1.5) = 324, from 18 hours at 1 and 6
  // hours at 1.5 in each month.
  struct Case {
    std::string name;
    std::string text;
    HourlyKind kind;
    std::vector<int> year_hours;
    double first_year_sum;  // NaN: not checked
  };
  // Built once as the plain reference; the other profile texts vary the header, separators,
  // padding, quotes or length around the same hourly shape.
  const std::string one_year = lines(8760, plain);
  const std::vector<Case> cases{
      {"one value a line", one_year, HourlyKind::profile, {8760}, sum_of(8760)},
      {"header, CRLF and BOM", "\xEF\xBB\xBF" "kWh/kWp\r\n" + lines(8760, plain, "\r\n"), HourlyKind::profile, {8760},
       sum_of(8760)},
      {"timestamps, comma", stamped({{2023, 8760}}, ','), HourlyKind::profile, {8760}, sum_of(8760)},
      {"timestamps, semicolon", stamped({{2023, 8760}}, ';'), HourlyKind::profile, {8760}, sum_of(8760)},
      {"timestamps, tab", stamped({{2023, 8760}}, '\t'), HourlyKind::profile, {8760}, sum_of(8760)},
      {"trailing blank lines and spaces", lines(8760, [](int h) { return "  " + plain(h) + " "; }) + "\n\n  \n",
       HourlyKind::profile, {8760}, sum_of(8760)},
      {"quoted values", lines(8760, [](int h) { return "\"" + plain(h) + "\""; }), HourlyKind::profile, {8760},
       sum_of(8760)},
      {"a leap year", lines(8784, plain), HourlyKind::profile, {8784}, sum_of(8784)},
      {"three years", lines(3 * 8760, plain), HourlyKind::profile, {8760, 8760, 8760}, sum_of(8760)},
      {"years split by their stamps", stamped({{2023, 8760}, {2024, 8784}, {2025, 8760}}, ','), HourlyKind::profile,
       {8760, 8784, 8760}, sum_of(8760)},
      {"thirty years", lines(30 * 8760, plain), HourlyKind::profile, std::vector<int>(30, 8760), sum_of(8760)},
      {"prices with negative hours and exponents",
       lines(8760, [](int h) { return h % 24 == 12 ? "-2.5e-2" : "+0.35"; }), HourlyKind::prices, {8760}, NAN},
      {"prices of a leap year", lines(8784, [](int) { return "0.3"; }), HourlyKind::prices, {8784}, 0.3 * 8784},
      {"a time-of-day column", lines(288, [](int i) { return i % 24 >= 18 ? "1.5" : "1"; }), HourlyKind::tod, {288},
       12 * (18 + 6 * 1.5)},
      {"a time-of-day table with an hour header",
       row_of(24, [](int h) { return "h" + std::to_string(h); }) + "\n" +
           lines(12, [](int) { return row_of(24, [](int h) { return h >= 18 ? "1.5" : "1"; }); }),
       HourlyKind::tod, {288}, 12 * (18 + 6 * 1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the macro because ASSERT_NO_THROW runs its statement in an inner block, and
    // s is read afterwards.
    HourlySeries s;
    ASSERT_NO_THROW(s = read_hourly_csv(c.text, c.kind));
    EXPECT_EQ(s.year_hours, c.year_hours);
    std::size_t total = 0;
    for (int y : c.year_hours) total += static_cast<std::size_t>(y);
    // Together with the year lengths, this shows that header and blank lines added no values and
    // that none were lost.
    EXPECT_EQ(s.values.size(), total);
    // The guard is needed because EXPECT_NEAR against NaN always fails.
    if (!std::isnan(c.first_year_sum)) {
      EXPECT_NEAR(s.year_sum(0), c.first_year_sum, 1e-9);
    }
  }
}

TEST(HourlyCsv, ValuesKeepTheirOrderAndPeak) {
  const HourlySeries s = read_hourly_csv(stamped({{2023, 8760}, {2024, 8784}}, ','), HourlyKind::profile);
  EXPECT_EQ(s.values[12], sun(12));
  // Hour 13 of the second year, just past the 8760 values of the first. Its 0.739 differs from
  // both neighbouring hours, so a shift by one would show.
  EXPECT_EQ(s.values[8760 + 13], sun(13));
  EXPECT_EQ(s.year(1).size(), 8784u);
  // The midday value of sun, reached at hours 11 and 12 alike.
  EXPECT_EQ(s.peak(), 0.793);
}

TEST(HourlyCsv, BadFilesNameTheirLine) {
  struct Case {
    std::string name;
    std::string text;
    HourlyKind kind;
    int line;              // 0: the file as a whole
    std::string fragment;  // part of the message
  };
  // Swaps the content of one line, numbered from 1 as in the messages: at = 5 replaces hour 4. The
  // text has no header, so line and value numbers agree.
  auto with_line = [](int at, const std::string& text, int hours = 8760) {
    return lines(hours, [&](int h) { return h + 1 == at ? text : plain(h); });
  };
  const std::vector<Case> cases{
      {"a word among the values", with_line(5, "abc"), HourlyKind::profile, 5, "第 5 行：「abc」不是数字"},
      {"a decimal comma", "time;v\n" + lines(8760, [](int h) { return "2023-01-01 00:00;" + std::string(h == 99 ? "0,5" : "0.5"); }),
       HourlyKind::profile, 101, "「0,5」不是数字（小数用小数点“.”）"},
      {"a second header", "a\nb\n" + lines(8760, plain), HourlyKind::profile, 2, "「b」不是数字"},
      {"negative output", with_line(300, "-0.1"), HourlyKind::profile, 300, "-0.1 小于 0"},
      {"output in kW", with_line(4000, "1200"), HourlyKind::profile, 4000, "1200 超过 1.5"},
      {"not a number", with_line(7, "nan"), HourlyKind::profile, 7, "「nan」不是数字"},
      {"an infinity", with_line(8, "inf"), HourlyKind::prices, 8, "「inf」不是数字"},
      {"too large to be a number", with_line(9, "1e400"), HourlyKind::prices, 9, "「1e400」不是数字"},
      {"hexadecimal", with_line(10, "0x1p-2"), HourlyKind::prices, 10, "「0x1p-2」不是数字"},
      {"a gap", with_line(1000, ""), HourlyKind::profile, 1000, "第 1000 行为空"},
      {"three columns", with_line(12, "2023-01-01,0.1,0.2"), HourlyKind::profile, 12, "第 12 行有 3 列"},
      {"an empty value cell", with_line(13, "2023-01-01 12:00,"), HourlyKind::profile, 13, "第 13 行缺少数值"},
      {"one hour short", lines(8759, plain), HourlyKind::profile, 0, "共 8759 个值"},
      {"not whole days", lines(8761, plain), HourlyKind::profile, 0, "共 8761 个值"},
      {"thirty-one years", lines(31 * 8760, plain), HourlyKind::profile, 0, "1 至 30 年"},
      {"two years of prices", lines(2 * 8760, plain), HourlyKind::prices, 0, "应为一年 8760 个"},
      {"leap years without stamps", lines(8760 + 8784, plain), HourlyKind::profile, 0, "需要时间戳列"},
      {"8784 stamped hours in a later common year", stamped({{2023, 8760}, {2024, 8784}, {2025, 8784}}, ','),
       HourlyKind::profile, 2 + 8760 + 8784, "2025 年有 8784 个值：应为 8760 个"},
      {"8784 hours in a common year", stamped({{2023, 8784}, {2024, 8760}}, ','), HourlyKind::profile, 2,
       "2023 年有 8784 个值：应为 8760 个"},
      {"years out of order", stamped({{2024, 8784}, {2023, 8760}}, ','), HourlyKind::profile, 2 + 8784,
       "年份 2023 早于上一行的 2024"},
      {"nothing", "", HourlyKind::profile, 0, "没有数值"},
      {"a header only", "kWh/kWp\n\n", HourlyKind::prices, 0, "没有数值"},
      {"time-of-day short a month", lines(264, [](int) { return "1"; }), HourlyKind::tod, 0, "应为 12 个月 × 24 小时"},
      {"time-of-day negative multiplier", lines(288, [](int i) { return i == 40 ? "-1" : "1"; }), HourlyKind::tod, 41,
       "-1 小于 0"},
      {"time-of-day row with a word",
       lines(12, [](int m) { return row_of(24, [m](int h) { return m == 3 && h == 2 ? "x" : "1"; }); }),
       HourlyKind::tod, 4, "第 4 行第 3 列：「x」不是数字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_hourly_csv(c.text, c.kind);
      // Reached only when nothing was thrown; it records the failure and lets the other cases run.
      ADD_FAILURE() << "accepted";
    } catch (const HourlyRefused& e) {
      // Exact equality, so a fault of the whole file has to report 0 rather than some nearby line.
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      // The refusal also names the input it belongs to, which depends on the kind requested and
      // not on the text.
      EXPECT_EQ(e.key, std::string(kind_key(c.kind)));
    }
  }
}

TEST(HourlyList, SameRulesAsTheFile) {
  struct Case {
    std::string name;
    std::vector<double> values;
    HourlyKind kind;
    // Counts from 1 like the line numbers, with 0 for a fault of the whole list.
    int index;  // -1: accepted
    std::string fragment;
  };
  // bad and high start as copies of year, which works because the declarators are initialised from
  // left to right.
  std::vector<double> year(8760, 0.2), bad = year, high = year;
  // Element 17 is the 18th value, as the message counts it. The same list passes as prices, where
  // a negative figure is allowed.
  bad[17] = -0.5;
  // Above the 1.5 limit for a profile, so it is refused as value 21.
  high[20] = 3;
  const std::vector<Case> cases{
      {"a year", year, HourlyKind::profile, -1, ""},
      {"a negative hour", bad, HourlyKind::profile, 18, "第 18 个值：-0.5 小于 0"},
      {"a negative price is a price", bad, HourlyKind::prices, -1, ""},
      {"an hour in kW", high, HourlyKind::profile, 21, "第 21 个值：3 超过 1.5"},
      {"a short list", std::vector<double>(100, 0.1), HourlyKind::prices, 0, "共 100 个值"},
      {"nothing", {}, HourlyKind::tod, 0, "没有数值"},
      {"leap years in a list", std::vector<double>(8760 + 8784, 0.1), HourlyKind::profile, 0, "无法划分年份"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const HourlySeries s = hourly_from_values(c.values, c.kind);
      // Fails when a list meant to be refused gets through. In the opposite case the handler
      // compares the reported index with -1 and fails there.
      EXPECT_EQ(c.index, -1) << "accepted";
      // An accepted list comes back unchanged, compared value by value without a tolerance.
      EXPECT_EQ(s.values, c.values);
    } catch (const HourlyRefused& e) {
      EXPECT_EQ(e.index, c.index);
      // A list has no lines, so its refusals leave line at 0 and give the place in index.
      EXPECT_EQ(e.line, 0);
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvo::engine::test
