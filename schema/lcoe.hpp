// The LCOE breakdown table: how the levelised cost of energy is put together.
#pragma once

#include <string_view>

#include "engine/engine.hpp"
#include "engine/lcoe.hpp"
#include "schema/report_table.hpp"

namespace tarvo::schema {

// The parts come from the engine, which computes the LCOE metric from the same sums.
using engine::LcoeParts;
using engine::lcoe_parts;

// The 8 rows of the breakdown, discounted at the run's discount_rate. money_scale and
// money_unit apply to the six money rows only, price_scale to the LCOE row.
TextTable build_lcoe(const engine::ModelResult& m, double money_scale = 1.0,
                     std::string_view money_unit = "万元", double price_scale = 1.0);

}  // namespace tarvo::schema
