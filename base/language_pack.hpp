// Language packs: <folder>/<code>.json, a flat object from Chinese source text to its
// translation. File names are matched whatever their letter case, so "zh-TW" and
// "zh-tw" find the same pack on any file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvo::base {

// The pack file of `code` in `folder`, or nothing when there is none (or the code
// names a path).
std::optional<std::filesystem::path> find_pack(const std::filesystem::path& folder, std::string_view code);

// The pack of `code` as an object, or nothing when there is none, or it is too large,
// nested too deep, not JSON or not an object. Read anew at every call.
std::optional<nlohmann::ordered_json> read_pack(const std::filesystem::path& folder, std::string_view code);

}  // namespace tarvo::base
