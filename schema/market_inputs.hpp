// The market-input step of every run: the country, sector and DSCR estimate of the
// form looked up in the market data in use, written into the run's parameters just
// before the engine is called.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace tarvo::schema {

// Writes the market inputs into `params`. `live` is the MarketData in use; a country
// or sector it lacks leaves the form's own values.
void inject_market(engine::ParamSet& params, const nlohmann::ordered_json& live);
// inject_market, then the run. A caller that also shows the data (compute) passes the
// very map the run was injected from.
engine::ModelResult compute_with_market(engine::ParamSet& params, const nlohmann::ordered_json& live);
// Every key inject_market reads. Runs that reuse one injection for many changes
// (the what-if loops) inject again when a change touches one of these.
extern const std::vector<std::string_view> MARKET_READS;

}  // namespace tarvo::schema
