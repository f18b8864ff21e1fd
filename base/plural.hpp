// Counts in words, each language's way: the plural category of a number and the
// word of a unit that goes with it ("1 year", "2 years"; "1 год", "2 года", "25 лет"),
// from ICU's data of every locale, so no language pack has to carry plural forms.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::base {

// What is counted.
enum class CountUnit { year, month, day, hour };

// The CLDR plural category of n in language `lang` (a page code such as "ru",
// "zh", "zh-TW"): "zero", "one", "two", "few", "many" or "other". A code ICU does
// not know answers by the root rules ("other").
std::string plural_category(std::string_view lang, double n);

// The unit's full word for n in `lang`, without the number: "years" (en, 25),
// "лет" (ru, 25), "年" (zh). Empty when ICU has no name for it.
std::string unit_word(std::string_view lang, CountUnit unit, double n);

// n with its unit word as the language writes them, digits 0-9 and no grouping:
// "25 years", "25 лет", "25年".
std::string count_text(std::string_view lang, CountUnit unit, double n);

}  // namespace tarvo::base
