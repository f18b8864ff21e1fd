// Arguments of the risk and yield_cases calls, as a script or a damaged page might
// send them: one JSON object (guarded parse, as a host receives it), handed to both
// calls on one Api, and to a portfolio's project risk run (its `shared` drivers and
// `project` place as sent).
#include <stdexcept>
#include <string>

#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"
#include "shell/portfolio.hpp"

namespace tarvo::fuzz {

using shell::Json;

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error("risk_args: " + what);
}

// Every reply is a map with a truth value `ok`; a refusal says why and names what.
void check_reply(const Json& r, std::string_view call) {
  const std::string c(call);
  expect(r.is_object() && r.contains("ok") && r["ok"].is_boolean(), c + " reply without ok");
  if (r["ok"].get<bool>()) return;
  expect(r.contains("error") && r["error"].is_string() && !r["error"].get<std::string>().empty(), c + " refusal without a text");
  expect(r.contains("field") && (r["field"].is_null() || r["field"].is_string()), c + " refusal without field");
}

}  // namespace

void risk_args(std::string_view bytes) {
  isolate_process();
  Json args;
  try {
    args = cli::parse_request(bytes);
  } catch (const std::exception&) {
    return;  // a host refuses what it cannot parse before any call
  }
  if (!args.is_object()) return;
  // A valid run count is kept small so that each input takes milliseconds; the
  // counts out of range and of the wrong type still reach the call as sent.
  if (auto it = args.find("runs"); it != args.end() && it->is_number() && it->get<double>() >= 100 &&
                                   it->get<double>() <= 100000 && it->get<double>() == static_cast<double>(it->get<long long>()))
    *it = 100;
  static shell::Api api;
  for (std::string_view call : {"yield_cases", "risk"}) {
    try {
      check_reply(api.call(call, args), call);
    } catch (const shell::CallFailed& e) {
      // A failure while building the reply is a fault: these calls have none of their own.
      expect(false, std::string(call) + " failed: " + e.what());
    }
  }
  const shell::portfolio::ProjectRisk pr = shell::portfolio::project_risk(api, args);
  check_reply(pr.reply, "portfolio risk");
  expect(pr.project_npv.size() == pr.runs && pr.min_dscr.size() == pr.runs && pr.lockup.size() == pr.runs,
         "portfolio risk: a figure per draw missing");
  expect(pr.cfads.size() == pr.runs * pr.years.size(), "portfolio risk: CFADS not draws × years");
  for (std::size_t i = 1; i < pr.years.size(); ++i) expect(pr.years[i] == pr.years[i - 1] + 1, "portfolio risk: years not consecutive");
}

}  // namespace tarvo::fuzz
