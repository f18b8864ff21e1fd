// tarvo-cli call NAME [ARGS_JSON]: one call on a fresh Api, its reply on one line.
// Exit 0 when the call replied (ok or not), 1 when it ended without a reply, 2 for usage.
#include <algorithm>
#include <iostream>

#include "shell/api.hpp"
#include "shell/cli/commands.hpp"
#include "shell/cli/json_io.hpp"

namespace {

int run_call(const std::vector<std::string>& args) {
  using tarvo::shell::Api;
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: tarvo-cli call NAME [ARGS_JSON]\n";
    return 2;
  }
  const auto& names = Api::call_names();
  if (std::find(names.begin(), names.end(), args[0]) == names.end()) {
    std::cerr << "tarvo-cli call: unknown call '" << args[0] << "'\n";
    return 2;
  }
  tarvo::cli::Json call_args = tarvo::cli::Json::object();
  if (args.size() == 2) {
    try {
      call_args = tarvo::cli::parse_request(args[1]);
    } catch (const std::exception& e) {
      std::cerr << "tarvo-cli call: " << e.what() << "\n";
      return 2;
    }
    if (!call_args.is_object()) {
      std::cerr << "tarvo-cli call: ARGS_JSON must be a JSON object of named arguments\n";
      return 2;
    }
  }
  Api api;
  try {
    std::cout << api.call_text(args[0], call_args) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tarvo-cli call: " << args[0] << " failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

tarvo::cli::Register reg{"call", "call NAME [ARGS_JSON]      one Api call, its reply as one line of JSON", run_call};

}  // namespace
