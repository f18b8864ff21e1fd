#include "base/plural.hpp"

#include <unicode/formattedvalue.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unum.h>

#include <memory>

namespace tarvo::base {

namespace {

// Page codes are BCP 47 tags ("zh-TW"); Latin digits keep a count beside the
// workbook's other figures readable whatever the language.
icu::Locale locale_of(std::string_view lang) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(std::string(lang), status);
  if (U_FAILURE(status)) loc = icu::Locale::getRoot();
  status = U_ZERO_ERROR;
  loc.setKeywordValue("numbers", "latn", status);
  return loc;
}

icu::MeasureUnit measure_unit(CountUnit unit) {
  switch (unit) {
    case CountUnit::year: return icu::MeasureUnit::getYear();
    case CountUnit::month: return icu::MeasureUnit::getMonth();
    case CountUnit::day: return icu::MeasureUnit::getDay();
    case CountUnit::hour: return icu::MeasureUnit::getHour();
  }
  return icu::MeasureUnit::getYear();
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// n as ICU writes it with the unit's full name, and where the unit's words are.
struct Written {
  icu::UnicodeString text;
  int32_t unit_start = -1, unit_limit = -1;
};

Written written(std::string_view lang, CountUnit unit, double n) {
  UErrorCode status = U_ZERO_ERROR;
  const auto formatter = icu::number::NumberFormatter::withLocale(locale_of(lang))
                             .unit(measure_unit(unit))
                             .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                             .grouping(UNUM_GROUPING_OFF);
  const icu::number::FormattedNumber formatted = formatter.formatDouble(n, status);
  Written w;
  if (U_FAILURE(status)) return w;
  w.text = formatted.toString(status);
  if (U_FAILURE(status)) {
    w.text.remove();
    return w;
  }
  icu::ConstrainedFieldPosition pos;
  pos.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_MEASURE_UNIT_FIELD);
  // A language may split the words around the number; the unit is all of them.
  while (formatted.nextPosition(pos, status) && U_SUCCESS(status)) {
    if (w.unit_start < 0) w.unit_start = pos.getStart();
    w.unit_limit = pos.getLimit();
  }
  return w;
}

}  // namespace

std::string plural_category(std::string_view lang, double n) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale_of(lang), status));
  if (U_FAILURE(status) || !rules) return "other";
  return utf8(rules->select(n));
}

std::string unit_word(std::string_view lang, CountUnit unit, double n) {
  const Written w = written(lang, unit, n);
  if (w.unit_start < 0) return {};
  icu::UnicodeString word = w.text.tempSubStringBetween(w.unit_start, w.unit_limit);
  return utf8(word.trim());
}

std::string count_text(std::string_view lang, CountUnit unit, double n) {
  std::string s = utf8(written(lang, unit, n).text);
  // ICU joins the number and the word with a no-break space; a cell wraps as text does.
  for (const std::string_view nbsp : {"\u00A0", "\u202F"})
    for (std::size_t at; (at = s.find(nbsp)) != std::string::npos;) s.replace(at, nbsp.size(), " ");
  return s;
}

}  // namespace tarvo::base
