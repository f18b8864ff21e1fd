// The "Dispatch" sheet of a project with an hourly profile: the first operating year's
// typical day of each month (every hour's average over the month's days) and the
// year's storage revenue, cycles and curtailed share.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/dispatch.hpp"
#include "export/languages.hpp"
#include "export/sheet.hpp"

namespace tarvo::xlsx {

inline constexpr std::string_view DISPATCH_SHEET = "Dispatch";

// How the workbook shows money: amounts in 万元 times `money_scale`, prices per kWh
// times `price_rate`; `rename` names the workbook's money unit in a rendered label.
struct DispatchMoney {
  double money_scale = 1.0;
  double price_rate = 1.0;
  std::function<std::string(const std::string&)> rename;
};

// Fills `ws` (a new, empty sheet) from one year's schedule (kWh per hour, prices per kWh).
void sheet_dispatch(Sheet& ws, const engine::DispatchSchedule& s, const Tr& tr, const DispatchMoney& money);

}  // namespace tarvo::xlsx
