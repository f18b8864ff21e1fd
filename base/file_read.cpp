#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvo::base {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void system_failure(const fs::path& p) {
  throw std::runtime_error(std::string(std::strerror(errno)) + ": " + p.string());
}

[[noreturn]] void too_large(const fs::path& p, std::uintmax_t size) {
  throw std::invalid_argument("file too large: " + p.string() + " (" + std::to_string(size) + " bytes)");
}

class OpenFile {
 public:
  // Non-blocking, so that opening a FIFO nobody writes to returns at once; the
  // flag means nothing for the regular file that is then all we read.
  explicit OpenFile(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) system_failure(p);
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The size of the open file, once it is known to be a regular file within the limit.
std::uintmax_t checked_size(const OpenFile& f, const fs::path& p, std::uintmax_t max_bytes) {
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) system_failure(p);
  if (!S_ISREG(st.st_mode)) throw std::invalid_argument("not a regular file: " + p.string());
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_bytes) too_large(p, size);
  return size;
}

}  // namespace

void check_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  OpenFile f(path);
  checked_size(f, path, max_bytes);
}

std::string read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  OpenFile f(path);
  const std::uintmax_t size = checked_size(f, path, max_bytes);
  std::string out;
  // One byte more than the limit allows is enough to tell a file that grew too large.
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > max_bytes) too_large(path, out.size());
      out.resize(std::min<std::uintmax_t>(out.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(f.fd(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      system_failure(path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) too_large(path, got);
  out.resize(got);
  return out;
}

}  // namespace tarvo::base
