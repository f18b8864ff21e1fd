// Shared test ground: every test runs with its own home, data and asset folders,
// never the user's, and with the exchange-rate service pointed at a closed
// loopback port unless a test serves rates itself.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/api.hpp"
#include "shell/window_host.hpp"

extern char** environ;

namespace tarvo::test {

namespace fs = std::filesystem;
using shell::Json;

inline fs::path make_temp_dir(const std::string& tag) {
  std::string tmpl = (fs::temp_directory_path() / ("tarvo-" + tag + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(buf.data());
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A closed port: nothing listens there, so a fetch fails at once and stays local.
inline constexpr const char* kDeadFxUrl = "https://127.0.0.1:9/v6/latest/USD";

// Points every folder and service the Api can reach at `root`-relative places
// and closed loopback ports.
inline void isolate(const fs::path& home, const fs::path& data, const fs::path& web) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("TARVO_ASSET_DIR", web.c_str(), 1);
  setenv("TARVO_FX_URL", kDeadFxUrl, 1);
  unsetenv("TARVO_CA_FILE");
  // A forced market-data refresh stays on this machine too.
  setenv("TARVO_FRED_URL", "https://127.0.0.1:9/graph/fredgraph.csv?id=DGS10", 1);
  setenv("TARVO_CTRYPREM_URL", "https://127.0.0.1:9/New_Home_Page/datafile/ctryprem.html", 1);
  setenv("TARVO_BETAS_URL", "https://127.0.0.1:9/New_Home_Page/datafile/BetasGlobal.html", 1);
  for (const char* relay : {"TARVO_RELAY_RAW", "TARVO_RELAY_CORS", "TARVO_RELAY_READER"}) setenv(relay, "", 1);
}

// Before the first test and between sandboxes the whole program sees a scratch
// home of its own, so no test ever reads or writes the user's folders.
class ProcessIsolation : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = make_temp_dir("shell-process");
    restore();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void restore() { isolate(root_ / "home", root_ / "data", root_ / "res" / "web"); }

 private:
  static inline fs::path root_;
};
inline ::testing::Environment* const kProcessIsolation = ::testing::AddGlobalTestEnvironment(new ProcessIsolation);

// Fresh HOME, XDG_DATA_HOME and asset folder (named web, with a page and i18n/)
// for each test; afterwards the process-wide scratch folders apply again.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_dir("shell");
    home = root / "home";
    data = root / "data";
    web = root / "res" / "web";
    fs::create_directories(home);
    fs::create_directories(data);
    fs::create_directories(web / "i18n");
    write_text(web / "index.html", "<!doctype html><title>Tarvo</title>");
    write_text(web / "app.css", "body{}");
    write_text(web / "app.js", "// page");
    isolate(home, data, web);
  }
  void TearDown() override {
    ProcessIsolation::restore();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path profiles() const { return data / "Tarvo Financial Model" / "profiles"; }

  fs::path root, home, data, web;
};

// A window host whose dialogs answer what the test scripted.
class ScriptedWindow : public shell::WindowHost {
 public:
  std::optional<std::string> answer;
  std::optional<std::string> fail_with;  // the dialog cannot be shown
  std::string last_folder, last_name;
  std::vector<shell::FileFilter> last_filters;
  int closes_asked = 0;
  std::chrono::milliseconds close_delay{0};

  std::optional<std::string> save_dialog(const std::string& folder, const std::string& suggested,
                                         const std::vector<shell::FileFilter>& filters) override {
    last_folder = folder;
    last_name = suggested;
    last_filters = filters;
    if (fail_with) throw shell::DialogError(*fail_with);
    return answer;
  }
  std::optional<std::string> open_dialog(const std::string& folder,
                                         const std::vector<shell::FileFilter>& filters) override {
    last_folder = folder;
    last_filters = filters;
    if (fail_with) throw shell::DialogError(*fail_with);
    return answer;
  }
  void close_after(std::chrono::milliseconds delay) noexcept override {
    ++closes_asked;
    close_delay = delay;
  }
};

// Every member name of a JSON object, in order.
inline std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

// Every text anywhere inside `j`.
inline void collect_texts(const Json& j, std::vector<std::string>& out) {
  if (j.is_string()) out.push_back(j.get<std::string>());
  else if (j.is_structured())
    for (const auto& v : j) collect_texts(v, out);
}

#ifdef TARVO_CLI
// ---- tarvo-cli as a real process (TARVO_CLI is its path) ------------------------

struct CliRun {
  int status = -1;
  std::string out, err;
};

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// Runs tarvo-cli to the end with `input` on its standard input; `scratch` holds its streams.
inline CliRun run_cli(std::vector<std::string> args, const std::string& input, const fs::path& scratch) {
  args.insert(args.begin(), TARVO_CLI);
  write_text(scratch / "stdin", input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (scratch / "stdin").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  auto argv = argv_of(args);
  CliRun r;
  if (posix_spawn(&pid, TARVO_CLI, &fa, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_text(scratch / "stdout");
  r.err = read_text(scratch / "stderr");
  return r;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
#endif

}  // namespace tarvo::test
