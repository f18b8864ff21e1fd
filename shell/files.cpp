// Folders and crash-safe writes.
#include "shell/files.hpp"

#include "base/data_dir.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarvo::shell {
namespace fs = std::filesystem;

fs::path profile_dir() {
  fs::path dir = base::data_home() / "Tarvo Financial Model" / "profiles";
  fs::create_directories(dir);
  return dir;
}

fs::path last_path() { return profile_dir() / "_last_session.json"; }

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

std::string profile_id(std::string_view name) {
  std::string t(base::trim(name)), out;
  for (char c : t) {
    // NUL would cut the file name short; the rest cannot stand in a file name on some platform.
    if (std::strchr("\\/:*?\"<>|", c) && c != '\0') continue;
    if (c == '\0') continue;
    out += c;
  }
  out = std::string(base::trim(out));
  return out.empty() ? std::string("记录") : out;
}

}  // namespace tarvo::shell
