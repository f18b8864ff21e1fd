// Display currency and unit texts: which units are money, a CNY unit in the
// display currency (Chinese and English), the unit map of a compute result and
// the two passes over a whole reply.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/api.hpp"

namespace tarvo::shell {

using UnitRow = std::pair<std::string_view, std::string_view>;
extern const std::vector<UnitRow> UNIT_EN_FALLBACK;  // 13: the form's English units
extern const std::vector<UnitRow> UNIT_EN_EXACT;     // 24: whole-string English units

std::string_view unit_en_fallback(std::string_view zh);  // "" when absent
std::string_view unit_en_exact(std::string_view zh);     // "" when absent

bool is_money_unit(std::string_view u);
std::string ccy_unit(std::string_view u, std::string_view wan, bool usd, std::string_view prefix);
std::string ccy_unit_en(std::string_view u, std::string_view wan_en, bool usd, std::string_view prefix,
                         std::string_view code);

// Every unit of the form's fields and 13 more, without duplicates, in code-point order.
std::vector<std::string> all_units();

// unit -> {main, sub} for the primary and secondary language. Packs are read
// through i18n_dict.
// `scale_code` is the form's `amount_scale`: the 万元 units name its scale.
Json build_unit_map(const std::vector<std::string>& units, std::string_view lang, std::string_view lang2,
                     std::string_view code, std::string_view cur_cn, std::int64_t scale_code = 1);

// The money pass: CNY unit texts into the display currency, one left-to-right
// scan per text, longest match first. Values under "unit"/"unit_en" keys are left
// alone, and so is any text already in the display currency (so "美元/kWh" never
// turns into "美美元/kWh").
Json localize_money(Json obj, std::string_view code, std::string_view cn_prefix, std::string_view munit,
                     std::string_view munit_en, std::string_view lang = "zh");
std::string localize_money_text(std::string_view text, std::string_view code, std::string_view cn_prefix,
                                 std::string_view munit, std::string_view munit_en, std::string_view lang);

// The English pass: a text that is, trimmed, exactly a unit of UNIT_EN_EXACT
// becomes its English. Same traversal and exemption as the money pass.
Json localize_units_en(Json obj);

// The currency a reply is shown in. A currency without a known rate (neither the
// rate table's nor the user's `fx_rate`) is never converted at a made-up rate: the
// figures stay in CNY and `note` says so in Chinese and English; `note` is empty
// otherwise.
struct DisplayCurrency {
  std::string code;    // the code the figures are in
  double scale = 1.0;  // CNY price × scale = price in `code`
  double amount = 1.0;  // CNY amount in 万 × amount = amount in `code` and the amount scale
  std::int64_t amount_scale = 1;  // the form's `amount_scale`
  std::string cn, en, prefix;     // the amount unit in Chinese ("千美元") and English ("k USD")
  std::string note;
  std::string source;  // "live", "snapshot", "built-in", "user"; "" when none is needed (CNY)
  std::string asof;    // the quote's date, "YYYY-MM-DD"; "" for built-in and user rates
};

// Where a rate table came from, as the reply's `source` names it, and its date.
struct RateOrigin {
  std::string source;  // "live", "snapshot" or "built-in"
  std::string asof;    // "" for a built-in table
};

// `wanted`: a code of CCY_CODES (anything else is CNY); `rates`: code -> units per
// USD, read only when reads_rates(wanted) and no `user_rate` is given; `user_rate`:
// CNY per unit of `wanted` (0 = none); `scale_code`: the form's `amount_scale`.
DisplayCurrency display_currency(std::string_view wanted, const Json& rates, double user_rate = 0.0,
                                 std::int64_t scale_code = 1, const RateOrigin& origin = {});
// Whether showing `wanted` needs the rate table: a listed code other than CNY.
bool reads_rates(std::string_view wanted);

// The rate line the overview and the workbook show: "1 USD = 7.1000 CNY (live, 2027-01-03)",
// "1 USD = 7.0000 CNY (built-in reference value)", "… (your rate)". "" for CNY.
std::string rate_line_en(const DisplayCurrency& c);
std::string rate_line_zh(const DisplayCurrency& c);

}  // namespace tarvo::shell
