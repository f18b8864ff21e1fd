/*
 * Turns an hourly schedule into one sheet: a few yearly figures from its totals, then a table with
 * a row per month and hour. One pass over the hours sums each figure by month and hour and counts
 * days; a second divides and writes. The Figure values index the sums, the headings and, offset by
 * 3, the columns. A running row counter places both parts, so they are written top to bottom.
 */
#include "export/dispatch_sheet.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "engine/hourly.hpp"
#include "engine/units.hpp"
#include "export/checks.hpp"

namespace tarvo::xlsx {

namespace {

constexpr int MONTHS = 12;
constexpr double KWH_PER_MWH = 1000;

// The figures of one typical day, in column order after the month and the hour.
enum Figure { generation, exported, charge, discharge, soc, price, FIGURES };

struct Head {
  std::string_view cn, en;
};
// Indexed by Figure, so the order here must follow the enum.
constexpr Head FIGURE_HEADS[FIGURES] = {
    {"发电量(MWh)", "Generation (MWh)"},
    {"电站直接上网(MWh)", "Exported by the plant (MWh)"},
    {"充电(MWh)", "Charge (MWh)"},
    {"放电(MWh)", "Discharge (MWh)"},
    {"荷电状态(MWh)", "State of charge (MWh)"},
    {"电价（元/kWh）", "Price (CNY/kWh)"},
};

}  // namespace

// `money.rename` must hold a callable, since an empty std::function throws when called.
void sheet_dispatch(Sheet& ws, const engine::DispatchSchedule& s, const Tr& tr, const DispatchMoney& money) {
  ws.set(1, 1, say(tr, "逐时调度：首个运营年各月典型日（各小时平均值）",
                   "Dispatch: typical days by month of the first operating year (hourly averages)"));
  title_font(ws.at(1, 1).style);
  ws.merge(1, 1, 1, 2 + FIGURES);

  const engine::DispatchTotals& t = s.totals;
  struct Line {
    std::string label;
    double value;
    NumFmt shown;
  };
  // Revenue is divided by 10000 into 万元 before the workbook's scale applies: 25,000,000 becomes
  // 2,500 at scale 1. The curtailed share is 0 when nothing was generated, which avoids a division
  // by zero.
  const Line lines[] = {
      {money.rename(say(tr, "全年收入（万元）", "Revenue in the year (10k CNY)")),
       t.revenue / engine::YUAN_PER_WAN * money.money_scale, NumFmt::fraction},
      {money.rename(say(tr, "其中：储能收入（万元）", "Of which storage (10k CNY)")),
       t.storage_revenue / engine::YUAN_PER_WAN * money.money_scale, NumFmt::fraction},
      {say(tr, "全年储能循环次数", "Storage cycles in the year"), t.cycles, NumFmt::fraction},
      {say(tr, "弃电率", "Curtailed share"), t.generation > 0 ? t.curtailed / t.generation : 0.0, NumFmt::percent},
  };
  int row = 3;
  for (const Line& l : lines) {
    ws.set(row, 1, l.label);
    ws.merge(row, 1, row, 3);
    ws.set(row, 4, l.value);
    ws.at(row, 4).style.num = l.shown;
    ++row;
  }

  ++row;
  const int head = row;
  head_cell(ws, head, 1, say(tr, "月份", "Month"));
  head_cell(ws, head, 2, say(tr, "时段", "Hour"));
  for (int f = 0; f < FIGURES; ++f) {
    std::string text = say(tr, FIGURE_HEADS[f].cn, FIGURE_HEADS[f].en);
    head_cell(ws, head, 3 + f, f == price ? money.rename(text) : text);
  }

  // Sums of every figure by month and hour, and the days of each month.
  const std::size_t hours = s.generation.size();
  // One flat slot per month and hour: with 24-hour days, hour 5 of March (m = 2) is slot 53.
  std::vector<std::array<double, FIGURES>> sum(MONTHS * engine::HOURS_PER_DAY, std::array<double, FIGURES>{});
  std::array<int, MONTHS> days{};
  // The length comes from `generation`; the other series are read at the same h and must be as
  // long.
  for (std::size_t h = 0; h < hours; ++h) {
    const int m = engine::month_of(h, hours);
    const int hour = static_cast<int>(h % engine::HOURS_PER_DAY);
    // Counts each day once, at its hour 0.
    if (hour == 0) ++days[static_cast<std::size_t>(m)];
    auto& cell = sum[static_cast<std::size_t>(m * engine::HOURS_PER_DAY + hour)];
    cell[generation] += s.generation[h] / KWH_PER_MWH;
    cell[exported] += s.exported[h] / KWH_PER_MWH;
    cell[charge] += s.charge[h] / KWH_PER_MWH;
    cell[discharge] += s.discharge[h] / KWH_PER_MWH;
    cell[soc] += s.soc[h] / KWH_PER_MWH;
    // Already per kWh, so only the currency rate applies.
    cell[price] += s.price[h] * money.price_rate;
  }
  for (int m = 0; m < MONTHS; ++m) {
    for (int hour = 0; hour < engine::HOURS_PER_DAY; ++hour) {
      ++row;
      ws.set(row, 1, static_cast<double>(m + 1));
      ws.at(row, 1).style.num = NumFmt::whole;
      ws.set(row, 2, static_cast<double>(hour));
      ws.at(row, 2).style.num = NumFmt::whole;
      const auto& cell = sum[static_cast<std::size_t>(m * engine::HOURS_PER_DAY + hour)];
      const int n = days[static_cast<std::size_t>(m)];
      for (int f = 0; f < FIGURES; ++f) {
        // A month without days prints zeros instead of dividing by zero.
        const double avg = n > 0 ? cell[static_cast<std::size_t>(f)] / n : 0.0;
        // Rounds the stored value, not just its display: a price of 0.45678 is kept as 0.4568, an
        // energy of 12.34567 as 12.346.
        ws.set(row, 3 + f, f == price ? std::round(avg * 1e4) / 1e4 : std::round(avg * 1e3) / 1e3);
        ws.at(row, 3 + f).style.num = f == price ? NumFmt::four : NumFmt::upto4;
      }
    }
  }
  ws.freeze(head + 1, 3);
  ws.col_width(1, 9);
  ws.col_width(2, 9);
  for (int f = 0; f < FIGURES; ++f) ws.col_width(3 + f, 16);
  ws.print().repeat_rows = head;
}

}  // namespace tarvo::xlsx
