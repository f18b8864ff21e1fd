// Parsing JSON that comes from outside the program (files, packs, network replies,
// requests): nesting is capped while parsing, because copying, dumping and walking a
// document recurse and a hostile file nested 100,000 levels deep would overflow the
// stack; members per object and values per document are capped too, and objects are
// built through an index of their keys, so that the work and the memory a document
// costs grow in step with its size.
#pragma once

#include <cstddef>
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
// The form has about 135 fields and a language pack about 1,100 texts; no object of ours
// comes near this many members.
inline constexpr std::size_t MAX_JSON_MEMBERS = 4096;
// Values (numbers, texts, members, elements) in one document: a 64 MiB file of "0,"
// would otherwise become 32 million values of half a gigabyte.
inline constexpr std::size_t MAX_JSON_VALUES = 1u << 20;
inline constexpr std::uintmax_t MAX_JSON_FILE_BYTES = MAX_INPUT_FILE_BYTES;

// Throws std::invalid_argument for bad JSON, nesting deeper than MAX_JSON_DEPTH, an
// object of more than MAX_JSON_MEMBERS members or more than MAX_JSON_VALUES values.
// A key given twice keeps its first place and its last value.
nlohmann::ordered_json parse_json_guarded(std::string_view text);

// Refuses a file too large to be one of ours before reading it.
inline void check_json_file_size(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  if (!ec && size > MAX_JSON_FILE_BYTES)
    throw std::invalid_argument("file too large: " + p.string() + " (" + std::to_string(size) + " bytes)");
}

}  // namespace tarvo::base
