/*
 * Fills a set of callbacks with thin lambdas over the wacc tables, so whoever receives the set can
 * look up countries, currencies and class figures through it.
 */
#include "shell/market_refs.hpp"

#include "wacc/wacc_data.hpp"

namespace tarvo::shell {

schema::WaccLookups wacc_lookups() {
  schema::WaccLookups refs;
  refs.country_label = [](std::string_view c) { return wacc::country_label(c); };
  refs.local_ccy_of = [](std::string_view c) { return wacc::local_ccy_of(c); };
  refs.ccy_names = [](std::string_view code) -> std::optional<std::pair<std::string, std::string>> {
    // An unknown code has no row and yields nothing.
    if (const auto* row = wacc::local_ccy(code)) return std::pair{std::string(row->cn), std::string(row->en)};
    return std::nullopt;
  };
  refs.class_label = [](std::string_view r) { return std::string(wacc::country_class_label(r)); };
  refs.class_adder = [](std::string_view r) { return wacc::country_class_adder(r); };
  return refs;
}

}  // namespace tarvo::shell
