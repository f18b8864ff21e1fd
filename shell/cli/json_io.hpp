// JSON in and out of the headless host: one-line replies and guarded parsing of
// requests from outside (size and nesting are capped before anything reaches the Api).
#pragma once

#include <string>
#include <string_view>

#include "base/json_guard.hpp"
#include "shell/api.hpp"

namespace tarvo::cli {

using shell::Json;

inline constexpr std::size_t MAX_REQUEST_BYTES = 8u << 20;
using base::MAX_JSON_DEPTH;

// One line of JSON, UTF-8 unescaped (invalid bytes replaced), no trailing newline.
std::string one_line(const Json& j);

// Parses `text`; throws std::invalid_argument with a readable reason for bad JSON,
// a text over MAX_REQUEST_BYTES or nesting deeper than MAX_JSON_DEPTH.
Json parse_request(std::string_view text);

// {"failed": true, "error": text}: a call that ended without a reply, or a refused request.
Json failed(std::string_view error);

}  // namespace tarvo::cli
