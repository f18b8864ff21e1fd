// Folders and crash-safe writes.
#include "shell/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarvo::shell {
namespace fs = std::filesystem;

fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return fs::path("/");
}

fs::path _profile_dir() {
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = fs::path(x);
  else base = home_dir() / ".local" / "share";
  fs::path dir = base / "Tarvo Financial Model" / "profiles";
  fs::create_directories(dir);
  return dir;
}

fs::path _last_path() { return _profile_dir() / "_last_session.json"; }

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  throw std::runtime_error(std::string(std::strerror(errno)) + ": " + what + " " + p.string());
}

}  // namespace

void write_file_atomic(const fs::path& path, std::string_view content) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // A dot name that never ends in ".json", so a half-written file is never listed.
  std::string base = ".";
  base += path.filename().string();
  base += ".tmp-XXXXXX";
  std::string tmpl = (dir / base).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) fail("cannot create a file in", dir);
  fs::path tmp(name.data());
  auto abandon = [&](const char* what) {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    fail(what, path);
  };
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0) abandon("cannot set permissions of");
  if (::fsync(fd) != 0) abandon("cannot flush");
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    fail("cannot close", path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    fail("cannot replace", path);
  }
  // The rename itself is durable only once the folder is.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string trim_text(std::string_view s) {
  static constexpr std::string_view kWide[] = {"\u3000", "\u00a0"};
  auto front = [&](std::string_view t) -> std::size_t {
    if (!t.empty() && std::strchr(" \t\n\r\f\v", t.front()) && t.front() != '\0') return 1;
    for (auto w : kWide)
      if (t.starts_with(w)) return w.size();
    return 0;
  };
  auto back = [&](std::string_view t) -> std::size_t {
    if (!t.empty() && std::strchr(" \t\n\r\f\v", t.back()) && t.back() != '\0') return 1;
    for (auto w : kWide)
      if (t.ends_with(w)) return w.size();
    return 0;
  };
  while (std::size_t n = front(s)) s.remove_prefix(n);
  while (std::size_t n = back(s)) s.remove_suffix(n);
  return std::string(s);
}

std::string profile_id(std::string_view name) {
  std::string t = trim_text(name), out;
  for (char c : t) {
    // NUL would cut the file name short; the rest cannot stand in a file name on some platform.
    if (std::strchr("\\/:*?\"<>|", c) && c != '\0') continue;
    if (c == '\0') continue;
    out += c;
  }
  out = trim_text(out);
  return out.empty() ? std::string("记录") : out;
}

}  // namespace tarvo::shell
