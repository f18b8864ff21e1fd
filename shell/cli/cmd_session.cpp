// tarvo-cli session: one Api for many calls. Each input line is a request
// {"call": NAME, "args": {...}}; each gets one reply line, in order. A failed
// call or a malformed line gets {"failed": true, "error": ...} and the session goes on;
// quit ends it once its reply is out.
#include <cstdio>
#include <iostream>

#include "shell/api.hpp"
#include "shell/cli/commands.hpp"
#include "shell/cli/json_io.hpp"

namespace {

using tarvo::cli::Json;

// Reads one line of at most MAX_REQUEST_BYTES; a longer line is drained and reported.
bool read_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  int c;
  bool any = false;
  while ((c = getchar_unlocked()) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < tarvo::cli::MAX_REQUEST_BYTES + 1) line.push_back(static_cast<char>(c));
    else too_long = true;
  }
  return any;
}

// The reply line for one request line.
std::string answer(tarvo::shell::Api& api, const std::string& line) {
  using tarvo::cli::failed, tarvo::cli::one_line;
  Json req;
  try {
    req = tarvo::cli::parse_request(line);
  } catch (const std::exception& e) {
    return one_line(failed(e.what()));
  }
  if (!req.is_object() || !req.contains("call") || !req["call"].is_string())
    return one_line(failed("a request is an object {\"call\": NAME, \"args\": {...}}"));
  Json args = req.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return one_line(failed("\"args\" must be an object of named arguments"));
  try {
    return api.call_text(req["call"].get<std::string>(), args);
  } catch (const std::exception& e) {
    return one_line(failed(e.what()));
  }
}

int run_session(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: tarvo-cli session\n";
    return 2;
  }
  tarvo::shell::Api api;
  // quit ends the session once its reply line is out.
  bool quitting = false;
  api.set_end_loop([&quitting](std::chrono::milliseconds) { quitting = true; });
  std::string line;
  bool too_long = false;
  while (read_line(line, too_long)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply;
    if (too_long || line.size() > tarvo::cli::MAX_REQUEST_BYTES)
      reply = tarvo::cli::one_line(
          tarvo::cli::failed("request too large: more than " + std::to_string(tarvo::cli::MAX_REQUEST_BYTES) + " bytes"));
    else if (line.find_first_not_of(" \t") == std::string::npos)
      continue;
    else
      reply = answer(api, line);
    std::cout << reply << std::endl;  // flushed: the peer waits line by line
    if (quitting) break;
  }
  return 0;
}

tarvo::cli::Register reg{"session", "session                    one request per line on stdin, one reply line each", run_session};

}  // namespace
