/*
 * Picks the user's home and data folders from environment variables, treating an empty variable as
 * unset and falling back to the next source.
 */
#include "base/data_dir.hpp"

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace tarvo::base {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv returns null for an unset name, and a std::string must not be built from null.
  return v ? std::string(v) : std::string{};
}

}  // namespace

fs::path home_dir() {
#if defined(_WIN32)
  if (std::string h = env("USERPROFILE"); !h.empty()) return fs::u8path(h);
  // Joined as text: "C:" and "\Users\me" give "C:\Users\me".
  return fs::u8path(env("HOMEDRIVE") + env("HOMEPATH"));
#else
  if (std::string h = env("HOME"); !h.empty()) return fs::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return fs::path("/");
#endif
}

fs::path data_home() {
#if defined(_WIN32)
  const std::string base = env("APPDATA");
  return base.empty() ? home_dir() : fs::u8path(base);
#elif defined(__APPLE__)
  return home_dir() / "Library" / "Application Support";
#else
  const std::string base = env("XDG_DATA_HOME");
  return base.empty() ? home_dir() / ".local" / "share" : fs::path(base);
#endif
}

}  // namespace tarvo::base
