// What the call files of the Api share: the state record, argument readers and
// the call functions the dispatch table points at. Not for use outside shell/.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "risk/report.hpp"
#include "schema/market_inputs.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

// Every field is replaced as a whole value under `mu`; readers copy the pointer
// out and work on a value nobody changes, so overlapping calls each see a whole one.
// The schema reply as sent, and what it was built from.
struct SchemaText {
  std::shared_ptr<const Json> live;
  std::string build_stamp;
  std::string text;
};

struct Api::State {
  mutable std::mutex mu;
  WindowHost* window = nullptr;
  Api::EndLoop end_loop;  // for a host without a window
  std::shared_ptr<const LastRun> last;
  std::shared_ptr<const risk::RiskReport> last_risk;  // the last successful risk run, for its sheet
  std::shared_ptr<const Json> live;
  std::optional<std::string> current_path;
  FxCache fx;
  std::shared_ptr<const SchemaText> schema_text;
};

// The one door to the Api's state and internal operations, for the call files.
struct ApiAccess {
  using State = Api::State;
  static State& state(Api& api) { return *api.state_; }

  static std::shared_ptr<const Json> live(Api& api) { return api.live(); }
  static engine::ModelResult compute_with_live(Api& api, engine::ParamSet& params) {
    return api.compute_with_live(params);
  }
  static std::shared_ptr<const Json> fx_table(Api& api, bool force) { return api.fx_table(force); }
  static DisplayCurrency display_currency(Api& api, const engine::ParamSet& params);  // api_fx.cpp

  template <class T>
  static T get(const Api& api, T State::*field) {
    std::lock_guard lock(api.state_->mu);
    return (*api.state_).*field;
  }
  template <class T, class V>
  static void put(Api& api, T State::*field, V&& value) {
    std::lock_guard lock(api.state_->mu);
    (*api.state_).*field = std::forward<V>(value);
  }
};

// ---- argument readers (the page may send anything) -------------------------
// Text of args[key]: a text as it is, null or absent as `dflt`, anything else as its JSON text.
std::string text_arg(const Json& args, std::string_view key, std::string_view dflt = "");
// Truth value of args[key]: false for absent, null, false, 0, "" and empty containers.
bool bool_arg(const Json& args, std::string_view key);
// args[key] when it is an object, else an empty object.
Json map_arg(const Json& args, std::string_view key);
// The form values args[key] as given (decode_form refuses one that is no map); an
// empty object when absent or null.
Json raw_arg(const Json& args, std::string_view key = "raw");

// A failure's kind name and message as the page sees them: "ValueError: 「…」取值无效：x".
std::string failure_text(const std::exception& e);
// The form key a failure refuses (a decoding or a bound refusal), else null.
Json failure_field(const std::exception& e);
// Form values -> engine overrides, refused like a bad text when a value lies outside
// its bounds, so that every running call answers a bad field the same way before
// any run (scenario runs would otherwise prefix it with a scenario's name).
engine::ParamSet decode_form(const Json& raw);
// {ok: false, error: prefix + failure_text, field: failure_field}: the failure reply of
// the calls that run the model, so that the page can mark the field.
Json failure_reply(const std::exception& e, std::string_view prefix = "");

// An empty object with room for `members`. Ordered objects are vectors of pairs with
// const keys: growing one deep-copies every member, so replies say their size first.
inline Json reserved_object(std::size_t members) {
  Json o = Json::object();
  o.get_ref<Json::object_t&>().reserve(members);
  return o;
}

// ---- the page calls ---------------------------------------------------------
using CallFn = Json (*)(Api&, const Json& args);

Json call_schema(Api&, const Json&);
Json call_field_options(Api&, const Json&);
Json call_preset(Api&, const Json&);
Json call_defaults(Api&, const Json&);
Json call_wacc_data(Api&, const Json&);
Json call_compute(Api&, const Json&);
Json call_scenarios(Api&, const Json&);
Json call_sensitivity(Api&, const Json&);
Json call_term_sensitivity(Api&, const Json&);
Json call_yield_cases(Api&, const Json&);
Json call_risk(Api&, const Json&);
Json call_fx_rate(Api&, const Json&);
Json call_i18n(Api&, const Json&);
Json call_export(Api&, const Json&);
Json call_profiles(Api&, const Json&);
Json call_save_profile(Api&, const Json&);
Json call_load_profile(Api&, const Json&);
Json call_delete_profile(Api&, const Json&);
Json call_autosave(Api&, const Json&);
Json call_last_session(Api&, const Json&);
Json call_save_to_file(Api&, const Json&);
Json call_save_current(Api&, const Json&);
Json call_current_file(Api&, const Json&);
Json call_open_file(Api&, const Json&);
Json call_quit(Api&, const Json&);
// The hourly calls (api_hourly.cpp).
Json call_import_profile(Api&, const Json&);
Json call_dispatch(Api&, const Json&);
// The what-if calls (api_solve.cpp, api_whatif.cpp).
Json call_solve(Api&, const Json&);
Json call_data_table(Api&, const Json&);
Json call_scenario_runs(Api&, const Json&);
Json call_compare(Api&, const Json&);

// The compute reply of a run (the call's second half; see Api::compute_reply).
Json compute_payload(Api& api, const FormRun& run);
// The reply's `ccy` member: the currency, the rate and its origin, the amount scale.
Json ccy_json(const DisplayCurrency& ccy);
// The compute call's reply as the one line of JSON a host sends: the bytes of
// serialising call_compute's reply.
std::string call_compute_text(Api& api, const Json& args);

// ---- helpers of several calls ---------------------------------------------------

// Interface-language codes from the form's language texts ("English 英语 (en)").
// Primary: the code in a trailing "(xx)", or a bare 2–5 letter code, else "zh".
std::string primary_lang_code(std::string_view text);
// Secondary: the code in a trailing "(xx)"; "none" for a text containing 无; else "zh".
std::string secondary_lang_code(std::string_view text);
// The export's reading: trimmed; "" gives `dflt`; 无 gives "none"; "(xx)" or a bare code; else `dflt`.
std::string lang_code_or(std::string_view text, std::string_view dflt);

// The text of a parameter: a text as it is, a number in its shortest form, "" when absent.
std::string param_text(const engine::ParamSet& p, std::string_view key);
// A parameter as a number: a double or an integer; nothing when absent or a text.
std::optional<double> param_number(const engine::ParamSet& p, std::string_view key);

// Form values of a parameter set: one text per form field it has a value for, in form order.
Json display_all(const engine::ParamSet& params);
Json field_options(Api& api, std::string_view country);
Json ccy_options(Api& api, std::string_view country);

// The market-input step sits with the form decoding in schema; every running call uses it.
using schema::compute_with_market;
using schema::inject_market;
using schema::MARKET_READS;

}  // namespace tarvo::shell
