// The scale money amounts are shown in. The engine keeps amounts in 万 (10 thousand)
// of the model currency; the page and every workbook show them in one chosen scale,
// so that a figure read on the page is the figure read in the workbook.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::schema {

struct AmountScale {
  std::int64_t code;      // the form's code of `amount_scale`
  std::string_view label;  // the form's choice
  double per_wan;          // an amount in 万 × per_wan = the amount in this scale
  std::string_view word;   // the Chinese word before the currency word: 万元, 千美元
};

inline constexpr std::array<AmountScale, 3> AMOUNT_SCALES{{
    {1, "万 · 10 thousand", 1.0, "万"},
    {2, "千 · thousand", 10.0, "千"},
    {3, "百万 · million", 0.01, "百万"},
}};

// The scale of a code; any other code is the engine's own, 万.
inline const AmountScale& amount_scale_of(std::int64_t code) {
  for (const auto& s : AMOUNT_SCALES)
    if (s.code == code) return s;
  return AMOUNT_SCALES[0];
}

// The unit of an amount in words. `prefix` is the currency's word ("元", "美元").
inline std::string amount_unit_cn(const AmountScale& s, std::string_view prefix) {
  return std::string(s.word) + std::string(prefix);
}
// "10K USD", "k USD", "USD m". `k10` spells the 万 unit (the workbook writes "10k").
inline std::string amount_unit_en(const AmountScale& s, std::string_view code, std::string_view k10 = "10K") {
  if (s.code == 2) return "k " + std::string(code);
  if (s.code == 3) return std::string(code) + " m";
  return std::string(k10) + " " + std::string(code);
}

}  // namespace tarvo::schema
