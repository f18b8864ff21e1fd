/*
 * Turns a language code into a file and that file into a JSON object. read_pack asks find_pack for
 * the path, then reads and parses it under the size and nesting limits. An exception from either
 * step becomes an empty result.
 */
#include "base/language_pack.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/json_guard.hpp"

namespace tarvo::base {
namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<fs::path> find_pack(const fs::path& folder, std::string_view code) {
  // A separator could lead out of the folder, and a NUL would end the path early.
  if (code.empty() || code.find_first_of("/\\") != std::string_view::npos || code.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::string wanted = std::string(code) + ".json";
  std::error_code ec;
  // The exact name wins over names differing in case and spares the folder scan.
  if (fs::is_regular_file(folder / wanted, ec)) return folder / wanted;
  const std::string lower = ascii_lower(wanted);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (ascii_lower(it->path().filename().string()) == lower && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

std::optional<nlohmann::ordered_json> read_pack(const fs::path& folder, std::string_view code) {
  const auto file = find_pack(folder, code);
  if (!file) return std::nullopt;
  try {
    nlohmann::ordered_json pack = parse_json_guarded(read_regular_file(*file));
    if (pack.is_object()) return pack;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace tarvo::base
