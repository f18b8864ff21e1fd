// Embedded market reference data: the tables the discount rate falls back on
// when nothing fresher is known, and the lookups that turn a rating and a
// minimum DSCR into a credit spread. Every number here is in percent
// (5.24 means 5.24 %); betas are plain numbers; dates are ISO texts.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvo::wacc {

// ---- scalars --------------------------------------------------------------

inline constexpr double MATURE_ERP = 4.23;

struct RiskFreeRates {
  double usd10y;           // US 10-year Treasury, percent
  double rmb10y;           // Chinese 10-year government bond, percent (never fetched)
  std::string_view asof;
};
inline constexpr RiskFreeRates RF_DB{5.24, 1.679, "2026-09-28"};

// ---- tables (in their reference order) -------------------------------------

extern const std::span<const std::string_view> IG_RATINGS;        // 10
extern const std::span<const std::string_view> HY_RATINGS;        // 5
extern const std::span<const std::string_view> COUNTRY_PRIORITY;  // 14, head of the country options

struct NamePair {
  std::string_view key;
  std::string_view value;
};
extern const std::span<const NamePair> COUNTRY_CN;   // 16: English name -> Chinese name
extern const std::span<const NamePair> COUNTRY_CCY;  // 89: English name -> local currency code

struct LocalCurrency {
  std::string_view code;
  std::string_view cn;
  std::string_view en;
  double rf;  // 10-year government bond yield, percent
  std::string_view asof;
  std::string_view src;
};
extern const std::span<const LocalCurrency> LOCAL_CCY_DB;  // 13

struct CountryRow {
  std::string_view name;    // the key that live rows replace, letter for letter
  std::string_view rating;  // Aaa ... C, or "NR"
  double ds;                // default spread
  double crp;               // country risk premium
  double terp;              // MATURE_ERP + crp
  double tax;               // corporate tax rate
};
extern const std::span<const CountryRow> COUNTRY_DB;  // 178, alphabetical

struct SectorBeta {
  std::string_view name;
  double beta_u;
};
extern const std::span<const SectorBeta> SECTOR_BU;  // 96, the two market totals last

inline constexpr std::string_view DEFAULT_COUNTRY = "Kyrgyzstan";
inline constexpr std::string_view DEFAULT_SECTOR = "Green & Renewable Energy";

// ---- row lookups (nullptr when absent) ------------------------------------

const CountryRow* country_row(std::string_view name);
const SectorBeta* sector_row(std::string_view name);
const LocalCurrency* local_ccy(std::string_view code);
std::string_view country_cn(std::string_view name);  // "" when none

// ---- rating class and credit spread ----------------------------------------

// The rating is trimmed; "", "NR" and anything outside the two lists
// (case-sensitive) are frontier.
std::string_view country_class(std::string_view rating);        // "ig", "hy", "frontier"
double country_class_adder(std::string_view rating);            // percentage points: 0.0, 1.0, 2.0
std::string_view country_class_label(std::string_view rating);  // "投资级", "投机级", "前沿"

// Base spread in percentage points from a minimum DSCR; a text that does not
// read as a number counts as 0.
double credit_spread_band(double dscr_min);
double credit_spread_band(std::string_view dscr_min);
double credit_spread(double dscr_min, std::string_view rating);  // band + class add-on

// Values as they come out of a JSON map: an absent (null) rating is "", any
// other non-text its JSON text; a DSCR that is neither a number nor a numeric
// text is 0.
std::string rating_text(const nlohmann::ordered_json& rating);
double dscr_value(const nlohmann::ordered_json& dscr_min);

// ---- currencies and labels --------------------------------------------------

std::string local_ccy_of(std::string_view country);          // "" when none
std::optional<double> local_rf_of(std::string_view country);  // percent
std::string country_label(std::string_view country);          // 吉尔吉斯斯坦 Kyrgyzstan（B3）

// Reads a decimal number the way a typed value is read: surrounding white
// space allowed, plain or exponent notation. "nan" and "inf" are numbers only
// when finite_only is false (a table cell never holds one).
std::optional<double> to_number(std::string_view text, bool finite_only = true);

}  // namespace tarvo::wacc
