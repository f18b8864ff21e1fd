// Language packs: web/i18n/<code>.json, a flat object from Chinese source text to
// its translation. File names are matched whatever their letter case, so
// "zh-TW" and "zh-tw" find the same pack on any file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/api.hpp"

namespace tarvo::shell {

// The pack file of `code`, or nothing when there is none (or the code names a path).
std::optional<std::filesystem::path> find_pack(std::string_view code);

// The pack of `code` as an object; empty when missing, unreadable or not an object.
// Read anew at every call.
Json i18n_dict(std::string_view code);

}  // namespace tarvo::shell
