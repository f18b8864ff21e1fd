/*
 * Builds the three special tables that depend on a run, passing the decision template and the LCOE
 * table each their own scales and unit texts.
 */
#include "schema/special_tables.hpp"

#include "schema/cards.hpp"
#include "schema/decision.hpp"
#include "schema/lcoe.hpp"
#include "schema/wacc_pack.hpp"

namespace tarvo::schema {

SpecialTables build_special_tables(const engine::ModelResult& m, const nlohmann::ordered_json& live,
                                   const SpecialUnits& u) {
  SpecialTables out;
  out.decision = build_decision(m, u.decision_money_scale, u.decision_money_unit, u.decision_price_scale,
                                u.decision_price_prefix, u.decision_money_unit_en);
  out.lcoe = build_lcoe(m, u.lcoe_money_scale, u.lcoe_money_unit, u.lcoe_price_scale);
  // Of the three builders this one alone takes live, and no units.
  out.wacc = build_wacc_pack(m, live);
  return out;
}

}  // namespace tarvo::schema
