// The market data of a run: the snapshot of the last accepted refresh laid
// over the embedded tables, or a fresh refresh when the page asks for one.
#include "wacc/wacc_internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "base/clock.hpp"
#include "base/data_dir.hpp"
#include "base/failure.hpp"
#include "base/json_guard.hpp"
#include "base/number_text.hpp"

namespace tarvo::wacc {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Turns one parsed row from percent into the fractions that MarketData carries, so a tax of 25
// becomes 0.25. A missing or non-numeric ds or crp becomes 0.0, while terp and tax become null, so
// a reader can tell an absent rate from a zero one. Each lookup is guarded by contains because
// operator[] on a const json must not be given an absent key.
json country_record(const json& pct) {
  auto frac = [](const json& v) { return v.is_number() ? json(v.get<double>() / 100.0) : json(nullptr); };
  const json none;
  const json& ds = pct.contains("ds") ? pct["ds"] : none;
  const json& crp = pct.contains("crp") ? pct["crp"] : none;
  json rec = json::object();
  rec["rating"] = pct.contains("rating") && pct["rating"].is_string() ? pct["rating"] : json("");
  rec["ds"] = ds.is_number() ? ds.get<double>() / 100.0 : 0.0;
  rec["crp"] = crp.is_number() ? crp.get<double>() / 100.0 : 0.0;
  rec["terp"] = frac(pct.contains("terp") ? pct["terp"] : none);
  rec["tax"] = frac(pct.contains("tax") ? pct["tax"] : none);
  return rec;
}

// Builds records of the same shape and unit as country_record, which lets assemble swap one for
// the other. China's 0.91 crp is stored as 0.0091.
json embedded_countries() {
  json out = json::object();
  for (const CountryRow& r : COUNTRY_DB) {
    json rec = json::object();
    rec["rating"] = r.rating;
    rec["ds"] = r.ds / 100.0;
    rec["crp"] = r.crp / 100.0;
    rec["terp"] = r.terp / 100.0;
    rec["tax"] = r.tax / 100.0;
    out[std::string(r.name)] = std::move(rec);
  }
  return out;
}

json embedded_sectors() {
  json out = json::object();
  for (const SectorBeta& s : SECTOR_BU) out[std::string(s.name)] = s.beta_u;
  return out;
}

// Recurses through objects and arrays itself because the library's compact dump puts no blank
// after a comma or colon: {"a":[1,2]} comes out as {"a": [1, 2]}. Keys and scalars still go
// through dump for escaping, and the replace handler substitutes invalid UTF-8 instead of
// throwing.
void dump_into(std::string& out, const json& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [k, item] : v.items()) {
      if (!first) out += ", ";
      first = false;
      out += json(k).dump(-1, ' ', false, json::error_handler_t::replace);
      out += ": ";
      dump_into(out, item);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      dump_into(out, v[i]);
    }
    out += ']';
  } else {
    out += v.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace

fs::path detail::resolve_app_dir() { return base::data_home() / fs::u8path(std::string(APP_FOLDER_NAME)); }

const fs::path& APP_DIR() {
  static const fs::path dir = detail::resolve_app_dir();
  return dir;
}

fs::path CACHE() { return APP_DIR() / fs::u8path(std::string(CACHE_FILE_NAME)); }

std::string detail::dump_line(const json& value) {
  std::string out;
  dump_into(out, value);
  return out;
}

std::optional<json> read_cache(const fs::path& file) {
  try {
    json j = base::parse_json_guarded(base::read_regular_file(file));
    // A snapshot without both row maps is incomplete; non-map rows could not
    // be laid over the embedded tables either.
    if (!j.is_object() || !j.contains("countries") || !j.contains("sectors")) return std::nullopt;
    if (!j["countries"].is_object() || !j["sectors"].is_object()) return std::nullopt;
    return j;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<json> read_cache() { return read_cache(CACHE()); }

void write_cache(const json& snapshot, const fs::path& file) {
  try {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const std::string line = detail::dump_line(snapshot);
    // Written beside the target and renamed over it, so that a crash or a
    // full disk leaves the previous snapshot whole.
    fs::path tmp = file;
    tmp += ".tmp";
#if !defined(_WIN32)
    // The process id keeps two running instances from writing into the same temporary file.
    tmp += "." + std::to_string(getpid());
#endif
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) return;
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // The call stands before "&& ok" so that it runs even after a short write; fclose below
    // follows the same pattern, so the handle is released on each path.
    ok = std::fflush(f) == 0 && ok;
#if !defined(_WIN32)
    ok = ok && fsync(fileno(f)) == 0;
#endif
    ok = std::fclose(f) == 0 && ok;
    // The rename comes only after the data was flushed and the file closed without error. If
    // either the write or the rename failed, the temporary file is removed and the old snapshot
    // stays.
    if (ok) fs::rename(tmp, file, ec);
    if (!ok || ec) fs::remove(tmp, ec);
  } catch (...) {
    // A snapshot that cannot be written is simply not there next time.
  }
}

void write_cache(const json& snapshot) { write_cache(snapshot, CACHE()); }

// Built once on first use and returned by value, so a caller may change its copy. It has no
// fetched_at, which assemble then reports as an empty string.
json detail::embedded_snapshot() {
  static const json snap = [] {
    json s = json::object();
    s["asof"] = RF_DB.asof;
    s["rf_usd"] = RF_DB.usd10y / 100.0;
    s["rf_cny"] = RF_DB.rmb10y / 100.0;
    s["countries"] = embedded_countries();
    s["sectors"] = embedded_sectors();
    return s;
  }();
  return snap;
}

// Starts from the embedded rows and lays the snapshot's rows over them by name. A matching name
// has its whole record replaced, including any null terp or tax; a new name is appended, and a
// name absent from the snapshot keeps its embedded row.
MarketData detail::assemble(const json& snap, std::string_view source, bool live) {
  const json embedded = detail::embedded_snapshot();
  json countries = embedded["countries"];
  json sectors = embedded["sectors"];
  if (snap.contains("countries") && snap["countries"].is_object())
    for (const auto& [k, v] : snap["countries"].items()) countries[k] = v;
  if (snap.contains("sectors") && snap["sectors"].is_object())
    for (const auto& [k, v] : snap["sectors"].items()) sectors[k] = v;
  // The fallback applies only when the key is absent; a null stored in the snapshot is passed on
  // as null.
  auto member = [&](const char* key, json fallback) { return snap.contains(key) ? snap[key] : fallback; };

  MarketData md = json::object();
  md["ok"] = true;
  md["live"] = live;
  md["source"] = source;
  md["rf_usd"] = member("rf_usd", RF_DB.usd10y / 100.0);
  md["rf_cny"] = member("rf_cny", RF_DB.rmb10y / 100.0);
  md["erp"] = MATURE_ERP / 100.0;
  md["countries"] = std::move(countries);
  md["sectors"] = std::move(sectors);
  md["fetched_at"] = member("fetched_at", "");
  md["asof"] = member("asof", "");
  md["sources"] = {{"rf", "FRED DGS10"}, {"country", "Damodaran ctryprem"}, {"beta", "Damodaran BetasGlobal"}};
  md["error"] = nullptr;
  return md;
}

// Nothing is written until all three results pass the checks, so a partial refresh leaves the
// previous snapshot untouched.
std::optional<MarketData> fetch_live() {
  const Settings s = settings();
  // All three are fetched whatever the earlier ones gave.
  const std::optional<std::string> fred = detail::fetch(s.url_fred);
  const auto rf = parse_fred(fred ? *fred : std::string{});
  const std::optional<std::string> ctry = detail::fetch(s.url_ctry);
  const json countries = parse_ctryprem(ctry ? *ctry : std::string{});
  const std::optional<std::string> beta = detail::fetch(s.url_beta);
  const json sectors = parse_betas(beta ? *beta : std::string{});
  if (!rf || countries.size() < 50 || sectors.size() < 30) return std::nullopt;

  json snap = json::object();
  snap["fetched_at"] = base::local_time(base::ISO_SECONDS);
  snap["asof"] = rf->second.empty() ? base::local_time(base::DATE_ONLY) : rf->second;
  snap["rf_usd"] = base::round_to(rf->first, 6);
  // The FRED series supplies only the dollar yield, so the yuan rate is taken from the embedded
  // table even in a live result.
  snap["rf_cny"] = RF_DB.rmb10y / 100.0;
  json rows = json::object();
  for (const auto& [name, rec] : countries.items()) rows[name] = country_record(rec);
  snap["countries"] = std::move(rows);
  snap["sectors"] = sectors;
  write_cache(snap);
  return detail::assemble(snap, "live", true);
}

// Falls back in order: fresh data if forced, then the snapshot file, then the embedded tables. An
// exception during the refresh does not reach the caller; its text goes into "error" beside the
// older data. A refresh that returns nothing simply moves on to the snapshot.
MarketData live_data(bool force) {
  std::optional<std::string> error;
  if (force) {
    try {
      if (auto fresh = fetch_live()) return *std::move(fresh);
    } catch (const std::exception& e) {
      error = "联网失败：" + base::failure_text(e, base::FailureReader::refresh);
    } catch (...) {
      error = "联网失败：RuntimeError: unknown error";
    }
  }
  const std::optional<json> snap = read_cache();
  MarketData md = snap ? detail::assemble(*snap, "cache", false) : detail::assemble(detail::embedded_snapshot(), "fallback", false);
  if (error) md["error"] = *error;
  return md;
}

}  // namespace tarvo::wacc
