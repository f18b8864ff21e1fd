#include "engine/lcoe.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/units.hpp"

namespace tarvo::engine {

LcoeParts lcoe_parts(const LcoeFlows& f, double rate) {
  LcoeParts r{};
  // The costs go into one sum as the metric has always added them, so that its last
  // bits do not move with the split the table shows.
  double pv_costs = 0.0, growth = 1.0;
  const int n = f.t + f.a;
  for (int i = f.t; i < n; ++i) {
    pv_costs += (f.opex[i] + f.sales_tax[i] + f.local_levy[i] + f.surtax[i]) / growth;
    r.pv_fixed += (f.opex[i] + f.sales_tax[i] + f.surtax[i]) / growth;
    r.pv_levy += f.local_levy[i] / growth;
    // The cells' spend is outside the LCOE, and so is the tax their depreciation saves.
    r.pv_shield += (f.dep[i] - f.repl_dep[i] + f.amort[i]) * f.tax_rate / growth;
    r.pv_gen += f.gen[i] / KWH_PER_WAN_KWH / growth;
    growth *= 1 + rate;
  }
  r.pv_salv = f.salvage_value / std::pow(1 + rate, static_cast<double>(f.a - 1));
  r.numerator = f.total_investment + pv_costs - r.pv_shield - r.pv_salv;
  r.lcoe = r.pv_gen > 0 ? r.numerator / r.pv_gen / YUAN_PER_WAN : std::numeric_limits<double>::quiet_NaN();
  return r;
}

LcoeParts lcoe_parts(const ModelResult& m, double rate) {
  LcoeFlows f{.opex = m.array("opex"),
              .sales_tax = m.array("sales_tax"),
              .local_levy = m.array("local_levy"),
              .surtax = m.array("surtax"),
              .dep = m.array("dep"),
              .amort = m.array("amort"),
              .gen = m.array("gen"),
              .repl_dep = m.array("repl_dep"),
              .t = m.t,
              .a = m.a,
              .tax_rate = m.p.num("tax_rate"),
              .total_investment = m.p.num("total_investment"),
              .salvage_value = m.scalar("salvage_value")};
  for (auto s : {f.opex, f.sales_tax, f.local_levy, f.surtax, f.dep, f.amort, f.gen, f.repl_dep})
    if (s.size() < static_cast<std::size_t>(m.t + m.a))
      throw std::out_of_range("lcoe_parts: a run without its annual costs and generation");
  return lcoe_parts(f, rate);
}

}  // namespace tarvo::engine
