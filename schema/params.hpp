// The input form as data: parameter groups, choice lists, currencies, interface
// languages, and the two-way translation between form texts and engine values.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "engine/engine.hpp"

namespace tarvo::schema {

// How a form field reads its text: one of its choices, a text, a percentage, a
// number or a whole number.
enum class FieldKind { choice, text, pct, number, whole };
std::string_view kind_name(FieldKind kind);  // "choice", "text", "pct", "float", "int"
// A field that holds a figure: what a solver, a what-if or a risk driver may move.
inline bool is_numeric(FieldKind kind) {
  return kind == FieldKind::pct || kind == FieldKind::number || kind == FieldKind::whole;
}

// One form field; `unit` is a display text ("" when the field has none).
struct Field {
  std::string key;
  std::string label;
  FieldKind kind;
  std::string unit;
};

struct Group {
  std::string title;
  std::vector<Field> fields;
};

// 11 groups, 145 fields, in form order; every key occurs once.
extern const std::vector<Group> GROUPS;
// The 145 field keys.
extern const std::set<std::string, std::less<>> KNOWN_KEYS;
// wacc_country, wacc_sector, wacc_ccy, rd_method: the page sends their codes, not labels.
extern const std::vector<std::string> WACC_SELECT_KEYS;
// The inputs a run takes from market data instead of the form, written into its
// parameters just before the engine runs. They are described like fields so that
// whatever lists a run's parameters can name them as words; they are not form fields
// (KNOWN_KEYS leaves them out, so a form cannot set them).
extern const std::vector<Field> MARKET_INPUTS;

struct ChoiceOption {
  std::string label;
  engine::Value code;  // integer codes stay integers
};

// The options of one choice field, in list order.
struct ChoiceList {
  std::vector<ChoiceOption> options;

  std::vector<std::string> labels() const;
  // The code of an option label (exact match); nullptr when no option has it.
  const engine::Value* code(std::string_view label) const;
};

// Field key -> options, keeping the table's order (22 entries).
class ChoiceTable {
 public:
  using Entry = std::pair<std::string, ChoiceList>;

  explicit ChoiceTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  const ChoiceList* find(std::string_view key) const;  // nullptr when absent
  const ChoiceList& at(std::string_view key) const;    // throws std::out_of_range
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

extern const ChoiceTable CHOICES;

struct UiLang {
  std::string label;
  std::string code;
};

// The 17 interface languages; UI_LANG2 is "无（单语言）"/"none" followed by them.
extern const std::vector<UiLang> UI_LANGS;
extern const std::vector<UiLang> UI_LANG2;

// One display currency. label = Chinese name + " " + code; unit_cn = "万" + prefix;
// unit_en = "10K " + code; prefix = the currency word put before "/W", "/kWh".
struct Currency {
  std::string label;
  std::string code;
  std::string unit_cn;
  std::string unit_en;
  std::string prefix;
};

struct CurrencyUnits {
  std::string cn;
  std::string en;
  std::string prefix;
};

extern const std::vector<Currency> CCY_LIST;  // 74 rows, CNY first
// Code -> English name of the currency ("USD" -> "US Dollar"), one row per CCY_LIST row.
extern const std::vector<std::pair<std::string_view, std::string_view>> CCY_NAMES_EN;
extern const std::vector<std::string> CCY_CODES;
extern const std::map<std::string, CurrencyUnits, std::less<>> CCY_MAP;

// A form text without its surrounding white space, as every field reads it.
inline std::string_view strip_space(std::string_view s) { return base::trim(s); }

// Kind of the first field with this key; a number for a key no field has.
FieldKind param_kind(std::string_view key);
// Label of that field; the key itself for a key no field has.
std::string param_label(std::string_view key);

// Whether a figure may be left empty: only where the field's hint says what empty
// means (a storage price left empty follows the tariff); its default shows empty.
bool may_be_empty(std::string_view key);

// Engine value -> the text the form shows.
std::string display_value(std::string_view key, const engine::Value& val);

// Failures of decoding form values. `kind()` is the name the page sees before
// ": " and the message.
// `field` is the key of the refused form field, so that the page can mark it.
struct CoerceError : std::invalid_argument {
  CoerceError(const std::string& what, std::string field) : std::invalid_argument(what), field(std::move(field)) {}
  virtual const char* kind() const noexcept = 0;
  std::string field;
};

// A text that is not an option of the field: "「label」取值无效：text".
struct ValueError : CoerceError {
  using CoerceError::CoerceError;
  const char* kind() const noexcept override { return "ValueError"; }
};

// A numeric field whose text is not a number (or overflows a double):
// "「label」不是有效数字：text".
struct NumberError : CoerceError {
  using CoerceError::CoerceError;
  const char* kind() const noexcept override { return "NumberError"; }
};

// A key no form field has: "未知参数：key · Unknown field: key".
struct UnknownField : CoerceError {
  using CoerceError::CoerceError;
  const char* kind() const noexcept override { return "ValueError"; }
};

// Throws UnknownField for the first key of `raw` (an object) that no form field has:
// a misspelt key would otherwise leave its field at the default unseen.
void check_known_keys(const nlohmann::ordered_json& raw);

// Engine values given directly (a script's overrides): throws UnknownField for a key
// the engine does not know, ValueError for a choice code outside its field's list and
// for a whole-number field holding a fraction.
void check_engine_values(const engine::ParamSet& values);

// Form values (key -> display text) -> engine overrides, in arrival order.
// Unknown keys are skipped (check_known_keys refuses them), and so are empty numeric
// texts of fields that may be empty; an empty required figure throws ValueError, as
// does the first bad value. Non-text JSON values are taken in their JSON text form
// (null as empty text);
// a `raw` that is null gives an empty result, any other non-object throws
// std::invalid_argument.
engine::ParamSet coerce_params(const nlohmann::ordered_json& raw);
engine::ParamSet coerce_params(const std::vector<std::pair<std::string, std::string>>& raw);

}  // namespace tarvo::schema
