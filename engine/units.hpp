// The units the engine's figures come in and the factors between them. Money is in
// 万元, energy in 万kWh, capacity in MW; the form gives prices per 元/kW, 元/kWh, 元/Wh
// or 元/W, so each formula that meets one of those names its factor here.
#pragma once

namespace tarvo::engine {

inline constexpr double YUAN_PER_WAN = 10000;     // 元 per 万元
inline constexpr double KWH_PER_WAN_KWH = 10000;  // kWh per 万kWh
inline constexpr double KW_PER_MW = 1000;
inline constexpr double W_PER_KW = 1000;
inline constexpr double WH_PER_KWH = 1000;

// 元 per kW times MW, or 元 per kWh times MWh, is 万元 after dividing by this (10).
inline constexpr double PER_KW_ON_MW = YUAN_PER_WAN / KW_PER_MW;
// 元 per W times MW is 万元 after multiplying by this (100).
inline constexpr double PER_W_ON_MW = KW_PER_MW * W_PER_KW / YUAN_PER_WAN;

}  // namespace tarvo::engine
