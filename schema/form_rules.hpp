// Form guidance the page applies: show/hide rules, per-field hints and the notes
// shown under a choice field for its selected option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::schema {

// Field `key` applies only while the form value of choice field `driver` is one
// of `values` (option labels; codes for the market-data selects).
struct FieldRule {
  std::string key;
  std::string driver;
  std::vector<std::string> values;
};

extern const std::vector<FieldRule> FIELD_RULES;    // 45 rules, in order
extern const std::vector<FieldRule> FIELD_DISABLE;  // empty

struct FieldHint {
  std::string key;
  std::string zh;
  std::string en;
};

extern const std::vector<FieldHint> FIELD_HINTS;  // 29 hints, in order
// The hint of a field; nullptr when it has none.
const FieldHint* field_hint(std::string_view key);

// driver key -> {option -> note}; options keyed by label, wacc_ccy by code.
// 12 drivers in FIELD_NOTES and the same 12 in NOTES_EN. Handed to the page unchanged.
extern const nlohmann::ordered_json FIELD_NOTES;
extern const nlohmann::ordered_json NOTES_EN;

}  // namespace tarvo::schema
