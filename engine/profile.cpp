// Reading and checking hourly series (see profile.hpp). Messages name the series by
// its form label and the CSV line (or the list position) at fault.
#include "engine/profile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

namespace tarvo::engine {

namespace {

// Far above a 30-year profile written with timestamps (about 263,000 lines of some
// 30 bytes), so that only a wrong file is refused by its size.
constexpr std::size_t MAX_TEXT_BYTES = 32u << 20;

std::string_view label(HourlyKind kind) {
  switch (kind) {
    case HourlyKind::profile: return "逐时发电曲线";
    case HourlyKind::prices: return "逐时电价";
    case HourlyKind::tod: return "分时电价系数";
  }
  return "";
}

std::string named(HourlyKind kind) { return "「" + std::string(label(kind)) + "」"; }

// to_chars gives the shortest text that reads back as the same double, with a decimal point in any
// locale: 1.5 gives "1.5".
std::string number_text(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  // One pair of quotes is removed after the blanks outside it; blanks inside the quotes stay for
  // this call.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// A plain decimal number: an optional sign, digits with a decimal point, an optional
// exponent. No infinities, no NaN, no hexadecimal, no thousands separators.
std::optional<double> parse_number(std::string_view s) {
  s = trim(s);
  // from_chars does not accept a leading plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // from_chars would read "inf" and "nan", so other letters are refused before it runs.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole cell must be consumed, so "1.2.3" is refused, and so is a number too large for a
  // double.
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The separator is chosen per line, semicolon before tab before comma. "a;0,5" therefore gives "a"
// and "0,5", and the decimal comma is refused as a number instead of being split into a further
// cell. A trailing separator yields an empty last cell.
std::vector<std::string_view> split_cells(std::string_view line) {
  const char sep = line.find(';') != std::string_view::npos    ? ';'
                   : line.find('\t') != std::string_view::npos ? '\t'
                                                                : ',';
  std::vector<std::string_view> cells;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(sep, from);
    cells.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return cells;
}

// The year a timestamp begins with ("2021-01-01 00:00", "2021/1/1 0:00"), else 0.
int stamp_year(std::string_view cell) {
  cell = trim(cell);
  if (cell.size() < 5) return 0;
  for (int i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(cell[i]))) return 0;
  // The fifth character must be a separator, so a compact stamp such as 20210101 counts as having
  // no year.
  if (cell[4] != '-' && cell[4] != '/' && cell[4] != '.') return 0;
  return (cell[0] - '0') * 1000 + (cell[1] - '0') * 100 + (cell[2] - '0') * 10 + (cell[3] - '0');
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A value's own bounds, or the reason it is refused.
std::optional<std::string> value_fault(HourlyKind kind, double v) {
  // Matters for lists of numbers; CSV cells have already passed the same test in parse_number.
  if (!std::isfinite(v)) return "不是有限数值";
  switch (kind) {
    case HourlyKind::profile:
      if (v < 0) return number_text(v) + " 小于 0";
      if (v > PROFILE_PEAK_LIMIT)
        return number_text(v) + " 超过 " + number_text(PROFILE_PEAK_LIMIT) +
               "（曲线应为每 kWp 每小时的发电量 kWh，不是 kW 或 MW）";
      return std::nullopt;
    // Prices may be negative, so any finite value passes.
    case HourlyKind::prices: return std::nullopt;
    case HourlyKind::tod:
      if (v < 0) return number_text(v) + " 小于 0";
      return std::nullopt;
  }
  return std::nullopt;
}

std::string count_rule(HourlyKind kind) {
  switch (kind) {
    case HourlyKind::profile: return "应为每年 8760 个（闰年 8784 个），1 至 30 年";
    case HourlyKind::prices: return "应为一年 8760 个（闰年 8784 个）";
    case HourlyKind::tod: return "应为 12 个月 × 24 小时 = 288 个";
  }
  return "";
}

// The hours of each year of `count` values, or nothing when the count alone cannot say
// (several years, some of them leap years: where those sit needs the timestamps).
std::optional<std::vector<int>> years_by_count(HourlyKind kind, std::size_t count, bool& ambiguous) {
  // Cleared first, so after a failure the caller reads true only when leap years cannot be placed.
  ambiguous = false;
  if (kind == HourlyKind::tod) {
    if (count != TOD_CELLS) return std::nullopt;
    return std::vector<int>{TOD_CELLS};
  }
  if (count == 0 || count % HOURS_PER_DAY != 0) return std::nullopt;
  const std::size_t days = count / HOURS_PER_DAY;
  // Days beyond 365 per year are taken as leap days: 17544 values are 731 days, so 2 years with 1
  // leap day, which is ambiguous. 8808 values are 367 days, 1 year with 2 leap days, which is
  // refused.
  const std::size_t years = days / 365, leaps = days - years * 365;
  const std::size_t max_years = kind == HourlyKind::prices ? 1 : MAX_PROFILE_YEARS;
  if (years < 1 || years > max_years || leaps > years) return std::nullopt;
  if (leaps == 0) return std::vector<int>(years, HOURS_PER_YEAR);
  if (years == 1) return std::vector<int>{HOURS_PER_LEAP_YEAR};
  ambiguous = true;
  return std::nullopt;
}

// One per value, in the same order as the values, so that a fault found while splitting years can
// still name its line.
struct Row {
  int line;
  int year;  // the timestamp's year, 0 without one
};

}  // namespace

std::string_view kind_key(HourlyKind kind) {
  switch (kind) {
    case HourlyKind::profile: return "profile";
    case HourlyKind::prices: return "prices";
    case HourlyKind::tod: return "tod";
  }
  return "";
}

// out is left untouched when no key matches.
bool kind_from_key(std::string_view key, HourlyKind& out) {
  for (HourlyKind k : {HourlyKind::profile, HourlyKind::prices, HourlyKind::tod})
    if (kind_key(k) == key) {
      out = k;
      return true;
    }
  return false;
}

// The start is the sum of the earlier years' hours: with 8760, 8784 and 8760, year 2 starts at
// 17544. i must be from 0 to years() - 1, and the span is valid only while values is neither
// resized nor destroyed.
std::span<const double> HourlySeries::year(int i) const {
  std::size_t from = 0;
  for (int j = 0; j < i; ++j) from += static_cast<std::size_t>(year_hours[j]);
  return std::span<const double>(values).subspan(from, static_cast<std::size_t>(year_hours[i]));
}

double HourlySeries::year_sum(int i) const {
  const auto y = year(i);
  return std::accumulate(y.begin(), y.end(), 0.0);
}

double HourlySeries::peak() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }

// Lines are parsed into values with their line numbers, then the count alone decides the years if
// it can. Timestamps are consulted only when the count leaves the place of leap years open. The
// first fault met is thrown as HourlyRefused, so no partial series is returned.
HourlySeries read_hourly_csv(std::string_view text, HourlyKind kind) {
  auto refuse = [kind](int line, const std::string& why) -> HourlyRefused {
    return HourlyRefused(line > 0 ? named(kind) + "第 " + std::to_string(line) + " 行" + why : named(kind) + why, kind,
                         line, 0);
  };
  if (text.size() > MAX_TEXT_BYTES) throw refuse(0, "文件过大（超过 32 MB）");
  // With a UTF-8 byte order mark left in, a value on the first line would fail to parse and be
  // dropped as a header.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  HourlySeries out;
  out.kind = kind;
  std::vector<Row> rows;
  bool header_seen = false, any_line = false;
  int blank_line = 0;  // the first blank line since the last value: a gap if a value follows
  int line_no = 0;
  std::size_t from = 0;
  // With <=, a text ending in a newline gives one last empty line, which breaks out below. Without
  // that newline, from moves past the size and ends the loop.
  while (from <= text.size()) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(from, nl - from);
    from = nl + 1;
    ++line_no;
    if (trim(line).empty()) {
      // Blank lines before the first filled line are ignored, and those at the end never reach the
      // refusal below. A blank line between header and values does count as a gap.
      if (blank_line == 0 && any_line) blank_line = line_no;
      if (nl == text.size()) break;
      continue;
    }
    if (blank_line != 0) throw refuse(blank_line, "为空：数值之间不能有空行");
    const std::vector<std::string_view> cells = split_cells(line);
    // Only the first filled line may be a header; later text is refused.
    const bool first = !any_line;
    any_line = true;

    // Exactly 24 cells make a month's row; a row with a label column in front has 25 and is
    // refused further down.
    if (kind == HourlyKind::tod && cells.size() == HOURS_PER_DAY) {
      std::vector<double> row;
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto v = parse_number(cells[c]);
        if (!v) {
          // Only a failure in the first cell marks a header. If the first cell is a number and a
          // later one is not, the row is refused.
          if (first && !header_seen && c == 0) break;  // a header row of hour labels
          throw refuse(line_no, "第 " + std::to_string(c + 1) + " 列：「" + std::string(trim(cells[c])) +
                                    "」不是数字（小数用小数点“.”）");
        }
        if (auto why = value_fault(kind, *v))
          throw refuse(line_no, "第 " + std::to_string(c + 1) + " 列：" + *why);
        row.push_back(*v);
      }
      // Empty only after the header break above, since a data row fills all 24 places or throws.
      if (row.empty()) {
        header_seen = true;
        continue;
      }
      for (double v : row) {
        out.values.push_back(v);
        rows.push_back({line_no, 0});
      }
      continue;
    }
    if (cells.size() > 2)
      throw refuse(line_no, "有 " + std::to_string(cells.size()) + " 列：每行应为一个值，或时间戳与值两列" +
                                (kind == HourlyKind::tod ? "，或一行 24 个小时的值" : ""));
    // The last cell is the value, whether or not a timestamp comes before it.
    const std::string_view cell = trim(cells.back());
    const auto v = parse_number(cell);
    if (!v) {
      if (first) {
        header_seen = true;
        continue;
      }
      if (cell.empty()) throw refuse(line_no, "缺少数值");
      throw refuse(line_no, "：「" + std::string(cell) + "」不是数字（小数用小数点“.”）");
    }
    if (auto why = value_fault(kind, *v)) throw refuse(line_no, "：" + *why);
    out.values.push_back(*v);
    rows.push_back({line_no, cells.size() == 2 ? stamp_year(cells.front()) : 0});
  }
  if (out.values.empty()) throw refuse(0, "没有数值");

  bool ambiguous = false;
  if (auto years = years_by_count(kind, out.values.size(), ambiguous)) {
    out.year_hours = std::move(*years);
    return out;
  }
  const std::string counted = "共 " + std::to_string(out.values.size()) + " 个值：";
  // A single value without a year is enough to rule out splitting by timestamps.
  const bool dated = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.year != 0; });
  if (!ambiguous) throw refuse(0, counted + count_rule(kind));
  if (!dated) throw refuse(0, counted + "含闰年的多年曲线需要时间戳列（以年份开头，如 2024-01-01 00:00）来划分年份");

  // Several years with leap years among them: each calendar year of the timestamps is
  // one year of the profile, 8760 values or, in a leap year, 8760 or 8784.
  std::size_t start = 0;
  // Runs one step past the last row so that the final year is closed too; the size tests come
  // first to keep rows[i] in range. For 17544 values dated 2023 and 2024, years close at i = 8760
  // and i = 17544, giving 8760 and 8784 hours.
  for (std::size_t i = 1; i <= rows.size(); ++i) {
    if (i < rows.size() && rows[i].year == rows[start].year) continue;
    // Years may not run backwards, but a jump forward, such as 2021 to 2023, is accepted.
    if (i < rows.size() && rows[i].year < rows[start].year)
      throw refuse(rows[i].line, "：年份 " + std::to_string(rows[i].year) + " 早于上一行的 " +
                                     std::to_string(rows[start].year));
    const int y = rows[start].year;
    const std::size_t hours = i - start;
    const bool fits = hours == HOURS_PER_YEAR || (leap(y) && hours == HOURS_PER_LEAP_YEAR);
    if (!fits)
      throw refuse(rows[start].line, "起的 " + std::to_string(y) + " 年有 " + std::to_string(hours) + " 个值：应为 " +
                                         (leap(y) ? "8760 或 8784 个" : "8760 个"));
    out.year_hours.push_back(static_cast<int>(hours));
    start = i;
  }
  if (out.year_hours.size() > static_cast<std::size_t>(MAX_PROFILE_YEARS))
    throw refuse(0, "有 " + std::to_string(out.year_hours.size()) + " 年：最多 30 年");
  return out;
}

// Values are checked before the count, so a bad one is reported by its position from 1. A list has
// no dates: 8784 values pass as one leap year, but 17544 are refused because the leap year cannot
// be placed.
HourlySeries hourly_from_values(std::vector<double> values, HourlyKind kind) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto why = value_fault(kind, values[i]))
      throw HourlyRefused(named(kind) + "第 " + std::to_string(i + 1) + " 个值：" + *why, kind, 0,
                          static_cast<int>(i + 1));
  bool ambiguous = false;
  auto years = years_by_count(kind, values.size(), ambiguous);
  if (!years) {
    if (values.empty()) throw HourlyRefused(named(kind) + "没有数值", kind, 0, 0);
    throw HourlyRefused(named(kind) + "共 " + std::to_string(values.size()) + " 个值：" +
                            (ambiguous ? "列表中含闰年的多年曲线无法划分年份，请每年 8760 个值" : count_rule(kind)),
                        kind, 0, 0);
  }
  HourlySeries out;
  out.kind = kind;
  out.values = std::move(values);
  out.year_hours = std::move(*years);
  return out;
}

// The given split is used only if each length is allowed, the number of years fits the kind and
// the hours add up to the count of values. Otherwise it is ignored and hourly_from_values decides
// by count, which may still accept the list.
HourlySeries hourly_from_years(std::vector<double> values, std::vector<int> year_hours, HourlyKind kind) {
  std::size_t total = 0;
  bool fits = !year_hours.empty() && year_hours.size() <= static_cast<std::size_t>(kind == HourlyKind::profile ? MAX_PROFILE_YEARS : 1);
  for (int y : year_hours) {
    fits = fits && (kind == HourlyKind::tod ? y == TOD_CELLS : y == HOURS_PER_YEAR || y == HOURS_PER_LEAP_YEAR);
    // A negative length counts as 0, as the cast to size_t would turn it into a huge number.
    total += static_cast<std::size_t>(std::max(0, y));
  }
  if (!fits || total != values.size()) return hourly_from_values(std::move(values), kind);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto why = value_fault(kind, values[i]))
      throw HourlyRefused(named(kind) + "第 " + std::to_string(i + 1) + " 个值：" + *why, kind, 0,
                          static_cast<int>(i + 1));
  HourlySeries out;
  out.kind = kind;
  out.values = std::move(values);
  out.year_hours = std::move(year_hours);
  return out;
}

}  // namespace tarvo::engine
