// Batch runs: many projects from one input, each decoded and run as the compute call
// runs it, one output line each, in input order. Reading, running and writing live
// here; the command line is shell/cli/cmd_batch.cpp.
//
// Input: CSV (a header of form keys, an optional `name` column, one project per
// record; an empty cell keeps the field's default) or JSON lines (one object of form
// values per line, an optional `name` member). Output: the same columns in both
// formats: name, ok, every metric of the engine, error, field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/api.hpp"

namespace tarvo::shell::batch {

enum class Format { csv, jsonl };

// "csv" or "jsonl"; nothing for any other text.
std::optional<Format> format_named(std::string_view name);

// The input as a whole cannot be read: a CSV without a header, a header with an unknown,
// empty or repeated column.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A record longer than this is refused without being kept: a whole project's form
// values are a few kilobytes.
inline constexpr std::size_t MAX_RECORD_BYTES = 1u << 20;

// One record of the input as read, before it is decoded.
struct Record {
  std::string text;
  std::size_t line = 0;   // its first line in the input, from 1
  bool too_long = false;  // over MAX_RECORD_BYTES: `text` holds only its start
};

// Splits an input into records: lines for JSON lines; for CSV, records after the
// header, where a quoted cell may hold line breaks. Blank lines are no project.
// One thread reads; `columns` may be read by any number meanwhile.
class Reader {
 public:
  // The format is taken from the first record when none is given: JSON lines when it
  // starts with "{", else CSV. Throws InputError for an unreadable CSV header.
  explicit Reader(std::istream& in, std::optional<Format> format = std::nullopt);

  Format format() const { return format_; }
  // The CSV header's cells, in order; empty for JSON lines.
  const std::vector<std::string>& columns() const { return columns_; }
  // The next record; false at the end of the input.
  bool next(Record& record);
  // The stream failed for another reason than its end (a read error).
  bool failed() const { return in_.bad(); }

 private:
  bool next_line(std::string& line, bool& too_long);
  bool next_record(Record& record);

  std::istream& in_;
  Format format_ = Format::csv;
  std::vector<std::string> columns_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t line_no_ = 0;
  std::optional<Record> pending_;  // the record the format was taken from
};

// One project decoded from a record.
struct Project {
  std::string name;               // the `name` cell or member, else the project's number
  Json values = Json::object();   // form key -> text, in the record's order
  Json failure;                   // why the record cannot be run, as compute's failure reply; null when it can
};

// Decodes one record; `number` is the project's place in the input, from 1.
Project parse_record(const Reader& reader, const Record& record, std::size_t number);

// Each project's risk run beside its figures (the risk call with its default drivers,
// on one thread: the batch spreads the projects). No risk columns when `runs` is 0.
struct RiskColumns {
  std::size_t runs = 0;
  std::uint64_t seed = 1;
};

// The names of the figure columns: every metric of the engine, then, with risk runs,
// risk_<metric>_<mean|sd|p10|p50|p90> for each metric the risk call keeps,
// risk_failed and risk_<chance> for each share of runs it answers.
const std::vector<std::string>& figure_columns(bool risk);

// One output line's contents, the columns name, ok, the figures, error, field.
struct Row {
  std::string name;
  bool ok = false;
  std::vector<double> figures;  // figure_columns' values, NaN where undefined
  std::string error;
  std::string field;  // the refused form key, empty when none
};

// The output's first line (with its line break): the CSV header; empty for JSON lines.
std::string header_line(Format out, bool risk = false);
// The output line of one project: its run, or its refusal (compute's failure reply).
std::string result_line(Format out, const Project& project, const RunOutcome& outcome);
std::string row_line(Format out, const Row& row, bool risk = false);

// The risk columns of figure_columns(true) from the risk call's reply, NaN where it
// has no figure.
std::vector<double> risk_figures(const Json& reply);

// One record decoded and run as `run` runs it (`number` its place from 1).
Row run_record(Api& api, const Reader& reader, const Record& record, std::size_t number,
               const RiskColumns& risk = {});

// Counts the command shows while the batch runs; any thread may read them.
struct Progress {
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> refused{0};
};

// Reads every record of `reader`, runs its projects on `jobs` threads and writes their
// lines to `out` in input order, the header first.
void run(Api& api, Reader& reader, Format out_format, std::ostream& out, unsigned jobs, Progress& progress,
         const RiskColumns& risk = {});

}  // namespace tarvo::shell::batch
