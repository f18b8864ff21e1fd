// The tables and steps behind the export's translation function, for the export's
// own files and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/languages.hpp"

namespace tarvo::xlsx::detail {

// EN_PHRASES longest Chinese phrase first (code points); ties keep table order.
const std::vector<std::pair<std::u32string, std::u32string>>& EN_SORTED();
// Parameter unit -> English unit of the English workbook, 26 rows.
extern const std::vector<std::pair<std::string_view, std::string_view>> UNIT_EN;
const std::string* unit_en(std::string_view unit);  // nullptr when absent
// Extra English renderings, 217 entries in table order (en_extra looks them up).
extern const std::vector<std::pair<std::string_view, std::string_view>> EN_EXTRA;
// English the design gives no table for, consulted after EN_EXTRA (whole texts)
// and after EN_PHRASES (phrases in longer texts).
extern const std::vector<std::pair<std::string_view, std::string_view>> EN_ADDED;
// HTML character references, in replacement order.
extern const std::vector<std::pair<std::string_view, std::string_view>> ENTITY;

std::string en_clean(std::string_view s);
// The English lines ("en") or the Chinese lines (any other value) of a text,
// joined by "\n"; nothing when there are none.
std::optional<std::string> pick_bilingual(std::string_view s, std::string_view lang);
std::string piecewise_en(std::string_view s);
// cn + "\n" + en(cn) when the dictionary has a different English text; else cn.
std::string bi_cell(std::string_view cn);

}  // namespace tarvo::xlsx::detail
