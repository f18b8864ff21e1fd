// The language-pack call and the pack reader the unit map shares.
#include <algorithm>
#include <cctype>

#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/i18n.hpp"
#include "shell/json_guard.hpp"

namespace tarvo::shell {
namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<fs::path> find_pack(std::string_view code) {
  if (code.empty() || code.find_first_of("/\\") != std::string_view::npos || code.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path dir = asset_path({"web", "i18n"});
  std::string wanted = std::string(code) + ".json";
  std::error_code ec;
  if (fs::is_regular_file(dir / wanted, ec)) return dir / wanted;
  std::string lower = ascii_lower(wanted);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (ascii_lower(it->path().filename().string()) == lower && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

// The pack of a code as a map, or nothing when there is none or it is damaged.
static std::optional<Json> read_pack(std::string_view code) {
  auto file = find_pack(code);
  if (!file) return std::nullopt;
  try {
    check_json_file_size(*file);
    Json pack = parse_json_guarded(read_file(*file));
    if (pack.is_object()) return pack;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Json _i18n_dict(std::string_view code) {
  auto pack = read_pack(code);
  return pack ? std::move(*pack) : Json::object();
}

Json call_i18n(Api&, const Json& args) {
  std::string code = ascii_lower(trim(text_arg(args, "lang", "zh")));
  Json empty = Json::object();
  if (code.empty() || code == "zh") return Json{{"ok", true}, {"lang", "zh"}, {"table", empty}};
  auto pack = read_pack(code);
  if (!pack) return Json{{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}};
  return Json{{"ok", true}, {"lang", code}, {"table", std::move(*pack)}};
}

}  // namespace tarvo::shell
