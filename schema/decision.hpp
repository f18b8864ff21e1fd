// The investment decision template: the project's key measurements and the total
// investment broken into four sections that add up to it, the last EPC item
// ("其他 Others") back-solved so that they balance exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace tarvo::schema {

// One EPC item: its Chinese label and the ParamSet key of its price per W (DC).
struct DecisionItem {
  std::string_view label;
  std::string_view key;
};
// "pv" (17 items) and "wind" (14 items); the last item of each, "其他", balances.
extern const std::vector<std::pair<std::string_view, std::vector<DecisionItem>>> DECISION_ITEMS;

// The items of one generation type; throws std::invalid_argument for another type.
const std::vector<DecisionItem>& decision_items(std::string_view gen_type);

struct PricedItem {
  std::string code;   // a, b, c ... by position
  std::string label;  // label, a space and its English
  double price;       // 元/W
  double amount;      // 万元: price × dc × 100
  std::string note;
  std::string key;
};
// Every item of p's gen_type priced for a DC capacity of `dc` MW.
std::vector<PricedItem> dec_items(const engine::ParamSet& p, double dc);

// One template cell: {t, span (when not 1), align (when given), strong (when set),
// then `extra`'s members in their order}.
nlohmann::ordered_json cell(std::string_view text, int span = 1, std::string_view align = "",
                            bool strong = false,
                            const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// The payload {type "decision", title, title_en, dc_mw, storage_mwh, total_inv, blocks}.
//   money_scale  applied to every amount written as text (amount values stay in 万元)
//   money_unit   the unit of those texts; absent means 万元 with three-line subheads
//   price_scale  applied to every price shown under a 元/kWh, 元/W or 元/Wh head (the
//                item prices, the tariff, the storage and station costs, the EPC price);
//                the O&M cost per kW stays in CNY; prices are editable only at 1.0
//   price_prefix currency word in the price head ("元/W · 元/Wh")
//   money_unit_en the English name of money_unit on the unit row ("10K USD"); absent: money_unit
nlohmann::ordered_json build_decision(const engine::ModelResult& m, double money_scale = 1.0,
                                      const std::optional<std::string>& money_unit = std::nullopt,
                                      double price_scale = 1.0,
                                      std::string_view price_prefix = "元",
                                      const std::optional<std::string>& money_unit_en = std::nullopt);

}  // namespace tarvo::schema
