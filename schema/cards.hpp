// The 22 key-metric cards and the glossary of report terms.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::schema {

// How a card's figure prints: a percentage with 2 decimals, or a grouped number with
// 4, 2, 1 or no decimals.
enum class CardKind { pct, fixed4, fixed2, fixed1, whole };
std::string_view kind_name(CardKind kind);  // "pct", "raw4", "num2", "num1", "num0": the schema reply's

// category: "收益", "偿债", "规模", "回报".
struct CardDef {
  std::string_view key;
  std::string_view label;
  CardKind kind;
  std::string_view category;
};
// 22, in page order; the lender's three came last and keep the earlier cards in place.
extern const std::vector<CardDef> CARD_DEFS;

// Card key -> unit text; "" for the percentages. One entry per card, card order.
extern const std::vector<std::pair<std::string_view, std::string_view>> CARD_UNITS;
std::string_view card_unit(std::string_view key);  // "" for an unknown key

// The number a card shows for run `m`, in 万元 for money cards: the metric of its key,
// or the run's investment figures, its equity, and the unit cost per W.
double card_value(const engine::ModelResult& m, std::string_view key);

// The card text by kind.
std::string fmt_card(double x, CardKind kind);

struct GlossaryRow {
  std::string_view term;
  std::string_view full_name;
  std::string_view chinese;
  std::string_view note;
};
extern const std::vector<GlossaryRow> GLOSSARY;  // 34
// Its column titles, in GlossaryRow's order.
extern const std::array<std::string_view, 4> GLOSSARY_COLS, GLOSSARY_COLS_EN;

}  // namespace tarvo::schema
