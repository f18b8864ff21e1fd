// tarvo-cli export INPUT OUT.xlsx [--lang MODE] [--tables NAME,NAME...] [--langs A,B] [--checks]:
// computes a project file's values (or the defaults for "-") as the page would
// and writes the workbook (--lang mono --langs ru: one language alone). Prints {"ok": true, "path", "lang"} or {"ok": false, "error"}.
#include <iostream>
#include <sstream>

#include "base/json_guard.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"
#include "shell/cli/commands.hpp"
#include "shell/cli/json_io.hpp"

namespace {

using tarvo::cli::Json;

// Turns a project file, or the default values, into a workbook on disk. run_export sorts its
// arguments into two positionals and a JSON object of export options, obtains the values, then
// drives one Api through compute and export_to_path. Refusals are printed as one JSON line on
// stdout with status 1, while usage mistakes go to stderr with status 2.
constexpr const char* kUsage =
    "usage: tarvo-cli export INPUT OUT.xlsx [--lang MODE] [--tables NAME,NAME...] [--langs A,B] [--checks]\n";

// An empty string gives an empty array. "A,,B" keeps the empty middle item, but a trailing comma
// adds none.
Json split_list(const std::string& s) {
  Json out = Json::array();
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

int refuse(const std::string& error) {
  std::cout << tarvo::cli::one_line(Json{{"ok", false}, {"error", error}}) << std::endl;
  return 1;
}

int run_export(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  Json export_args = Json::object();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--lang" || a == "--tables" || a == "--langs") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--lang") export_args["lang"] = v;
      else export_args[a.substr(2)] = split_list(v);
    } else if (a == "--checks") {
      export_args["checks"] = true;
    } else if (a.starts_with("--")) {
      std::cerr << kUsage;
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    std::cerr << kUsage;
    return 2;
  }

  tarvo::shell::Api api;
  Json values;
  if (positional[0] == "-") {
    values = api.call("defaults", Json::object())["values"];
  } else {
    Json doc;
    try {
      // A regular file of at most 64 MiB, parsed as every project file is.
      doc = tarvo::base::parse_json_guarded(tarvo::shell::read_file(positional[0]));
    } catch (const std::exception& e) {
      return refuse("cannot read project file: " + std::string(e.what()));
    }
    if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object())
      return refuse("not a project file (a JSON object with a \"values\" object): " + positional[0]);
    values = doc["values"];
  }

  try {
    Json computed = api.call("compute", Json{{"raw", values}});
    if (!computed.value("ok", false)) return refuse(computed.value("error", std::string("compute failed")));
    Json reply = api.export_to_path(positional[1], export_args);
    std::cout << tarvo::cli::one_line(reply) << std::endl;
    return reply.value("ok", false) ? 0 : 1;
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
}

tarvo::cli::Register reg{"export", "export INPUT OUT.xlsx [--lang MODE] [--tables A,B] [--langs A,B] [--checks]  write a workbook", run_export};

}  // namespace
