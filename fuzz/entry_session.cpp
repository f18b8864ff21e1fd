// Request lines of a tarvo-cli session, as another program (or a careless user)
// might type them: each line is guarded, parsed, checked for its shape and handed
// to one Api, in order, the way the session command does.
#include <stdexcept>
#include <string>

#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"

namespace tarvo::fuzz {

using shell::Json;

namespace {

void answer(shell::Api& api, std::string_view line) {
  Json req;
  try {
    req = cli::parse_request(line);
  } catch (const std::exception&) {
    return;  // malformed, too large or too deep: the session answers {"failed": true, ...}
  }
  if (!req.is_object() || !req.contains("call") || !req["call"].is_string()) return;
  Json args = req.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return;
  const std::string name = req["call"].get<std::string>();
  // quit ends the process on purpose.
  if (name == "quit") return;
  try {
    (void)cli::one_line(api.call(name, args));
  } catch (const shell::CallFailed&) {
  } catch (const std::invalid_argument&) {  // an unknown call name
  }
}

}  // namespace

void session_line(std::string_view bytes) {
  isolate_process();
  shell::Api api;
  for (std::string_view line : split(bytes, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    answer(api, line);
  }
}

}  // namespace tarvo::fuzz
