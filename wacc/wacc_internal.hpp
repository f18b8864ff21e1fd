// The steps of the market-data refresh below its public calls: the snapshot's
// own text, the relay addresses, the table-cell readers of the two pages and the
// laying of rows over the embedded tables. For wacc/ and its tests and fuzz
// targets; the rest of the program goes through wacc/wacc.hpp.
#pragma once

#include "wacc/wacc.hpp"

namespace tarvo::wacc::detail {

// The data folder as the environment names it now (APP_DIR() keeps the first answer).
std::filesystem::path resolve_app_dir();

// The JSON text exactly as the snapshot file holds it.
std::string dump_line(const nlohmann::ordered_json& value);

// Percent-encodes everything but letters, digits and "-._~".
std::string quote(std::string_view text);
// The four addresses tried for one target: direct, raw relay, CORS relay,
// reader relay (a relay whose base is empty is left out).
std::vector<std::string> attempts(const std::string& url, const Settings& s);
// The first attempt whose text is longer than 500 characters.
std::optional<std::string> fetch(const std::string& url, std::chrono::seconds timeout = FETCH_TIMEOUT);

// HTML5 character references replaced by what they stand for.
std::string html_unescape(std::string_view text);

// Shared by both HTML parsers.
std::vector<std::string> table_rows(std::string_view html);
std::vector<std::string> row_cells(std::string_view row);  // cell texts, th cells excluded
std::string cell_text(std::string_view cell_html);
std::optional<double> num_cell(std::string_view cell_text);  // "%" and "," dropped

// The embedded tables as a snapshot-shaped object (fractions, no fetched_at).
nlohmann::ordered_json embedded_snapshot();
// Embedded rows first, the snapshot's rows over them (same name in place, new
// names at the end); error null.
MarketData assemble(const nlohmann::ordered_json& snapshot, std::string_view source, bool live);

}  // namespace tarvo::wacc::detail
