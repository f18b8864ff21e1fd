// The four tables after the series ones, built in one place for the page and the
// workbook, which differ only in the money units they show.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "schema/tables.hpp"

namespace tarvo::schema {

// The units of the decision template and the LCOE table (build_decision, build_lcoe);
// the glossary has no figures and the WACC pack stays in CNY.
struct SpecialUnits {
  double decision_money_scale = 1.0;
  std::optional<std::string> decision_money_unit;
  double decision_price_scale = 1.0;
  std::string decision_price_prefix = "元";
  std::optional<std::string> decision_money_unit_en;
  double lcoe_money_scale = 1.0;
  std::string lcoe_money_unit = "万元";
};

using SpecialTables = std::array<nlohmann::ordered_json, 4>;  // by SpecialId

SpecialTables build_special_tables(const engine::ModelResult& m, const nlohmann::ordered_json& live,
                                   const SpecialUnits& units);

inline const nlohmann::ordered_json& special_of(const SpecialTables& tables, SpecialId id) {
  return tables[static_cast<std::size_t>(id)];
}

}  // namespace tarvo::schema
