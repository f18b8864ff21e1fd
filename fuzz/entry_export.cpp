// Arguments of the export call, as a page or a script might send them (lang, tables,
// langs, checks), written by the headless host's path of the call and read back.
//
// Bytes: the arguments as one JSON object. The kept result is the default form's, so
// the fuzzer spends its time on the export arguments. Every call must answer ok with
// a workbook that reads back (with the Checks sheet exactly when asked for), or fail
// with an error text.
#include <stdexcept>
#include <string>

#include "export/export.hpp"
#include "export/xlsx_reader.hpp"
#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"

namespace tarvo::fuzz {

using shell::Json;

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error("export_args: " + what);
}

}  // namespace

void export_args(std::string_view bytes) {
  isolate_process();
  Json args;
  try {
    args = cli::parse_request(bytes);
  } catch (const std::exception&) {
    return;  // malformed, too large or too deep: no host hands it on
  }
  if (!args.is_object()) return;

  static shell::Api api;
  static const bool computed = [] {
    const Json form = api.call("defaults", Json::object())["values"];
    return api.call("compute", Json{{"raw", form}}).value("ok", false);
  }();
  expect(computed, "the default form does not compute");

  // A run asked for ahead, whatever its flag reads, still answers; a kept run stays.
  if (auto ahead = args.find("ahead"); ahead != args.end()) {
    const Json form = api.call("defaults", Json::object())["values"];
    expect(api.call("compute", Json{{"raw", form}, {"ahead", *ahead}}).value("ok", false), "a run ahead failed");
  }

  const std::filesystem::path path = sandbox_root() / "export_args.xlsx";
  const Json reply = api.export_to_path(path.string(), args);
  expect(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean(), "answered without ok");
  if (!reply["ok"].get<bool>()) {
    expect(reply.contains("error") && reply["error"].is_string(), "failed without an error");
    return;
  }
  const xlsx::ReadBook book = xlsx::read_workbook(reply.value("path", path.string()));
  // A truth value decides; other values follow the page's loose reading of flags.
  const auto checks = args.find("checks");
  const bool has = book.sheet(xlsx::CHECKS_SHEET) != nullptr;
  if (checks == args.end()) expect(!has, "a Checks sheet nobody asked for");
  if (checks != args.end() && checks->is_boolean())
    expect(has == checks->get<bool>(), "the Checks sheet does not follow the checks argument");
}

}  // namespace tarvo::fuzz
