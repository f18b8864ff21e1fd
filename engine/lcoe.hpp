// The levelised cost of energy and the parts it is made of, in one place for the
// metric and for the breakdown table that explains it.
#pragma once

#include <span>

#include "engine/engine.hpp"

namespace tarvo::engine {

// Present values discounted to operating year 1; the investment enters at face value.
// Money in 万元, generation in 亿kWh, lcoe in 元/kWh (NaN without generation). The
// local levy is a part of its own beside the operating costs and taxes; the numerator
// counts both.
struct LcoeParts {
  double pv_fixed;   // operating cost, sales tax and surtax
  double pv_levy;    // local levy
  double pv_shield;  // tax shield of depreciation and amortisation
  double pv_salv;    // salvage value at the end of operation
  double pv_gen;
  double numerator;
  double lcoe;
};

// The annual figures the LCOE reads, by operating and construction years of one run.
struct LcoeFlows {
  std::span<const double> opex, sales_tax, local_levy, surtax, dep, amort, gen;
  std::span<const double> repl_dep;  // the part of `dep` that writes off replaced cells
  int t = 0, a = 0;  // construction years, then operating years
  double tax_rate = 0.0, total_investment = 0.0, salvage_value = 0.0;
};

LcoeParts lcoe_parts(const LcoeFlows& flows, double rate);
// The same on a finished run's members.
LcoeParts lcoe_parts(const ModelResult& m, double rate);

}  // namespace tarvo::engine
