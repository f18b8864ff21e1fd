// Asset folder lookup and the application's name.
#include "shell/assets.hpp"

#include "base/file_read.hpp"
#include "base/text.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "shell/files.hpp"

namespace tarvo::shell {
namespace fs = std::filesystem;

namespace {

// Finds the folder with the program's web files and derives the displayed name and build stamp
// from files inside it. asset_dir tries its sources in order, and resource_dir and asset_path
// build on its answer, so a change of that order moves every path. The folder is looked up anew at
// each call, while APP_NAME keeps the name it computed first.
fs::path exe_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable link the working directory stands in for the program's folder.
  if (ec || exe.empty()) return fs::current_path(ec);
  return exe.parent_path();
}

// Written at most once, by the host, before any thread calls the Api.
fs::path& host_asset_dir() {
  static fs::path dir;
  return dir;
}

}  // namespace

std::string read_file(const fs::path& path) { return base::read_regular_file(path); }

fs::path asset_dir() {
  if (const char* env = std::getenv("TARVO_ASSET_DIR"); env && *env) return fs::path(env);
  if (!host_asset_dir().empty()) return host_asset_dir();
  fs::path dir = exe_dir();
  std::error_code ec;
  if (fs::is_directory(dir / "web", ec)) return dir / "web";
  // A program in /usr/bin gives /usr/share/tarvo/web here.
  fs::path installed = dir.parent_path() / "share" / "tarvo" / "web";
  if (fs::is_directory(installed, ec)) return installed;
  // Neither folder exists: the build-tree path is returned anyway, and reading from it reports the
  // failure.
  return dir / "web";
}

void set_host_asset_dir(fs::path dir) { host_asset_dir() = std::move(dir); }

fs::path resource_dir() { return asset_dir().parent_path(); }

fs::path asset_path(std::initializer_list<std::string_view> parts) {
  auto it = parts.begin();
  fs::path p;
  if (it != parts.end() && *it == "web") {
    p = asset_dir();
    ++it;
  } else {
    p = resource_dir();
  }
  for (; it != parts.end(); ++it) p /= fs::path(std::string(*it));
  return p;
}

std::string app_name(std::string_view base_text) {
  // Chinese names are often typed with the ideographic space, so it counts as blank too.
  std::string stem(base::trim(base_text));
  if (stem.empty()) stem = "Tarvo Financial Model（general）";
  const std::string tag = std::string("v").append(APP_VERSION);
  // A text that already carries the version is kept, so the tag is not added twice.
  if (stem.find(tag) != std::string::npos) return stem;
  static constexpr std::string_view kFullWidthParen = "（";  // U+FF08; an ASCII "(" does not count
  if (auto pos = stem.find(kFullWidthParen); pos != std::string::npos) {
    std::string name(base::trim(std::string_view(stem).substr(0, pos)));  // its front is already trimmed
    // The tag goes before the bracket: "Model（general）" becomes "Model v3.7.7（general）".
    name.append(" ").append(tag).append(std::string_view(stem).substr(pos));
    return name;
  }
  return stem + " " + tag;
}

const std::string& APP_NAME() {
  static const std::string name = [] {
    std::string base;
    try {
      // An unreadable file leaves `base` empty, and app_name then falls back to its default.
      base = read_file(asset_path({"web", "app_name.txt"}));
    } catch (const std::exception&) {
    }
    return app_name(base);
  }();
  return name;
}

std::string build_stamp() {
  try {
    return std::string(base::trim(read_file(asset_path({"web", "build_stamp.txt"}))));
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace tarvo::shell
