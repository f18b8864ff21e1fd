// The LCOE breakdown table: how the levelised cost of energy is put together.
#pragma once

#include <string_view>

#include "engine/engine.hpp"
#include "schema/report_table.hpp"

namespace tarvo::schema {

// Money in 万元, generation in 亿kWh, lcoe in 元/kWh (NaN without generation).
struct LcoeParts {
  double pv_fixed;
  double pv_levy;
  double pv_shield;
  double pv_salv;
  double pv_gen;
  double numerator;
  double lcoe;
};

// Present values discounted to operating year 1 at `rate`. The local levy has a part
// of its own beside the operating costs, so that the table shows where the card's
// LCOE (which counts it) comes from.
LcoeParts lcoe_parts(const engine::ModelResult& m, double rate);

// The 8 rows of the breakdown, discounted at the run's discount_rate. money_scale and
// money_unit apply to the six money rows only.
TextTable build_lcoe(const engine::ModelResult& m, double money_scale = 1.0,
                     std::string_view money_unit = "万元");

}  // namespace tarvo::schema
