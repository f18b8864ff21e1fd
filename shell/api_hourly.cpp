// The hourly calls: import_profile reads an analyst's CSV of a generation profile, an
// hourly price curve or a time-of-day table.
#include <cmath>

#include "engine/profile.hpp"
#include "shell/api_internal.hpp"

namespace tarvo::shell {

namespace {

Json refused(std::string error, std::string_view field, int line = 0) {
  Json out{{"ok", false}, {"error", std::move(error)}, {"field", field}};
  if (line > 0) out["line"] = line;
  return out;
}

}  // namespace

Json call_import_profile(Api&, const Json& args) {
  const auto kind_it = args.find("kind");
  engine::HourlyKind kind{};
  if (kind_it == args.end() || !kind_it->is_string() || !engine::kind_from_key(kind_it->get_ref<const std::string&>(), kind))
    return refused("ValueError: 「kind」取值无效：" + text_arg(args, "kind") + "（应为 profile、prices 或 tod）", "kind");
  const auto text_it = args.find("text");
  if (text_it == args.end() || !text_it->is_string())
    return refused("ValueError: 「text」应为 CSV 文件的文本", "text");
  try {
    const engine::HourlySeries s = engine::read_hourly_csv(text_it->get_ref<const std::string&>(), kind);
    Json out = reserved_object(5);
    out["ok"] = true;
    out["values"] = s.values;
    out["years"] = s.years();
    out["first_year_hours"] = kind == engine::HourlyKind::profile ? Json(s.year_sum(0)) : Json(nullptr);
    out["peak"] = s.peak();
    return out;
  } catch (const engine::HourlyRefused& e) {
    return refused(failure_text(e), e.key, e.line);
  }
}

}  // namespace tarvo::shell
