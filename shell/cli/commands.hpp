// tarvo-cli command registry: each command lives in its own file and registers itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::cli {

// A command receives the arguments after its name and returns the process exit status.
using Command = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
  Command run;
  std::string usage;  // one line, shown by `tarvo-cli` without arguments
};

std::map<std::string, CommandInfo, std::less<>>& registry();

struct Register {
  Register(std::string name, std::string usage, Command run) {
    registry()[std::move(name)] = CommandInfo{std::move(run), std::move(usage)};
  }
};

}  // namespace tarvo::cli
