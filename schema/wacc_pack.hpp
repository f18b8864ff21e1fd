// The WACC report pack: the step-by-step discount rate in the model currency, the
// same rate in three currencies side by side, and a sensitivity grid over the cost
// of debt and the country risk premium.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace tarvo::schema {

// The reference-table lookups the pack cites. The report builders sit below the
// market-data module, so whoever builds a pack hands these in, normally straight
// from tarvo::wacc (country_label, local_ccy_of, local_ccy, country_class_label,
// country_class_adder).
struct WaccLookups {
  // Display label of an English country name, e.g. 吉尔吉斯斯坦 Kyrgyzstan（B3）.
  std::function<std::string(std::string_view country)> country_label;
  // ISO code of the country's local currency, "" when it has none.
  std::function<std::string(std::string_view country)> local_ccy_of;
  // (Chinese name, English name) of a currency with a row in the local yield table.
  std::function<std::optional<std::pair<std::string, std::string>>(std::string_view code)> ccy_names;
  // Rating class label ("投资级", "投机级", "前沿") and its credit-spread add-on in points.
  std::function<std::string(std::string_view rating)> class_label;
  std::function<double(std::string_view rating)> class_adder;
};

// `live` is the MarketData in use, or null when there is none.
//   build_wacc          the calculation steps ("def")
//   build_wacc_compare  the three-currency comparison ("matrix")
//   build_wacc_sens     the 5 × 5 sensitivity ("matrix")
//   build_wacc_pack     {type "combo", title, title_en, sections: the three above}
nlohmann::ordered_json build_wacc(const engine::ModelResult& m, const nlohmann::ordered_json& live,
                                  const WaccLookups& refs);
nlohmann::ordered_json build_wacc_compare(const engine::ModelResult& m,
                                          const nlohmann::ordered_json& live,
                                          const WaccLookups& refs);
nlohmann::ordered_json build_wacc_sens(const engine::ModelResult& m,
                                       const nlohmann::ordered_json& live, const WaccLookups& refs);
nlohmann::ordered_json build_wacc_pack(const engine::ModelResult& m,
                                       const nlohmann::ordered_json& live, const WaccLookups& refs);

// The source line closing every section: 取数：Damodaran ctryprem / BetasGlobal · <source>
// [· 数据日期 <asof>][· 抓取 <fetched_at to the minute>].
std::string _live_note(const nlohmann::ordered_json& live);

}  // namespace tarvo::schema
