// Parsing JSON that comes from outside the program (files, packs, network replies):
// nesting is capped while parsing, because copying, dumping and walking a document
// recurse and a hostile file nested 100,000 levels deep would overflow the stack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_read.hpp"

namespace tarvo::base {

// Deep enough for any file or reply of ours (they are two or three levels deep).
inline constexpr int MAX_JSON_DEPTH = 64;
inline constexpr std::uintmax_t MAX_JSON_FILE_BYTES = MAX_INPUT_FILE_BYTES;

// Throws std::invalid_argument for bad JSON or nesting deeper than MAX_JSON_DEPTH.
inline nlohmann::ordered_json parse_json_guarded(std::string_view text) {
  using Json = nlohmann::ordered_json;
  auto guard = [](int depth, Json::parse_event_t, Json&) {
    // `depth` counts from 0 at the outermost value, so the limit is MAX_JSON_DEPTH levels.
    if (depth >= MAX_JSON_DEPTH)
      throw std::invalid_argument("JSON nested too deep: more than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guard);
  } catch (const Json::exception& e) {
    throw std::invalid_argument(std::string("malformed JSON: ") + e.what());
  }
}

// Refuses a file too large to be one of ours before reading it.
inline void check_json_file_size(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  if (!ec && size > MAX_JSON_FILE_BYTES)
    throw std::invalid_argument("file too large: " + p.string() + " (" + std::to_string(size) + " bytes)");
}

}  // namespace tarvo::base
