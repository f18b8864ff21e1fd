// The WACC report pack: the step-by-step discount rate in the model currency, the
// same rate in three currencies side by side, and a sensitivity grid over the cost
// of debt and the country risk premium.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "schema/report_table.hpp"

namespace tarvo::schema {

// `live` is the MarketData in use, or null when there is none.
//   build_wacc          the calculation steps (def)
//   build_wacc_compare  the three-currency comparison (matrix)
//   build_wacc_sens     the 5 × 5 sensitivity (matrix)
//   build_wacc_pack     the three above as one report
TextTable build_wacc(const engine::ModelResult& m, const nlohmann::ordered_json& live);
TextTable build_wacc_compare(const engine::ModelResult& m, const nlohmann::ordered_json& live);
TextTable build_wacc_sens(const engine::ModelResult& m, const nlohmann::ordered_json& live);
ComboReport build_wacc_pack(const engine::ModelResult& m, const nlohmann::ordered_json& live);

// The source line closing every section: 取数：Damodaran ctryprem / BetasGlobal · <source>
// [· 数据日期 <asof>][· 抓取 <fetched_at to the minute>].
std::string live_note(const nlohmann::ordered_json& live);

}  // namespace tarvo::schema
