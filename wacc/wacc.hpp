// Market data of every model run: the live refresh from FRED and Damodaran's
// pages (direct, then three relays), the snapshot file of the last good
// refresh, and the embedded tables when neither is available.
//
// Starting the program and computing never touch the network: only
// live_data(true) and fetch_live() do.
#pragma once

#include "wacc/wacc_data.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::wacc {

// Members in this order: ok, live, source ("live" | "cache" | "fallback"),
// rf_usd, rf_cny, erp, countries, sectors, fetched_at, asof, sources, error.
// Rates are fractions. A country record is {rating, ds, crp, terp, tax}
// (terp and tax may be null).
using MarketData = nlohmann::ordered_json;

inline constexpr std::string_view APP_FOLDER_NAME = "Ostrel 财务分析模型";
inline constexpr std::string_view CACHE_FILE_NAME = "wacc_live.json";

// ---- settings ---------------------------------------------------------------

// Source addresses and relay bases. Each has a public default and can be
// replaced through the environment: TARVO_FRED_URL, TARVO_CTRYPREM_URL,
// TARVO_BETAS_URL, TARVO_RELAY_RAW, TARVO_RELAY_CORS, TARVO_RELAY_READER
// (an empty relay value switches that relay off) and TARVO_CA_FILE (an extra
// CA certificate file to trust instead of the system store; empty = system).
struct Settings {
  std::string url_fred;
  std::string url_ctry;
  std::string url_beta;
  std::string relay_raw;     // <base>/raw?url=<encoded target>
  std::string relay_cors;    // <base>/?<encoded target>
  std::string relay_reader;  // <base>/<target>
  std::string ca_file;
};
Settings settings();  // read from the environment on every call

inline constexpr std::chrono::seconds FETCH_TIMEOUT{12};
inline constexpr std::size_t FETCH_MAX_BODY = 16u << 20;  // a body beyond this is a failed attempt

// ---- data folder and snapshot -------------------------------------------------

// Resolved from the environment (XDG_DATA_HOME or ~/.local/share on Linux,
// APPDATA on Windows, ~/Library/Application Support on macOS) on first use and
// kept for the life of the process.
const std::filesystem::path& APP_DIR();
std::filesystem::path CACHE();  // APP_DIR() / "wacc_live.json"

// The snapshot object, or nothing when the file is missing, unreadable, not
// JSON, not an object, or lacks `countries` or `sectors`.
std::optional<nlohmann::ordered_json> read_cache();
std::optional<nlohmann::ordered_json> read_cache(const std::filesystem::path& file);
// One line, ", " and ": " separators, UTF-8 unescaped; written to a temporary
// file beside the target and renamed over it. Failures are silent.
void write_cache(const nlohmann::ordered_json& snapshot);
void write_cache(const nlohmann::ordered_json& snapshot, const std::filesystem::path& file);

// ---- fetching -------------------------------------------------------------------

// One HTTPS GET ("User-Agent: curl/8.0", peer and host verified); the body
// decoded as Latin-1 and returned as UTF-8. Nothing on any failure.
std::optional<std::string> https_get(const std::string& url, std::chrono::seconds timeout = FETCH_TIMEOUT);

// ---- parsers ----------------------------------------------------------------------

// (yield as a fraction, observation date) from FRED's DGS10 CSV.
std::optional<std::pair<double, std::string>> parse_fred(std::string_view text);
// Country name -> {rating, ds, crp, terp, tax}, percent; terp/tax null when the
// cell is not a number. Insertion order, a repeated name replaces in place.
nlohmann::ordered_json parse_ctryprem(std::string_view text);
// Industry name -> unlevered beta.
nlohmann::ordered_json parse_betas(std::string_view text);

// ---- market data ------------------------------------------------------------------

// Fetches the three sources; when the yield is present, >= 50 countries and
// >= 30 sectors parse, writes the snapshot and returns the "live" data.
std::optional<MarketData> fetch_live();

// force false: snapshot or embedded data, never the network.
MarketData live_data(bool force = false);

}  // namespace tarvo::wacc
