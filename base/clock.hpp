// The local wall-clock time as text: the stamps written into snapshots, saved
// projects and profiles.
#pragma once

#include <string>

namespace tarvo::base {

inline constexpr const char* ISO_SECONDS = "%Y-%m-%dT%H:%M:%S";
inline constexpr const char* PLAIN_SECONDS = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* DATE_ONLY = "%Y-%m-%d";

// Now, in the local time zone, as strftime writes `format` (at most 31 bytes of text).
std::string local_time(const char* format);

}  // namespace tarvo::base
