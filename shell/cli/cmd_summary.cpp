// `tarvo-cli summary`: the default run's key metrics as a small aligned table, for a
// terminal until the window exists.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/engine.hpp"
#include "shell/cli/commands.hpp"

namespace {

namespace engine = tarvo::engine;

// Prints selected metrics of the engine's default run as aligned text. ROWS ties each metric name
// to a label and a Unit; run_summary computes once, fetches each metric by name, and lets shown()
// scale and format it through fixed(). The finished text is then split again at its first space,
// so that numbers line up on the right with their units after them.
enum class Unit { percent, money, price, years, ratio, per_kw };

struct Row {
  const char* metric;
  const char* label;
  Unit unit;
};

// Rows print in this order. Each first member is passed to metrics.get as the lookup name, so it
// has to match a name the engine knows.
constexpr Row ROWS[] = {
    {"project_irr", "Project IRR (after tax)", Unit::percent},
    {"project_irr_pretax", "Project IRR (pre-tax)", Unit::percent},
    {"equity_irr", "Equity IRR", Unit::percent},
    {"mirr_project", "Project MIRR", Unit::percent},
    {"mirr_equity", "Equity MIRR", Unit::percent},
    {"project_npv", "Project NPV", Unit::money},
    {"equity_npv", "Equity NPV", Unit::money},
    {"project_payback", "Project payback", Unit::years},
    {"equity_payback", "Equity payback", Unit::years},
    {"min_dscr", "Minimum DSCR", Unit::ratio},
    {"avg_dscr", "Average DSCR", Unit::ratio},
    {"min_icr", "Minimum ICR", Unit::ratio},
    {"avg_icr", "Average ICR", Unit::ratio},
    {"lcoe", "LCOE", Unit::price},
    {"wacc_capm", "WACC (CAPM)", Unit::percent},
    {"avg_roe", "Average ROE", Unit::percent},
    {"peak_debt_ratio", "Peak debt ratio", Unit::percent},
    {"unit_cost", "Unit investment", Unit::per_kw},
    {"total_revenue", "Total revenue", Unit::money},
    {"total_opex", "Total operating cost", Unit::money},
};

// Rounds through snprintf first and groups afterwards, so a carry is already in the digits:
// 999.999 with 2 decimals gives "1,000.00".
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  const std::string digits = buf;
  // Thousands separators on the integer part.
  std::size_t begin = digits[0] == '-' ? 1 : 0;
  std::size_t end = digits.find('.');
  if (end == std::string::npos) end = digits.size();
  std::string out(digits, 0, begin);
  // A comma goes in wherever a multiple of three integer digits remains. For "1234567.89" end is
  // 7, so commas precede indexes 1 and 4, giving "1,234,567.89". Starting at begin keeps a minus
  // sign out of the count.
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin && (end - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  out.append(digits, end, std::string::npos);
  return out;
}

// The number must stay free of spaces and be followed by one before the unit, because run_summary
// cuts there. A percent metric is stored as a fraction: 0.0825 shows as "8.25 %".
std::string shown(double v, Unit unit) {
  // The dash has no space, so the caller's split takes it whole and leaves the unit empty.
  if (!std::isfinite(v)) return "—";
  switch (unit) {
    case Unit::percent: return fixed(v * 100, 2) + " %";
    case Unit::money: return fixed(v, 2) + " 万元";
    case Unit::price: return fixed(v, 4) + " 元/kWh";
    case Unit::years: return fixed(v, 2) + " years";
    case Unit::ratio: return fixed(v, 2) + " x";
    case Unit::per_kw: return fixed(v, 2) + " 元/kW";
  }
  return fixed(v, 2);
}

int run_summary(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: tarvo-cli summary\n";
    return 2;
  }
  engine::ModelResult r = engine::compute();
  std::cout << engine::DEFAULTS.text("project_name_en") << " — default case ("
            << r.t << " construction + " << r.a << " operating years)\n\n";
  std::size_t width = 0;
  for (const Row& row : ROWS) width = std::max(width, std::string(row.label).size());
  for (const Row& row : ROWS) {
    std::string value = shown(r.metrics.get(row.metric), row.unit);
    std::string label = row.label;
    label.resize(width, ' ');
    // Right-align on the number: the unit follows it.
    std::string number = value.substr(0, value.find(' '));
    std::string rest = value.substr(number.size());
    std::printf("  %s  %14s%s\n", label.c_str(), number.c_str(), rest.c_str());
  }
  return 0;
}

tarvo::cli::Register reg{"summary", "summary                    the default run's key metrics", run_summary};

}  // namespace
