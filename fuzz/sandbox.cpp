// A private ground for the whole process: no entry may touch the user's files or
// reach past this machine, whatever the input asks for.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"

namespace tarvo::fuzz {
namespace fs = std::filesystem;

namespace {

fs::path g_root;

void remove_root() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

fs::path make_root() {
  std::string tmpl = (fs::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  return fs::path(buf.data());
}

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

void isolate_process() {
  static const bool done = [] {
    g_root = make_root();
    std::atexit(remove_root);
    const fs::path web = g_root / "res" / "web";
    put(web / "index.html", "<!doctype html><title>Tarvo</title>");
    put(web / "app_name.txt", "Tarvo Financial Model");
    fs::create_directories(web / "i18n");
    fs::create_directories(g_root / "home" / "Desktop");
    fs::create_directories(g_root / "data");
    setenv("HOME", (g_root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    setenv("APPDATA", (g_root / "data").c_str(), 1);
    setenv("TARVO_ASSET_DIR", web.c_str(), 1);
    // Port 9 on loopback: nothing listens, every fetch fails at once and stays local.
    setenv("TARVO_FX_URL", "https://127.0.0.1:9/v6/latest/USD", 1);
    setenv("TARVO_FRED_URL", "https://127.0.0.1:9/graph/fredgraph.csv?id=DGS10", 1);
    setenv("TARVO_CTRYPREM_URL", "https://127.0.0.1:9/New_Home_Page/datafile/ctryprem.html", 1);
    setenv("TARVO_BETAS_URL", "https://127.0.0.1:9/New_Home_Page/datafile/BetasGlobal.html", 1);
    for (const char* relay : {"TARVO_RELAY_RAW", "TARVO_RELAY_CORS", "TARVO_RELAY_READER"}) setenv(relay, "", 1);
    unsetenv("TARVO_CA_FILE");
    return true;
  }();
  (void)done;
}

void put_file(const fs::path& path, std::string_view bytes) { put(path, bytes); }

// The folder isolate_process made (for the entries that write files into it).
const fs::path& sandbox_root() {
  isolate_process();
  return g_root;
}

}  // namespace tarvo::fuzz
