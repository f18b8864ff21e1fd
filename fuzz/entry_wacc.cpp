// The market-data pages, as a hostile or broken server might send them. The bytes
// take the road of a real fetch: read as Latin-1, handed on as UTF-8.
#include <cmath>
#include <stdexcept>
#include <string>

#include "base/text.hpp"
#include "fuzz/entries.hpp"
#include "wacc/wacc_internal.hpp"

namespace tarvo::fuzz {

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error(what);
}

bool number_or_null(const nlohmann::ordered_json& j) { return j.is_null() || j.is_number(); }

}  // namespace

void parse_fred(std::string_view bytes) {
  isolate_process();
  const std::string page = base::latin1_to_utf8(bytes);
  if (auto rf = wacc::parse_fred(page)) expect(std::isfinite(rf->first), "parse_fred: a yield that is not finite");
  (void)wacc::parse_fred(bytes);  // whatever the bytes, not only what Latin-1 can give
}

void parse_ctryprem(std::string_view bytes) {
  isolate_process();
  const auto rows = wacc::parse_ctryprem(base::latin1_to_utf8(bytes));
  expect(rows.is_object(), "parse_ctryprem: not a map");
  for (const auto& [name, rec] : rows.items()) {
    expect(rec.is_object() && rec.contains("rating") && rec["rating"].is_string(), "parse_ctryprem: rating of " + name);
    for (const char* k : {"ds", "crp"}) expect(rec.contains(k) && rec[k].is_number(), "parse_ctryprem: " + std::string(k));
    for (const char* k : {"terp", "tax"}) expect(!rec.contains(k) || number_or_null(rec[k]), "parse_ctryprem: " + std::string(k));
  }
  // The snapshot stores what the parser gave: it must survive its own writer.
  (void)wacc::detail::dump_line(rows);
}

void parse_betas(std::string_view bytes) {
  isolate_process();
  const auto rows = wacc::parse_betas(base::latin1_to_utf8(bytes));
  expect(rows.is_object(), "parse_betas: not a map");
  for (const auto& [name, beta] : rows.items()) {
    expect(name.size() >= 2, "parse_betas: a name shorter than 2 characters");
    expect(beta.is_number(), "parse_betas: beta of " + name);
  }
  (void)wacc::detail::dump_line(rows);
}

void html_unescape(std::string_view bytes) {
  isolate_process();
  const std::string out = wacc::detail::html_unescape(bytes);
  if (bytes.find('&') == std::string_view::npos) expect(out == bytes, "html_unescape changed a text without '&'");
  (void)wacc::detail::cell_text(bytes);
  (void)base::collapse_ws(out);
  if (auto v = wacc::detail::num_cell(wacc::detail::cell_text(bytes))) expect(std::isfinite(*v), "num_cell: not finite");
}

}  // namespace tarvo::fuzz
