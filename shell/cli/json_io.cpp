// Guarded JSON for requests from outside.
#include "shell/cli/json_io.hpp"

#include <stdexcept>

namespace tarvo::cli {

std::string one_line(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parse_request(std::string_view text) {
  if (text.size() > MAX_REQUEST_BYTES)
    throw std::invalid_argument("request too large: " + std::to_string(text.size()) + " bytes, at most " +
                                std::to_string(MAX_REQUEST_BYTES));
  auto guard = [](int depth, Json::parse_event_t, Json&) {
    if (depth > MAX_JSON_DEPTH)
      throw std::invalid_argument("request nested too deep: more than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guard);
  } catch (const Json::parse_error& e) {
    throw std::invalid_argument(std::string("malformed JSON: ") + e.what());
  }
}

Json failed(std::string_view error) { return Json{{"failed", true}, {"error", std::string(error)}}; }

}  // namespace tarvo::cli
