// Arguments of the what-if calls (goal seek, data tables, the user's sensitivities,
// scenarios and project comparisons), as a page or a script might send them.
//
// Bytes: the call's name on the first line, then its arguments as one JSON object.
// Arguments without `raw` (and compare items without one) get the default form, so
// the fuzzer spends its time on the what-if arguments rather than on form values,
// which the coerce_params target covers. Every call must answer with a reply map or
// fail as a call; and none may change the kept result.
#include <stdexcept>
#include <string>

#include "fuzz/entries.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"

namespace tarvo::fuzz {

using shell::Json;

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error("whatif_args: " + what);
}

}  // namespace

void whatif_args(std::string_view bytes) {
  isolate_process();
  const std::size_t nl = bytes.find('\n');
  const std::string name(bytes.substr(0, nl));
  if (name != "solve" && name != "data_table" && name != "sensitivity" && name != "scenario_runs" && name != "compare")
    return;
  Json args;
  try {
    args = cli::parse_request(nl == std::string_view::npos ? std::string_view("{}") : bytes.substr(nl + 1));
  } catch (const std::exception&) {
    return;  // malformed, too large or too deep: no host hands it on
  }
  if (!args.is_object()) return;

  static shell::Api api;
  static const Json form = api.call("defaults", Json::object())["values"];
  if (!args.contains("raw")) args["raw"] = form;
  if (auto items = args.find("items"); items != args.end() && items->is_array())
    for (auto& item : *items)
      if (item.is_object() && !item.contains("raw")) item["raw"] = form;

  try {
    const Json reply = api.call(name, args);
    expect(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean(), name + " answered without ok");
    if (!reply["ok"].get<bool>()) expect(reply.contains("error") && reply["error"].is_string(), name + " failed without an error");
  } catch (const shell::CallFailed&) {
  }
  expect(api.last() == nullptr, name + " changed the kept result");
}

}  // namespace tarvo::fuzz
