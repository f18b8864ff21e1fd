// The Api object: its state, the call table and the one door `call`.
#include "shell/api.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "base/failure.hpp"
#include "engine/bounds.hpp"
#include "engine/profile.hpp"
#include "schema/bounds.hpp"
#include "schema/lender.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/json_text.hpp"
#include "shell/window_host.hpp"

namespace tarvo::shell {

namespace {

struct CallEntry {
  std::string_view name;
  CallFn fn;
};

// In the order of the page's call table; the what-if calls before quit, which stays last.
constexpr CallEntry CALLS[] = {
    {"schema", call_schema},
    {"field_options", call_field_options},
    {"preset", call_preset},
    {"defaults", call_defaults},
    {"wacc_data", call_wacc_data},
    {"compute", call_compute},
    {"scenarios", call_scenarios},
    {"sensitivity", call_sensitivity},
    {"term_sensitivity", call_term_sensitivity},
    {"fx_rate", call_fx_rate},
    {"i18n", call_i18n},
    {"export", call_export},
    {"profiles", call_profiles},
    {"save_profile", call_save_profile},
    {"load_profile", call_load_profile},
    {"delete_profile", call_delete_profile},
    {"autosave", call_autosave},
    {"last_session", call_last_session},
    {"save_to_file", call_save_to_file},
    {"save_current", call_save_current},
    {"current_file", call_current_file},
    {"open_file", call_open_file},
    {"solve", call_solve},
    {"data_table", call_data_table},
    {"scenario_runs", call_scenario_runs},
    {"compare", call_compare},
    {"yield_cases", call_yield_cases},
    {"risk", call_risk},
    {"import_profile", call_import_profile},
    {"dispatch", call_dispatch},
    {"quit", call_quit},
};

// JSON has no NaN or infinity: they cross as null.
void null_non_finite(Json& j) {
  if (j.is_number_float()) {
    if (!std::isfinite(j.get<double>())) j = nullptr;
  } else if (j.is_structured()) {
    for (auto& v : j) null_non_finite(v);
  }
}

// A reply (or its text) as every host receives it: failures as CallFailed with the
// page's text. Non-finite numbers become null in the reply's value by null_non_finite;
// the text writes them as null itself.
template <class Answer>
auto answered(Answer&& answer) {
  try {
    return answer();
  } catch (const CallFailed&) {
    throw;
  } catch (const std::exception& e) {
    throw CallFailed(failure_text(e));
  }
}

const Json& no_args() {
  static const Json none = Json::object();
  return none;
}

}  // namespace

Api::Api() : state_(std::make_unique<State>()) {}
Api::~Api() = default;

const std::vector<std::string>& Api::call_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& c : CALLS) out.emplace_back(c.name);
    return out;
  }();
  return names;
}

Json Api::call(std::string_view name, const Json& args) { return reply(name, args, true); }

Json Api::reply(std::string_view name, const Json& args, bool null_pass) {
  CallFn fn = nullptr;
  for (const auto& c : CALLS)
    if (c.name == name) fn = c.fn;
  if (!fn) throw std::invalid_argument("unknown call: " + std::string(name));
  const Json& a = args.is_object() ? args : no_args();
  if (!args.is_object() && !args.is_null()) throw CallFailed("arguments must be a JSON object");
  Json r = answered([&] { return fn(*this, a); });
  if (null_pass) null_non_finite(r);
  return r;
}

std::string Api::call_text(std::string_view name, const Json& args) {
  auto line = [this](std::string_view name, const Json& args) { return json_line(reply(name, args, false)); };
  // The compute reply is most of what the page waits for: its text is written from
  // the run's reports without building the whole reply as a value first.
  if (name == "compute" && (args.is_object() || args.is_null()))
    return answered([&] { return call_compute_text(*this, args.is_object() ? args : no_args()); });
  // The page asks for the schema on every load and the text is some hundred
  // kilobytes that only the market data and the build change.
  if (name != "schema" || !(args.is_object() || args.is_null())) return line(name, args);
  const std::shared_ptr<const Json> market = live();
  std::string stamp = build_stamp();
  const auto kept = ApiAccess::get(*this, &State::schema_text);
  if (kept && kept->live == market && kept->build_stamp == stamp) return kept->text;
  auto fresh = std::make_shared<SchemaText>(SchemaText{market, std::move(stamp), line(name, args)});
  std::string text = fresh->text;
  ApiAccess::put(*this, &State::schema_text, std::shared_ptr<const SchemaText>(std::move(fresh)));
  return text;
}

Json Api::compute_reply(const FormRun& run) {
  Json r = answered([&] { return compute_payload(*this, run); });
  null_non_finite(r);
  return r;
}

void Api::set_window(WindowHost* host) { ApiAccess::put(*this, &State::window, host); }
void Api::set_end_loop(EndLoop end) { ApiAccess::put(*this, &State::end_loop, std::move(end)); }

std::shared_ptr<const LastRun> Api::last() const { return ApiAccess::get(*this, &State::last); }
std::optional<std::string> Api::current_path() const { return ApiAccess::get(*this, &State::current_path); }
FxCache Api::fx_cache() const { return ApiAccess::get(*this, &State::fx); }

// ---- shared helpers ---------------------------------------------------------

std::string text_arg(const Json& args, std::string_view key, std::string_view dflt) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::string(dflt);
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool bool_arg(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  return !it->empty();
}

Json map_arg(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return Json::object();
  return *it;
}

std::string failure_text(const std::exception& e) {
  // Every decoding failure reaches the page as a ValueError, a text that is no
  // number as much as an unknown option: the message names the field either way.
  if (dynamic_cast<const schema::CoerceError*>(&e)) return std::string("ValueError: ") + e.what();
  // A series is refused for what its file or list holds, not for a number the form holds.
  if (dynamic_cast<const engine::HourlyRefused*>(&e)) return std::string("ValueError: ") + e.what();
  if (const auto* refused = dynamic_cast<const engine::LoanRefused*>(&e))
    return "InvalidInput: " + schema::loan_message(*refused);
  if (const auto* bad = dynamic_cast<const engine::InvalidInput*>(&e)) {
    // The engine words its refusals by key; the person reads the field's label.
    if (bad->bound) return "InvalidInput: " + schema::bound_message(*bad->bound, bad->value);
    if (!bad->key.empty() && schema::KNOWN_KEYS.contains(bad->key))
      return "InvalidInput: 「" + schema::param_label(bad->key) + "」必须是数字";
    return std::string("InvalidInput: ") + e.what();
  }
  return base::failure_text(e, base::FailureReader::call);
}

Json raw_arg(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Json::object();
  return *it;
}

engine::ParamSet decode_form(const Json& raw) {
  // Anything but a map (a list, a number) would otherwise run the defaults unasked.
  if (!raw.is_object() && !raw.is_null())
    throw schema::ValueError("表单取值必须是字段到取值的表 · The form values must be a map of fields to values", "raw");
  schema::check_known_keys(raw);
  engine::ParamSet decoded = schema::coerce_params(raw);
  engine::check_bounds(decoded);
  engine::check_limits_on_defaults(decoded);
  return decoded;
}

Json failure_field(const std::exception& e) {
  if (const auto* bad = dynamic_cast<const schema::CoerceError*>(&e); bad && !bad->field.empty()) return bad->field;
  if (const auto* bad = dynamic_cast<const engine::InvalidInput*>(&e); bad && !bad->key.empty()) return bad->key;
  return nullptr;
}

Json failure_reply(const std::exception& e, std::string_view prefix) {
  return Json{{"ok", false}, {"error", std::string(prefix) + failure_text(e)}, {"field", failure_field(e)}};
}

// ---- quit -------------------------------------------------------------------

Json call_quit(Api& api, const Json&) {
  // The reply must reach the page before the window goes: closing it from inside the
  // call would wait on the host thread that is waiting for this call. So the window
  // (or a headless host's loop) ends on its own loop a moment later, and `main`
  // returns from there.
  constexpr std::chrono::milliseconds QUIT_DELAY{350};
  if (WindowHost* window = ApiAccess::get(api, &ApiAccess::State::window))
    window->close_after(QUIT_DELAY);
  else if (const Api::EndLoop end = ApiAccess::get(api, &ApiAccess::State::end_loop))
    end(QUIT_DELAY);
  return Json{{"ok", true}};
}

}  // namespace tarvo::shell
