// Guarded JSON for requests from outside.
#include "shell/cli/json_io.hpp"

#include "base/json_guard.hpp"

#include <stdexcept>

namespace tarvo::cli {

// Writes replies as single lines and screens incoming text before it is parsed; dumping with
// replacement keeps a stray invalid byte from turning a reply into an exception.
std::string one_line(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Size is checked before parsing, so an oversized text costs no parse.
Json parse_request(std::string_view text) {
  if (text.size() > MAX_REQUEST_BYTES)
    throw std::invalid_argument("request too large: " + std::to_string(text.size()) + " bytes, at most " +
                                std::to_string(MAX_REQUEST_BYTES));
  return base::parse_json_guarded(text);
}

Json failed(std::string_view error) { return Json{{"failed", true}, {"error", std::string(error)}}; }

}  // namespace tarvo::cli
