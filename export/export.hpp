// Workbook export: one model run written as an XLSX workbook of up to 19 sheets,
// values only, in one of the five language modes (see languages.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "risk/report.hpp"
#include "engine/engine.hpp"
#include "export/languages.hpp"
#include "schema/wacc_pack.hpp"

namespace tarvo::xlsx {

using Json = nlohmann::ordered_json;

// `tables` named something outside ALL_SHEETS. what() is "未知表格：" + the unknown
// names sorted and joined by "、". Raised before any file is touched.
struct UnknownTables : std::invalid_argument {
  explicit UnknownTables(std::vector<std::string> unknown);
  std::vector<std::string> names;  // sorted
};

// The workbook could not be saved (folder missing, file locked, disk full).
// what() carries libxlsxwriter's reason and the path.
struct WriteFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The currency the workbook's amounts are written in. The model computes in CNY;
// another currency scales every amount and price the page scales, at the page's rate,
// and amounts are in the page's amount scale.
struct WorkbookCurrency {
  std::string code = "CNY";  // ISO code of CCY_CODES
  double per_cny = 1.0;      // units of `code` per CNY (1 for CNY)
  std::string source;        // where the rate came from: "live", "snapshot", "built-in" or "user"
  std::string date;          // of a quoted rate, "YYYY-MM-DD"; "" for a built-in or the user's rate
  std::string note;          // why the workbook is in CNY though another currency was asked for
                             // (no rate for it), "中文 · English"; "" when none
  std::int64_t amount_scale = 1;  // the form's `amount_scale`: 1 万, 2 千, 3 百万
  std::string line, line_en;      // the rate and its origin in words ("1 USD = 7.0000 CNY (…)")
};

struct WorkbookOptions {
  // One more sheet, "Checks": the key metrics as live formulas over the unrounded
  // yearly series, each beside the app's value. Off by default: 19 value sheets.
  bool checks = false;
  // One more sheet, "Risk": a risk run's statistics, chances and histogram counts.
  // Off unless given: the workbook stays 19 sheets.
  std::shared_ptr<const risk::RiskReport> risk;
  WorkbookCurrency ccy;
};

// The name of the opt-in sheet of live-formula checks.
inline constexpr std::string_view CHECKS_SHEET = "Checks";

// Writes the run `m` (with `params`, the coerced form values plus the injected
// market inputs) to `path`, overwriting it.
//   live   the MarketData in use, or null when there is none (only the WACC sheet reads it)
//   mode   the language mode
//   tables table names of ALL_SHEETS; empty means all 19, written in ALL_SHEETS order
//   langs  pair mode only: interface language codes (primary, secondary); "none" and
//          empty entries are ignored; pass {} in the other modes
//   resource_dir  the program's resource folder, the one holding web/ (language packs
//          are read from resource_dir/web/i18n/<code>.json, once per code and process)
// Throws UnknownTables (nothing written) or WriteFailed.
void export_workbook(const std::filesystem::path& path, const engine::ModelResult& m,
                     const engine::ParamSet& params, const Json& live, LangMode mode,
                     const std::vector<std::string>& tables,
                     const std::vector<std::string>& langs,
                     const std::filesystem::path& resource_dir,
                     const WorkbookOptions& options = {});

// The proposed file name of an export:
// "Tarvo_Financial_Model_<part>_<yyyymmdd>_<tag>.xlsx".
//   tables  the normalised table list (one name, some names, or all of ALL_SHEETS)
//   mode    the mode as used
//   langs   the pair codes (pair mode only)
//   date8   the local date as eight digits, e.g. "20250301"
std::string default_file_name(const std::vector<std::string>& tables, LangMode mode,
                              const std::vector<std::string>& langs, std::string_view date8);
// Today's local date as eight digits.
std::string today_yyyymmdd();

}  // namespace tarvo::xlsx
