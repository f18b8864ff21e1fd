// One entry per outside input: bytes in, the input built from them, the real
// reader called. The libFuzzer programs (fuzz_<name>) and the corpus replay test
// call the same functions, so a crash the fuzzer found stays fixed.
//
// An entry returns normally for every input the program would refuse in the
// ordinary way (a bad form value, a page without a table, a damaged file). Any
// other exception, a crash, a hang or a sanitizer report is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::fuzz {

using Entry = void (*)(std::string_view bytes);

struct Target {
  std::string_view name;  // also the corpus folder tests/fuzz_corpus/<name>
  Entry run;
};

// Every fuzz target, in a fixed order.
std::span<const Target> targets();
const Target* find_target(std::string_view name);

// Form values -> coerce_params (both overloads) -> display_value of each decoded
// value -> engine::compute of the overrides.
void coerce_params(std::string_view bytes);
// The three market-data page parsers and the character-reference decoder.
void parse_fred(std::string_view bytes);
void parse_ctryprem(std::string_view bytes);
void parse_betas(std::string_view bytes);
void html_unescape(std::string_view bytes);
// A project file, a profile and the last-session file with these bytes, read by
// open_file, load_profile, profiles and last_session.
void project_file(std::string_view bytes);
// Export arguments (lang, tables, langs, checks) on a kept default run: the headless
// host's export, the workbook read back.
void export_args(std::string_view bytes);
// One tarvo-cli session request line: guarded parse, request shape, Api::call.
void session_line(std::string_view bytes);
// A language pack with these bytes, read by the i18n call, i18n_dict, the unit
// map and the export's reference decoding.
void language_pack(std::string_view bytes);
// A what-if call (solve, data_table, sensitivity, scenario_runs, compare): its name
// on the first line, its arguments as JSON after it.
void whatif_args(std::string_view bytes);
// The arguments of the risk and yield_cases calls: one JSON object, form values and
// drivers included, handed to both calls.
void risk_args(std::string_view bytes);

// An hourly CSV (generation profile, prices, time-of-day table), read as each kind by
// the reader and the import_profile call.
void hourly_csv(std::string_view bytes);

// One input of `tarvo-cli batch` in either format: read, decoded, every project run
// and its line written, as the command does.
void batch_csv(std::string_view bytes);
void batch_jsonl(std::string_view bytes);

// The head of a request to the served host ("{TOKEN}" and "{PORT}" stand for its
// token and port), as the library parses it, through the host's head checks.
void http_head(std::string_view bytes);
// Raw bytes of one connection to a served host of the process, then a plain request
// that must still be answered: framing, chunked and compressed bodies, caps, the
// request deadline.
void serve_request(std::string_view bytes);

// Points HOME, the data folders, the asset folder and every network address of the
// process at a private temporary folder and closed loopback ports. Idempotent;
// every entry calls it first. Removed at exit.
void isolate_process();

}  // namespace tarvo::fuzz
