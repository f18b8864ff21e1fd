// Reading the risk calls' arguments. The page sends numbers, but a host or a script
// may send anything: every member is checked for its type and range before a run.
#include <cmath>

#include "engine/hourly.hpp"
#include "risk/energy_cases.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"
#include "shell/risk_internal.hpp"

namespace tarvo::shell {

namespace {

// The rejected value as the user sent it, cut short for a hostile one.
std::string shown(const Json& v) {
  // The replace handler turns invalid UTF-8 into a replacement character; the default strict one
  // would throw while the refusal is still being built.
  std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (s.size() > 40) {
    // The cut steps back over UTF-8 continuation bytes so that no character is split. With a
    // three-byte character at bytes 39 to 41, byte 40 is a continuation byte, the cut moves to its
    // lead byte at 39 and 39 bytes are kept.
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "…";
  }
  return s;
}

// Puts both languages and the received value into one text. `arg` tells the page which argument
// failed; `field` stays empty unless a driver's form field is concerned.
ArgError refuse(std::string zh, std::string en, const Json& got, std::string arg,
                std::optional<std::string> field = std::nullopt) {
  std::string g = shown(got);
  return {"ValueError: " + zh + "（收到 " + g + "） · " + en + " (got " + g + ")", std::move(arg), std::move(field)};
}

// An absent member and an explicit null both give nullptr, so null means "use the default" to the
// callers. The pointer looks into `obj` and lives no longer than it.
const Json* member(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A JSON number with no fraction in [lo, hi].
std::optional<std::int64_t> whole_in(const Json& v, double lo, double hi) {
  // Goes by the value, not the JSON spelling: 5000 and 5000.0 both pass, 5000.5 does not.
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  // Written as a negated test so that NaN, which fails both comparisons, is refused. The range
  // must be settled before the cast below, because converting a double outside the integer's range
  // is undefined.
  if (!(d >= lo && d <= hi) || std::trunc(d) != d) return std::nullopt;
  return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>()) : static_cast<std::int64_t>(d);
}

// Both bounds are allowed values, and NaN is refused by the negated test as in whole_in.
std::optional<double> real_in(const Json& v, double lo, double hi) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!(d >= lo && d <= hi)) return std::nullopt;
  return d;
}

// Percentage changes a driver may span: down to the value's loss (−100 %), up to
// eleven times it; a normal spread up to a standard deviation of the value itself.
constexpr double CHANGE_LO = -100.0, CHANGE_HI = 1000.0, SD_MAX = 100.0;

// The driver's base value: the decoded form value, else the default.
std::optional<double> base_value(const engine::ParamSet& decoded, std::string_view key) {
  // Empty only when neither the form nor the defaults yield a number; read_driver refuses that
  // case, while the default drivers and read_sigmas take it as 0.
  if (auto v = param_number(decoded, key)) return v;
  return param_number(engine::DEFAULTS, key);
}

std::optional<ArgError> read_driver(const Json& d, std::size_t index, const engine::ParamSet& decoded,
                                    risk::Driver& out) {
  const std::string n = std::to_string(index + 1);
  const std::string path = "drivers[" + std::to_string(index) + "]";
  if (!d.is_object())
    return refuse("「风险因素 " + n + "」须为对象", "Risk driver " + n + " must be an object", d, path);
  const Json* key = member(d, "key");
  if (!key || !key->is_string())
    return refuse("「风险因素 " + n + "」缺少表单字段 key", "Risk driver " + n + " needs the form field `key`",
                  key ? *key : Json(nullptr), path + ".key");
  const std::string k = key->get<std::string>();
  if (!schema::KNOWN_KEYS.contains(k) || !schema::is_numeric(schema::param_kind(k)))
    return refuse("「风险因素 " + n + "」须为表单中的数值字段", "Risk driver " + n + " must be a numeric form field",
                  *key, path + ".key");
  const std::string who = "「风险因素 " + n + "（" + field_label(k) + "）」";
  const std::string who_en = "Risk driver " + n + " (" + field_label_en(k) + ")";
  auto base = base_value(decoded, k);
  if (!base || !std::isfinite(*base))
    return refuse(who + "没有数值", who_en + " has no numeric value", *key, path + ".key", k);

  out.key = k;
  out.base = *base;
  out.whole = schema::param_kind(k) == schema::FieldKind::whole;
  const Json* dist = member(d, "dist");
  const std::string ds = dist && dist->is_string() ? dist->get<std::string>() : "";
  auto number = [&](std::string_view name, double lo, double hi, double& into) -> std::optional<ArgError> {
    const Json* v = member(d, name);
    auto r = v ? real_in(*v, lo, hi) : std::nullopt;
    if (!r) {
      const std::string range = schema::group_fixed(lo, 0) + " 至 " + schema::group_fixed(hi, 0);
      const std::string range_en = schema::group_fixed(lo, 0) + " to " + schema::group_fixed(hi, 0);
      return refuse(who + "的 " + std::string(name) + " 须为 " + range + " 之间的百分数",
                    who_en + ": `" + std::string(name) + "` must be a percentage from " + range_en,
                    v ? *v : Json(nullptr), path + "." + std::string(name), k);
    }
    into = *r;
    return std::nullopt;
  };
  if (ds == "normal") {
    out.spread.dist = risk::Dist::normal;
    return number("sd", 0.0, SD_MAX, out.spread.sd);
  }
  if (ds == "uniform" || ds == "triangular") {
    out.spread.dist = ds == "uniform" ? risk::Dist::uniform : risk::Dist::triangular;
    if (auto e = number("lo", CHANGE_LO, CHANGE_HI, out.spread.lo)) return e;
    if (auto e = number("hi", CHANGE_LO, CHANGE_HI, out.spread.hi)) return e;
    if (ds == "triangular") {
      if (auto e = number("mode", CHANGE_LO, CHANGE_HI, out.spread.mode)) return e;
    } else {
      out.spread.mode = out.spread.lo;
    }
    const risk::Spread& s = out.spread;
    if (!(s.lo <= s.mode && s.mode <= s.hi))
      return refuse(who + "须满足 lo ≤ mode ≤ hi", who_en + " needs lo ≤ mode ≤ hi", d, path, k);
    return std::nullopt;
  }
  return refuse(who + "的分布须为 normal、triangular 或 uniform",
                who_en + ": `dist` must be normal, triangular or uniform", dist ? *dist : Json(nullptr),
                path + ".dist", k);
}

}  // namespace

std::string_view om_cost_driver(const engine::ParamSet& decoded) {
  // Choice codes as the engine reads them: a flat share of the investment, or the
  // itemised costs, whose storage-only method has no station costs but the storage's.
  if (base_value(decoded, "om_cost_mode").value_or(0.0) == 1.0) return "om_cost_pct";
  if (base_value(decoded, "cost_method").value_or(1.0) == 3.0) return "storage_opex";
  return "other_cost_rate";
}

namespace {

// The defaults the page also offers: first-year hours with the one-year spread of
// the yield, the station's EPC price and the O&M cost that the project's own basis
// reads, so that every driver moves the result; one whose value is 0 is left out.
std::vector<risk::Driver> default_drivers(const engine::ParamSet& decoded, const Sigmas& s) {
  std::vector<risk::Driver> out;
  auto add = [&](std::string_view key, double sd) {
    risk::Driver d;
    d.key = std::string(key);
    d.base = base_value(decoded, key).value_or(0.0);
    // A percentage change of nothing is nothing: such a driver would move no result.
    if (d.base == 0.0) return;
    d.spread = {risk::Dist::normal, sd, 0, 0, 0};
    out.push_back(std::move(d));
  };
  add("actual_gen_hours", risk::sigma_over(s.iav, s.unc, 1.0) * 100.0);
  add("epc_price_station", 5.0);
  add(om_cost_driver(decoded), 10.0);
  return out;
}

}  // namespace

std::string field_label(std::string_view key) { return schema::param_label(key); }
// The dictionary is asked with the Chinese label, not with the form key.
std::string field_label_en(std::string_view key) { return schema::en(schema::param_label(key)); }

Sigmas read_sigmas(const engine::ParamSet& decoded) {
  Sigmas s{base_value(decoded, risk::SIGMA_IAV_KEY).value_or(0.0), base_value(decoded, risk::SIGMA_UNC_KEY).value_or(0.0)};
  if (const auto measured = engine::profile_iav(decoded)) {
    s.iav = *measured;
    s.source = "profile";
  }
  return s;
}

// Stops at the first refusal, in the order runs, seed, hurdle, threads, drivers. Members left out
// keep what `out` already holds, except the drivers, which are then filled with the defaults.
std::optional<ArgError> read_risk_args(const Json& args, const engine::ParamSet& decoded, const Sigmas& sigmas,
                                       RiskArgs& out) {
  if (const Json* v = member(args, "runs")) {
    auto r = whole_in(*v, RISK_RUNS_MIN, RISK_RUNS_MAX);
    // The limits are spelled out in both texts, so a change to RISK_RUNS_MIN or RISK_RUNS_MAX has
    // to be repeated here. The same holds for the thread and driver limits below.
    if (!r) return refuse("「模拟次数」须为 100 至 100,000 之间的整数", "Runs must be a whole number from 100 to 100,000", *v, "runs");
    out.runs = static_cast<std::size_t>(*r);
  }
  if (const Json* v = member(args, "seed")) {
    // Up to 2^53 − 1: the page reads numbers as doubles and must get its seed back.
    auto r = whole_in(*v, 0, 9007199254740991.0);
    if (!r) return refuse("「随机种子」须为 0 至 9,007,199,254,740,991 之间的整数", "Seed must be a whole number from 0 to 9,007,199,254,740,991", *v, "seed");
    out.seed = static_cast<std::uint64_t>(*r);
  }
  if (const Json* v = member(args, "hurdle")) {
    // The hurdle is a fraction, unlike the drivers' percentages: 0.08 means 8 %, and 8 is refused.
    auto r = real_in(*v, -1.0, 1.0);
    if (!r) return refuse("「股权 IRR 门槛」须为 −1 至 1 之间的小数", "Hurdle must be a fraction from −1 to 1", *v, "hurdle");
    out.hurdle = *r;
  }
  if (const Json* v = member(args, "threads")) {
    auto r = whole_in(*v, 1, RISK_THREADS_MAX);
    if (!r) return refuse("「线程数」须为 1 至 256 之间的整数", "Threads must be a whole number from 1 to 256", *v, "threads");
    out.threads = static_cast<unsigned>(*r);
  }
  const Json* drivers = member(args, "drivers");
  // Only a missing or null list brings in the defaults; an empty list is refused below.
  if (!drivers) {
    out.drivers = default_drivers(decoded, sigmas);
    return std::nullopt;
  }
  if (!drivers->is_array() || drivers->empty() || drivers->size() > RISK_DRIVERS_MAX)
    return refuse("「风险因素」须为 1 至 20 项的列表", "Risk drivers must be a list of 1 to 20 entries", *drivers, "drivers");
  out.drivers.clear();
  for (std::size_t i = 0; i < drivers->size(); ++i) {
    risk::Driver d;
    if (auto e = read_driver((*drivers)[i], i, decoded, d)) return e;
    // One form field may be driven only once. Comparing with each earlier driver is cheap, as 20
    // drivers need at most 190 comparisons.
    for (const auto& earlier : out.drivers)
      if (earlier.key == d.key)
        return refuse("「" + field_label(d.key) + "」在风险因素中出现了两次", field_label_en(d.key) + " appears twice among the risk drivers",
                      (*drivers)[i], "drivers[" + std::to_string(i) + "].key", d.key);
    out.drivers.push_back(std::move(d));
  }
  return std::nullopt;
}

}  // namespace tarvo::shell
