// The four tables after the series ones, built in one place for the page and the
// workbook, which differ only in the money units they show.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "schema/decision.hpp"
#include "schema/report_table.hpp"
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
  double lcoe_price_scale = 1.0;
};

// The glossary has no run-dependent part: its rows are GLOSSARY itself.
struct SpecialTables {
  DecisionTemplate decision;
  TextTable lcoe;
  ComboReport wacc;
};

SpecialTables build_special_tables(const engine::ModelResult& m, const nlohmann::ordered_json& live,
                                   const SpecialUnits& units);

}  // namespace tarvo::schema
