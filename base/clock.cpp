/*
 * Formats the current local time through a 32-byte buffer; a text that does not fit comes back
 * empty, not cut.
 */
#include "base/clock.hpp"

#include <ctime>

namespace tarvo::base {

std::string local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  const std::size_t len = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, len);
}

}  // namespace tarvo::base
