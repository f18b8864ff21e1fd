// Form values as the page might send them, half-typed, pasted or hostile.
//
// Bytes: one record per line. A record's first byte picks the key from the form's
// keys (and a few names that are not fields); a record that begins with "@" names
// its key itself up to the first "=". The rest is the value text; a value that
// begins with \x01 is read as a JSON value (a number, a truth value, a list...)
// the way a host would have received it.
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/bounds.hpp"
#include "engine/engine.hpp"
#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "engine/profile.hpp"
#include "schema/bounds.hpp"
#include "schema/hourly_inputs.hpp"
#include "schema/params.hpp"
#include "shell/cli/json_io.hpp"

namespace tarvo::fuzz {

namespace {

using Json = nlohmann::ordered_json;

const std::vector<std::string>& key_table() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& g : schema::GROUPS)
      for (const auto& f : g.fields) k.push_back(f.key);
    for (const char* other : {"tariff", "", "oper_period ", "total_investment", "n"}) k.push_back(other);
    return k;
  }();
  return keys;
}

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error("coerce_params: " + what);
}

// A form field, or one of the hourly inputs the form values may carry beside them.
bool form_key(std::string_view k) { return schema::KNOWN_KEYS.contains(k) || schema::find_hourly_field(k) != nullptr; }

}  // namespace

void coerce_params(std::string_view bytes) {
  isolate_process();
  Json form = Json::object();
  std::vector<std::pair<std::string, std::string>> texts;
  bool only_texts = true;
  for (std::string_view rec : split(bytes, '\n')) {
    if (rec.empty()) continue;
    std::string key;
    std::string_view value;
    if (rec[0] == '@') {
      std::size_t eq = rec.find('=');
      key = std::string(rec.substr(1, eq == std::string_view::npos ? std::string_view::npos : eq - 1));
      value = eq == std::string_view::npos ? std::string_view{} : rec.substr(eq + 1);
    } else {
      key = key_table()[static_cast<unsigned char>(rec[0]) % key_table().size()];
      value = rec.substr(1);
    }
    if (!value.empty() && value[0] == '\x01') {
      try {
        form[key] = cli::parse_request(value.substr(1));
        only_texts = false;
        continue;
      } catch (const std::exception&) {  // not JSON: the text itself is the value
      }
    }
    form[key] = std::string(value);
  }
  for (const auto& [k, v] : form.items()) {
    if (v.is_string()) texts.emplace_back(k, v.get<std::string>());
  }

  // A key no field has is refused by that key, as every call refuses it.
  bool unknown = false;
  for (const auto& [k, v] : form.items())
    unknown = unknown || (!schema::KNOWN_KEYS.contains(k) && !schema::find_hourly_field(k));
  try {
    schema::check_known_keys(form);
    expect(!unknown, "a key that is no form field was not refused");
  } catch (const schema::UnknownField& e) {
    expect(unknown && !schema::KNOWN_KEYS.contains(e.field), "a known key refused as unknown: " + e.field);
  }

  engine::ParamSet decoded;
  try {
    decoded = schema::coerce_params(form);
  } catch (const engine::HourlyRefused& e) {
    // A refused hourly series: the refusal names it, whichever overload reads it.
    expect(schema::find_hourly_field(e.key) != nullptr, "a series refusal that names no series: " + e.key);
    return;
  } catch (const schema::CoerceError& e) {
    expect(form_key(e.field), "a refusal that names no form field: " + e.field);
    // A refused form value: the page shows the message. Both readers must agree.
    if (only_texts) {
      try {
        schema::coerce_params(texts);
      } catch (const schema::CoerceError&) {
        return;
      } catch (const engine::HourlyRefused&) {
        return;
      }
      expect(false, "the text overload accepted what the JSON overload refused");
    }
    return;
  }
  if (only_texts) {
    engine::ParamSet again = schema::coerce_params(texts);
    expect(again.size() == decoded.size(), "the two overloads disagree on the number of keys");
    auto a = again.begin();
    for (const auto& [k, v] : decoded) {
      expect(a->first == k && a->second == v, "the two overloads disagree on " + k);
      ++a;
    }
  }
  for (const auto& [k, v] : decoded) {
    expect(form_key(k), "a key that is no form field came through: " + k);
    if (const schema::HourlyField* f = schema::find_hourly_field(k)) {
      if (f->kind == schema::HourlyFieldKind::series)
        expect(std::holds_alternative<std::string>(v), k + " is not a series text");
      else
        expect(std::holds_alternative<double>(v) && std::isfinite(std::get<double>(v)), k + " is not a finite number");
      continue;
    }
    const schema::FieldKind kind = schema::param_kind(k);
    if (kind == schema::FieldKind::pct || kind == schema::FieldKind::number) {
      expect(std::holds_alternative<double>(v) && std::isfinite(std::get<double>(v)), k + " is not a finite number");
    } else if (kind == schema::FieldKind::whole) {
      expect(std::holds_alternative<std::int64_t>(v), k + " is not an integer");
    }
    (void)schema::display_value(k, v);
  }

  // Whatever the form accepts, the engine either runs or refuses by name; a value
  // the bounds refuse is refused by the same row before the run and by the run.
  const engine::InputBound* refused = nullptr;
  try {
    engine::check_bounds(decoded);
  } catch (const engine::InvalidInput& e) {
    expect(e.bound && e.key == e.bound->key && schema::KNOWN_KEYS.contains(e.key), "a bound refusal without its field");
    expect(!schema::bound_message(*e.bound, e.value).empty(), "a bound refusal without words");
    refused = e.bound;
  }
  // A limit by another field, checked against the defaults for what the form leaves out:
  // the run on the same form refuses it by the same row.
  const engine::InputBound* paired = nullptr;
  if (!refused) {
    try {
      engine::check_limits_on_defaults(decoded);
    } catch (const engine::InvalidInput& e) {
      expect(e.bound && schema::KNOWN_KEYS.contains(e.key), "a limit by another field without its field");
      expect(!schema::bound_message(*e.bound, e.value).empty(), "a limit by another field without words");
      paired = e.bound;
    }
  }
  try {
    (void)engine::compute(decoded);
    expect(!refused, "the run took what its bounds refused: " + std::string(refused ? refused->key : ""));
    expect(!paired, "the run took what a limit by another field refused: " + std::string(paired ? paired->key : ""));
  } catch (const engine::InvalidInput& e) {
    expect(!refused || e.bound == refused, "the run refused another field than its bounds");
    expect(!paired || e.bound == paired, "the run refused another field than the limit by another field");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace tarvo::fuzz
