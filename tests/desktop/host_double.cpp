// The window host with a stand-in for the Api: the same page calls, answered from a
// few lines here, so the host's own behaviour is tested apart from the model.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "shell/desktop/desktop_host.hpp"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
// Borrowed from the host that main owns. It is null until open has returned and again once run
// has, so a quit outside that span still replies ok but closes nothing.
tarvo::shell::WindowHost* g_window = nullptr;

Json answer(const std::string& name, const Json& args) {
  if (name == "defaults") return Json{{"ok", true}, {"values", {{"cap_dc_mw", "100"}}}};
  if (name == "autosave" || name == "last_session") {
    fs::path file = fs::path(std::getenv("HOME")) / "double" / "_last_session.json";
    if (name == "last_session") {
      std::ifstream in(file);
      // With exceptions switched off, a missing or malformed file parses to a discarded value.
      // That is no object, so the page gets ok false instead of an exception.
      Json stored = Json::parse(in, nullptr, false);
      if (!stored.is_object()) return Json{{"ok", false}};
      return Json{{"ok", true}, {"values", stored["values"]}, {"savedAt", stored["savedAt"]}};
    }
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the reply and a following last_session can read it.
    std::ofstream(file) << Json{{"savedAt", "now"}, {"values", args.value("values", Json::object())}}.dump();
    return Json{{"ok", true}};
  }
  if (name == "quit") {
    if (g_window) g_window->close_after(std::chrono::milliseconds(350));
    return Json{{"ok", true}};
  }
  if (name == "fail") throw std::runtime_error("RuntimeError: failed on purpose");
  // An unlisted name throws rather than replying, so a page call this double lacks cannot pass for
  // a success.
  throw std::invalid_argument("unknown call: " + name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* assets = std::getenv("TARVO_ASSET_DIR");
  auto host = tarvo::shell::make_desktop_host(argc, argv);
  if (!host || !assets) return 1;
  tarvo::shell::WindowSettings setup;
  setup.title = "Tarvo probe (host double)";
  setup.asset_dir = assets;
  setup.page = setup.asset_dir / "index.html";
  host->open(setup, answer);
  g_window = host.get();
  host->run();
  g_window = nullptr;
  // Exit code 1 means the setup failed, 3 that drain returned false.
  return host->drain(std::chrono::seconds(3)) ? 0 : 3;
}
