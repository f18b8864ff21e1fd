// The language-pack call and the pack reader the unit map shares.
#include <algorithm>
#include <cctype>

#include "base/language_pack.hpp"
#include "base/text.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/i18n.hpp"

namespace tarvo::shell {
namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<fs::path> find_pack(std::string_view code) { return base::find_pack(asset_path({"web", "i18n"}), code); }

// The pack of a code as a map, or nothing when there is none or it is damaged.
static std::optional<Json> read_pack(std::string_view code) { return base::read_pack(asset_path({"web", "i18n"}), code); }

Json i18n_dict(std::string_view code) {
  auto pack = read_pack(code);
  return pack ? std::move(*pack) : Json::object();
}

Json call_i18n(Api&, const Json& args) {
  std::string code = ascii_lower(base::trim(text_arg(args, "lang", "zh")));
  Json empty = Json::object();
  if (code.empty() || code == "zh") return Json{{"ok", true}, {"lang", "zh"}, {"table", empty}};
  auto pack = read_pack(code);
  if (!pack) return Json{{"ok", true}, {"lang", "zh"}, {"table", empty}, {"fallback", true}};
  return Json{{"ok", true}, {"lang", code}, {"table", std::move(*pack)}};
}

}  // namespace tarvo::shell
