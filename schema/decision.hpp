// The investment decision template: the project's key measurements and the total
// investment broken into four sections that add up to it, the last EPC item
// ("其他 Others") back-solved so that they balance exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Where a cell's text sits; none leaves it to how its row is drawn.
enum class CellAlign { none, left, center, right };
std::string_view align_name(CellAlign align);  // "", "left", "center", "right"

// What the page lets the user type into a cell: nothing, a text, a price; a price
// the page shows but does not take is `shown` (the reply's "input" is null).
enum class CellInput { none, text, num, shown };
std::string_view input_name(CellInput input);  // "", "text", "num", "" (shown)

// One template cell. The page reads its members in this order, each only when set
// (span other than 1, an align, a true strong, an input with its value, an amount).
struct DecisionCell {
  std::string t{};
  int span = 1;
  CellAlign align = CellAlign::none;
  bool strong = false;
  CellInput input = CellInput::none;
  std::string value{};             // what an input cell holds
  std::optional<double> amount{};  // an amount's 万元, unscaled: the page sums these
  std::string pad{};               // the subtotal under the measurements: its indent
  std::string sub{};               // a subtotal's id, s1 to s4
  std::string bal{};               // a balance's id, b1 to b3
  bool operator==(const DecisionCell&) const = default;
};

// How a template row is drawn; the item rows also carry where they belong.
enum class DecisionRowKind { banner, unit, sect, subhead, val, subtotal, note, item, balance };
// "banner", "unit-row", "sect", "subhead", "val", "subtotal", "note-row", "item", "balance"
std::string_view kind_name(DecisionRowKind kind);

struct DecisionRow {
  DecisionRowKind kind = DecisionRowKind::val;
  // An item row's section (2 to 4), its key (section and code: "4a"), its price unit
  // (W or Wh), the ParamSet key its price edits ("" for none) and its role ("adj"
  // for the balancing item).
  int sec = 0;
  std::string key{}, unit{}, param{}, role{};
  std::vector<DecisionCell> cells{};
  bool operator==(const DecisionRow&) const = default;
};

// The template: four blocks of rows (the measurements, then sections 2 to 4).
struct DecisionTemplate {
  std::string title{};
  std::string title_en{};
  double dc_mw = 0.0;
  double storage_mwh = 0.0;
  double total_inv = 0.0;  // 万元
  std::vector<std::vector<DecisionRow>> blocks{};
};

// The template of run m.
//   money_scale  applied to every amount written as text (amount values stay in 万元)
//   money_unit   the unit of those texts; absent means 万元 with three-line subheads
//   price_scale  applied to every price shown under a 元/kWh, 元/W or 元/Wh head (the
//                item prices, the tariff, the storage and station costs, the EPC price);
//                the O&M cost per kW stays in CNY; prices are editable only at 1.0
//   price_prefix currency word in the price head ("元/W · 元/Wh")
//   money_unit_en the English name of money_unit on the unit row ("10K USD"); absent: money_unit
DecisionTemplate build_decision(const engine::ModelResult& m, double money_scale = 1.0,
                                const std::optional<std::string>& money_unit = std::nullopt,
                                double price_scale = 1.0, std::string_view price_prefix = "元",
                                const std::optional<std::string>& money_unit_en = std::nullopt);

}  // namespace tarvo::schema
