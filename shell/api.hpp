// The page-facing API object. Every call takes a JSON object of named arguments
// and returns a reply map; `call` is the one door every host uses.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::shell {

using Json = nlohmann::ordered_json;
class WindowHost;

// A call that ended without a reply map (a failure its Part does not list). Hosts
// report it to the page as a failed call with what() as the error text.
struct CallFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Api {
 public:
  Api();
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Dispatches one page call. Returns the reply map (NaN/inf already turned into
  // null). Throws CallFailed when the call ends without a reply, and
  // std::invalid_argument for an unknown call name.
  Json call(std::string_view name, const Json& args);

  // Names of every page call, in the order of the call table.
  static const std::vector<std::string>& call_names();

  // The window host, set by the desktop program right after the window exists;
  // null for tarvo-cli and in self-check mode.
  void set_window(WindowHost* host);

 private:
  struct State;
  State* state_;  // defined in api.cpp
};

}  // namespace tarvo::shell
