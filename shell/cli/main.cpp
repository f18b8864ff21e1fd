// tarvo-cli: the headless host. `tarvo-cli COMMAND ...`; see each command's file.
#include <iostream>

#include "base/heap.hpp"
#include "shell/cli/commands.hpp"

namespace tarvo::cli {
// The map is built on first use, so Register objects in other files can insert during static
// initialization, whatever order those files initialize in.
std::map<std::string, CommandInfo, std::less<>>& registry() {
  static std::map<std::string, CommandInfo, std::less<>> commands;
  return commands;
}
}  // namespace tarvo::cli

static int usage() {
  std::cerr << "usage: tarvo-cli COMMAND [ARGS...]\n";
  for (const auto& [name, info] : tarvo::cli::registry()) std::cerr << "  " << info.usage << "\n";
  return 2;
}

int main(int argc, char** argv) {
  tarvo::base::keep_freed_memory();
  if (argc < 2) return usage();
  auto& commands = tarvo::cli::registry();
  auto it = commands.find(std::string_view(argv[1]));
  if (it == commands.end()) {
    std::cerr << "tarvo-cli: unknown command '" << argv[1] << "'\n";
    return usage();
  }
  // argc is at least 2 here, so the range is valid: `tarvo-cli call defaults` passes {"defaults"},
  // a bare command an empty vector.
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return it->second.run(args);
  } catch (const std::exception& e) {
    // Reached by what a command leaves uncaught, such as serve's random_token failing.
    std::cerr << "tarvo-cli: " << e.what() << "\n";
    return 1;
  }
}
