// Batch runs: records in, projects decoded, runs spread over threads, lines out in order.
#include "shell/batch.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "risk/monte_carlo.hpp"
#include "risk/report.hpp"
#include "schema/hourly_inputs.hpp"
#include "schema/params.hpp"

namespace tarvo::shell::batch {

namespace {

// Turns a stream of CSV or JSON-lines records into model runs and writes one result line per
// record, in input order. Reader settles the format and the CSV header when it is constructed,
// then hands out raw records; parse_record makes each one a Project of form texts, run_record runs
// it and row_line formats the Row. A broken header throws InputError, while a bad record becomes a
// refused row and the batch goes on. `run` alternates two blocks, so the calling thread can read
// ahead while worker threads fill the lines of the current block.
constexpr std::string_view NAME_COLUMN = "name";
constexpr std::size_t READ_CHUNK = 1u << 20;

// Counts "\r" as blank as well, and an empty line too, since nothing is found in it.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string_view trim_ascii(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The quote state at the end of a CSV line: a quote opens a cell only at its start, and
// "" inside a quoted cell is one quote. Stray quotes elsewhere are left to the cell parser.
bool open_quote_after(std::string_view line, bool quoted) {
  // A line that begins inside a quoted cell is not at a cell start, so a quote right after that
  // cell's closing quote cannot open a new one.
  bool cell_start = !quoted;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // Skips the second quote of a pair. In `"a""b` the pair leaves the cell open, so the
        // record goes on to the next line.
        if (i + 1 < line.size() && line[i + 1] == '"') ++i;
        else quoted = false;
      }
    } else if (c == ',') {
      cell_start = true;
    } else {
      if (c == '"' && cell_start) quoted = true;
      cell_start = false;
    }
  }
  return quoted;
}

// Cells of one CSV record (RFC 4180); the reason when it is malformed.
std::optional<std::string> split_csv(std::string_view rec, std::vector<std::string>& cells) {
  // `cells` is reused between records, so old content has to go before the first cell is added.
  cells.clear();
  std::size_t i = 0;
  for (;;) {
    std::string cell;
    if (i < rec.size() && rec[i] == '"') {
      ++i;
      for (;;) {
        const auto q = rec.find('"', i);
        if (q == std::string_view::npos) return "a quoted cell is never closed (cell " + std::to_string(cells.size() + 1) + ")";
        cell.append(rec.substr(i, q - i));
        // A doubled quote adds one quote and the search resumes behind the pair: `"a""b"` becomes
        // a"b.
        if (q + 1 < rec.size() && rec[q + 1] == '"') {
          cell.push_back('"');
          i = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      // After the closing quote a comma or the end of the record must follow; `"a"b` is refused.
      if (i < rec.size() && rec[i] != ',')
        return "text after the closing quote of cell " + std::to_string(cells.size() + 1);
    } else {
      // find gives npos for the last cell, and min turns that into the end of the record.
      const auto end = std::min(rec.find(',', i), rec.size());
      cell.assign(rec.substr(i, end - i));
      if (cell.find('"') != std::string::npos)
        return "a quote inside unquoted cell " + std::to_string(cells.size() + 1) + " (quote the whole cell and double the quote)";
      i = end;
    }
    cells.push_back(std::move(cell));
    if (i >= rec.size()) return std::nullopt;
    ++i;  // the comma
    // A comma at the very end opens one more, empty cell, so "a," has two cells. Without this the
    // count would not match the header.
    if (i == rec.size()) {
      cells.emplace_back();
      return std::nullopt;
    }
  }
}

std::string number_text(double v) {
  // to_chars writes the shortest text that reads back as the same double, which takes at most 24
  // characters, so 32 are enough.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

Json refusal(std::string error, Json field = nullptr) {
  return Json{{"ok", false}, {"error", std::move(error)}, {"field", std::move(field)}};
}

std::string at_line(const Record& r) { return "line " + std::to_string(r.line) + ": "; }

Project parse_csv(const std::vector<std::string>& columns, const Record& record, std::size_t number) {
  Project p;
  // The record's number is the name until a non-empty name cell replaces it.
  p.name = std::to_string(number);
  // Kept per thread, so the vector's storage is reused across records without sharing it between
  // workers.
  thread_local std::vector<std::string> cells;
  if (auto why = split_csv(record.text, cells)) {
    p.failure = refusal(at_line(record) + *why);
    return p;
  }
  if (cells.size() != columns.size()) {
    p.failure = refusal(at_line(record) + std::to_string(cells.size()) + " cells where the header has " +
                        std::to_string(columns.size()));
    return p;
  }
  Json::object_t& values = p.values.get_ref<Json::object_t&>();
  values.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (columns[i] == NAME_COLUMN) {
      if (!cells[i].empty()) p.name = std::move(cells[i]);
    } else if (!cells[i].empty()) {
      // Appends without looking for an existing key, which relies on the header check having
      // refused repeated columns. An empty cell is left out, so the field counts as not given.
      values.emplace_back(columns[i], std::move(cells[i]));
    }
  }
  return p;
}

// A JSON-lines record read straight into its project: a flat object of texts and
// numbers. No document is built, and anything nested is refused where it opens, so
// no input can make the reading recurse.
class FlatObjectReader {
 public:
  FlatObjectReader(Project& p, const Record& r) : p_(p), r_(r) {}

  bool null() { return depth_ ? refuse_item() : value(std::nullopt); }
  bool boolean(bool) { return depth_ ? refuse_item() : refuse_value(); }
  // Inside a list the number is stored as a double; outside it becomes text, as form values are
  // texts.
  bool number_integer(std::int64_t v) { return depth_ ? item(static_cast<double>(v)) : value(std::to_string(v)); }
  bool number_unsigned(std::uint64_t v) { return depth_ ? item(static_cast<double>(v)) : value(std::to_string(v)); }
  bool number_float(double v, const std::string&) { return depth_ ? item(v) : value(number_text(v)); }
  bool string(std::string& v) { return depth_ ? refuse_item() : value(std::move(v)); }
  bool binary(Json::binary_t&) { return refuse_value(); }
  bool start_object(std::size_t) {
    // The first object is the record itself. A second opening brace means a nested object, which
    // is refused.
    if (!open_) return open_ = true;
    return refuse_value();
  }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return true; }
  // An hourly series is the one list a line may hold: numbers, or for a time-of-day
  // table its rows of numbers.
  bool start_array(std::size_t) {
    // Before the record's object has opened there is no field, so a line that is itself a list
    // ends in refuse_value.
    const schema::HourlyField* f = open_ ? schema::find_hourly_field(key_) : nullptr;
    if (!f || f->kind != schema::HourlyFieldKind::series) return refuse_value();
    if (depth_ == 0) {
      series_ = Json::array();
    } else if (depth_ == 1 && key_ == "tod") {
      // The key "tod" may open a second level, one list per row. Other series, and a third level,
      // are refused as items.
      series_.push_back(Json::array());
    } else {
      return refuse_item();
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    // The series is stored when its outermost list closes; the end of an inner row just lowers the
    // depth.
    if (--depth_ == 0) p_.values.get_ref<Json::object_t&>().emplace_back(key_, std::move(series_));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(std::string("malformed JSON: ") + e.what());
  }

 private:
  bool fail(std::string why, Json field = nullptr) {
    // Keeps the first reason. Returning false makes the parser stop, so the rest of the line is
    // not read.
    if (p_.failure.is_null()) p_.failure = refusal(at_line(r_) + why, std::move(field));
    return false;
  }
  bool item(double v) {
    (depth_ == 2 ? series_.back() : series_).push_back(v);
    return true;
  }
  bool refuse_item() { return fail("the list of '" + key_ + "' must hold numbers only", key_); }
  bool refuse_value() {
    // The order of these checks picks the message: first a line that is no object, then the name,
    // then an unknown key, and last a known key with a value of the wrong kind.
    if (!open_) return fail("not a JSON object of form values");
    if (key_ == NAME_COLUMN) return fail("the name must be a text or a number", key_);
    if (!schema::KNOWN_KEYS.contains(key_) && !schema::find_hourly_field(key_))
      return fail("unknown form field '" + key_ + "'", key_);
    return fail("the value of '" + key_ + "' must be a text or a number", key_);
  }
  // A form value as the form would send it: texts as they are, numbers in their
  // shortest exact form; null keeps the field's default.
  bool value(std::optional<std::string> text) {
    if (!open_) return fail("not a JSON object of form values");
    if (key_ == NAME_COLUMN) {
      if (text && !text->empty()) p_.name = std::move(*text);
      return true;
    }
    // The key is checked before the value, so an unknown field is refused even when its value is
    // null.
    if (!schema::KNOWN_KEYS.contains(key_) && !schema::find_hourly_field(key_))
      return fail("unknown form field '" + key_ + "'", key_);
    if (text) p_.values.get_ref<Json::object_t&>().emplace_back(key_, std::move(*text));
    return true;
  }

  Project& p_;
  const Record& r_;
  bool open_ = false;
  std::string key_;
  // 0 outside a list, 1 in a series, 2 in a row of "tod". The number handlers use it to choose
  // between a list item and a form value.
  int depth_ = 0;  // lists open inside a series
  Json series_;
};

Project parse_jsonl(const Record& record, std::size_t number) {
  Project p;
  p.name = std::to_string(number);
  p.values.get_ref<Json::object_t&>().reserve(schema::KNOWN_KEYS.size());
  FlatObjectReader reader(p, record);
  // The reader's own reason wins; the general message is used when parsing failed without one.
  if (!Json::sax_parse(record.text, &reader) && p.failure.is_null()) p.failure = refusal(at_line(record) + "malformed JSON");
  // Drops the fields collected before the failure, so a refused project carries no half-read form.
  if (!p.failure.is_null()) p.values = Json::object();
  return p;
}

bool needs_quotes(std::string_view s) {
  // Besides the characters CSV gives a meaning, a space at either end calls for quotes, since some
  // readers trim unquoted cells.
  return s.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!s.empty() && (s.front() == ' ' || s.back() == ' '));
}

void put_csv_cell(std::string& out, std::string_view s) {
  if (!needs_quotes(s)) {
    out.append(s);
    return;
  }
  out.push_back('"');
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// CSV has no null: an undefined metric is an empty cell, which spreadsheets and
// data-frame readers both take as missing. An infinite one (a DSCR without debt
// service) is no figure either, and JSON lines can only write it as null: the two
// formats say the same.
void put_csv_number(std::string& out, double v) {
  if (!std::isfinite(v)) return;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string json_field_text(const Json& field) {
  // A field that is null or not a text becomes "", which the output shows as an empty cell or
  // null.
  if (field.is_string()) return field.get<std::string>();
  return "";
}

}  // namespace

std::optional<Format> format_named(std::string_view name) {
  if (name == "csv") return Format::csv;
  if (name == "jsonl") return Format::jsonl;
  return std::nullopt;
}

// ---- reading -------------------------------------------------------------------

Reader::Reader(std::istream& in, std::optional<Format> format) : in_(in) {
  Record first;
  bool any = false;
  std::string line;
  bool too_long = false;
  // The format comes from the first line that is not blank.
  while (next_line(line, too_long)) {
    // Removes a UTF-8 byte order mark, which would otherwise hide the "{" from the format check or
    // become part of the first header name.
    if (line_no_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (blank(line) && !too_long) continue;
    first.text = std::move(line);
    first.line = line_no_;
    first.too_long = too_long;
    any = true;
    break;
  }
  if (format) {
    format_ = *format;
  } else {
    const auto s = first.text.find_first_not_of(" \t");
    // A first line starting with "{" means JSON lines. Anything else, including an empty input, is
    // taken as CSV.
    format_ = any && s != std::string::npos && first.text[s] == '{' ? Format::jsonl : Format::csv;
  }
  if (format_ == Format::jsonl) {
    // The first line of JSON lines is already data, so it is kept for next(). A CSV header is used
    // up here instead.
    if (any) pending_ = std::move(first);
    return;
  }

  if (!any) throw InputError("the input is empty: a CSV input starts with a header of form keys");
  if (first.too_long) throw InputError("line " + std::to_string(first.line) + ": the header is too long");
  // A header cell cannot hold a line break: a quote left open is a broken header.
  if (open_quote_after(first.text, false)) throw InputError("line " + std::to_string(first.line) + ": a quoted header cell is never closed");
  if (auto why = split_csv(first.text, columns_)) throw InputError("line " + std::to_string(first.line) + ": " + *why);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::string& c = columns_[i];
    // Spaces around header names are dropped before the checks, so "a, b" names the columns a and
    // b.
    c = std::string(trim_ascii(c));
    const std::string where = "header column " + std::to_string(i + 1);
    if (c.empty()) throw InputError(where + " has no name");
    if (c != NAME_COLUMN && !schema::KNOWN_KEYS.contains(c) && !schema::find_hourly_field(c))
      throw InputError(where + ": unknown form field '" + c + "' (columns are form keys and an optional name)");
    // Repeats are refused here, as parse_csv appends values by column and would store the same key
    // twice.
    for (std::size_t j = 0; j < i; ++j)
      if (columns_[j] == c) throw InputError(where + ": '" + c + "' repeats column " + std::to_string(j + 1));
  }
}

// Reads one line without its line end and returns false at the end of the input. Bytes beyond the
// limit are consumed but not stored, so a huge line costs little memory and reading continues at
// the next one.
bool Reader::next_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  for (;;) {
    const char* begin = buf_.data() + pos_;
    const std::size_t avail = buf_.size() - pos_;
    const void* nl = avail ? std::memchr(begin, '\n', avail) : nullptr;
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : avail;
    // One byte more than the limit is kept, so a line of exactly MAX_RECORD_BYTES followed by "\r"
    // is still accepted once the "\r" is removed.
    const std::size_t room = MAX_RECORD_BYTES + 1 > line.size() ? MAX_RECORD_BYTES + 1 - line.size() : 0;
    line.append(begin, std::min(take, room));
    if (take > room) too_long = true;
    pos_ += take;
    if (nl) {
      ++pos_;
      ++line_no_;
      break;
    }
    // No line break was left in the buffer, so all of it has been taken and the next chunk starts
    // in an empty one.
    buf_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old = buf_.size();
    buf_.resize(old + READ_CHUNK);
    in_.read(buf_.data() + old, static_cast<std::streamsize>(READ_CHUNK));
    buf_.resize(old + static_cast<std::size_t>(in_.gcount()));
    if (buf_.size() == old) {
      // Nothing more came in. With nothing collected this is the end; otherwise the last line
      // simply lacks its line break and still counts.
      if (line.empty() && !too_long) return false;
      ++line_no_;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > MAX_RECORD_BYTES) {
    line.resize(MAX_RECORD_BYTES);
    too_long = true;
  }
  return true;
}

bool Reader::next_record(Record& record) {
  record.text.clear();
  record.too_long = false;
  std::string line;
  bool too_long = false;
  do {
    if (!next_line(line, too_long)) return false;
  } while (blank(line) && !too_long);
  // Taken before any continuation is read, so messages give the line on which the record starts.
  record.line = line_no_;
  record.text = std::move(line);
  record.too_long = too_long;
  if (format_ == Format::jsonl) return true;
  // A quoted cell goes on over the line break.
  // Most records quote nothing: only one with a quote needs the quote-state scan.
  bool quoted = record.text.find('"') != std::string::npos && open_quote_after(record.text, false);
  // Continuation lines come from next_line directly, so blank lines inside a quoted cell are kept.
  // A quote that never closes takes in the rest of the input, and split_csv then reports it.
  while (quoted && next_line(line, too_long)) {
    quoted = open_quote_after(line, true);
    if (record.too_long || too_long || record.text.size() + 1 + line.size() > MAX_RECORD_BYTES) {
      // Goes on reading after the limit is passed, so the remaining lines of this record are not
      // taken for new ones.
      record.too_long = true;
      continue;
    }
    // next_line removed the line end, so a break inside a cell comes back as "\n", even where the
    // input had "\r\n".
    record.text.push_back('\n');
    record.text.append(line);
  }
  return true;
}

bool Reader::next(Record& record) {
  if (pending_) {
    record = std::move(*pending_);
    pending_.reset();
    return true;
  }
  return next_record(record);
}

Project parse_record(const Reader& reader, const Record& record, std::size_t number) {
  // Checked before parsing, since the text was cut and could give a misleading syntax error.
  if (record.too_long) {
    Project p;
    p.name = std::to_string(number);
    p.failure = refusal(at_line(record) + "record longer than " + std::to_string(MAX_RECORD_BYTES) + " bytes");
    return p;
  }
  return reader.format() == Format::csv ? parse_csv(reader.columns(), record, number) : parse_jsonl(record, number);
}

// ---- writing -------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 5> RISK_STATS = {"mean", "sd", "p10", "p50", "p90"};
// The shares the risk call answers, in its order; a model without lock-up (or without a
// default level) leaves that one empty.
constexpr const auto& RISK_CHANCES = risk::CHANCE_NAMES;

// The order here is a contract with risk_figures: model metrics, five statistics for each risk
// metric, the failed count, then the chances. Changing one side alone would put figures under the
// wrong headings.
std::vector<std::string> make_columns(bool risk) {
  std::vector<std::string> out;
  for (std::string_view m : engine::Metrics::names()) out.emplace_back(m);
  if (!risk) return out;
  for (std::string_view m : risk::METRICS)
    for (std::string_view st : RISK_STATS) out.push_back("risk_" + std::string(m) + "_" + std::string(st));
  out.emplace_back("risk_failed");
  for (std::string_view c : RISK_CHANCES) out.push_back("risk_" + std::string(c));
  return out;
}

double number_or_nan(const Json& v) { return v.is_number() ? v.get<double>() : std::nan(""); }

}  // namespace

// Gives a figure for each risk column in make_columns order. Whatever the reply leaves out becomes
// NaN instead of being skipped, so later figures keep their places.
std::vector<double> risk_figures(const Json& reply) {
  std::vector<double> figures;
  const Json& stats = reply.contains("stats") ? reply["stats"] : Json::object();
  for (std::string_view m : risk::METRICS) {
    const std::string key(m);
    for (std::string_view st : RISK_STATS)
      figures.push_back(stats.contains(key) ? number_or_nan(stats[key].value(std::string(st), Json())) : std::nan(""));
  }
  figures.push_back(number_or_nan(reply.value("failed", Json())));
  const Json& prob = reply.contains("prob") ? reply["prob"] : Json::object();
  for (std::string_view c : RISK_CHANCES) figures.push_back(number_or_nan(prob.value(std::string(c), Json())));
  return figures;
}

const std::vector<std::string>& figure_columns(bool risk) {
  // Both lists are built on the first call and kept. C++ makes that initialisation happen once
  // even when several workers arrive together.
  static const std::vector<std::string> plain = make_columns(false), with_risk = make_columns(true);
  return risk ? with_risk : plain;
}

std::string header_line(Format out, bool risk) {
  if (out == Format::jsonl) return "";
  std::string line = "name,ok";
  for (const std::string& c : figure_columns(risk)) {
    line.push_back(',');
    line.append(c);
  }
  line.append(",error,field\n");
  return line;
}

// Writes the same columns in both formats: name, ok, the figures, error, field. Figures missing
// from a short row come out as null or as empty cells.
std::string row_line(Format out, const Row& row, bool risk) {
  const auto& names = figure_columns(risk);
  if (out == Format::jsonl) {
    Json line = Json::object();
    // The 4 extra places are name, ok, error and field.
    line.get_ref<Json::object_t&>().reserve(names.size() + 4);
    line["name"] = row.name;
    line["ok"] = row.ok;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const double v = i < row.figures.size() ? row.figures[i] : std::nan("");
      line[names[i]] = std::isfinite(v) ? Json(v) : Json();
    }
    line["error"] = row.ok ? Json() : Json(row.error);
    line["field"] = row.field.empty() ? Json() : Json(row.field);
    // Invalid UTF-8 in a name or message is replaced; by default dump would throw on it.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }

  std::string line;
  line.reserve(64 + 24 * names.size());
  put_csv_cell(line, row.name);
  line.append(row.ok ? ",true" : ",false");
  for (std::size_t i = 0; i < names.size(); ++i) {
    line.push_back(',');
    if (i < row.figures.size()) put_csv_number(line, row.figures[i]);
  }
  line.push_back(',');
  put_csv_cell(line, row.ok ? std::string() : row.error);
  line.push_back(',');
  put_csv_cell(line, row.field);
  line.push_back('\n');
  return line;
}

namespace {

Row make_row(const Project& project, const RunOutcome& outcome) {
  Row row;
  row.name = project.name;
  // A missing run is what marks a refusal; its reason is then taken from outcome.failure.
  row.ok = outcome.run != nullptr;
  const auto& names = engine::Metrics::names();
  if (outcome.run) {
    const auto& m = outcome.run->result.metrics;
    // Fills the plain model columns only. With risk columns requested, run_record appends theirs
    // afterwards.
    row.figures.assign(m.values.begin(), m.values.begin() + static_cast<std::ptrdiff_t>(names.size()));
  } else {
    row.figures.assign(names.size(), std::nan(""));
    const Json& failure = outcome.failure;
    row.error = failure.is_object() ? failure.value("error", std::string("refused")) : std::string("refused");
    row.field = failure.is_object() ? json_field_text(failure.value("field", Json())) : std::string();
  }
  return row;
}

}  // namespace

std::string result_line(Format out, const Project& project, const RunOutcome& outcome) {
  return row_line(out, make_row(project, outcome));
}

Row run_record(Api& api, const Reader& reader, const Record& record, std::size_t number, const RiskColumns& risk) {
  Project project = parse_record(reader, record, number);
  RunOutcome outcome;
  // Copied before the next line moves the values away, and only when a risk run will need them
  // again.
  Json values = risk.runs ? project.values : Json();
  if (project.failure.is_null()) outcome = api.run(std::move(project.values));
  else outcome.failure = std::move(project.failure);
  Row row = make_row(project, outcome);
  if (!risk.runs) return row;
  if (!row.ok) {
    // resize keeps the existing entries and pads with NaN, so refused rows are as wide as complete
    // ones.
    row.figures.resize(figure_columns(true).size(), std::nan(""));
    return row;
  }
  Json reply;
  try {
    reply = api.call("risk", Json{{"raw", std::move(values)},
                                  {"runs", risk.runs},
                                  {"seed", risk.seed},
                                  {"threads", 1}});
  } catch (const std::exception& e) {
    reply = refusal(e.what());
  }
  if (reply.value("ok", false)) {
    const std::vector<double> risk_part = risk_figures(reply);
    row.figures.insert(row.figures.end(), risk_part.begin(), risk_part.end());
  } else {
    // The project ran, but its answer is incomplete: its risk run failed.
    row.ok = false;
    row.error = reply.value("error", std::string("refused"));
    row.field = json_field_text(reply.value("field", Json()));
    // The model figures at the front stay in the row; just the risk columns are padded with NaN.
    row.figures.resize(figure_columns(true).size(), std::nan(""));
  }
  return row;
}

// ---- running -------------------------------------------------------------------

void run(Api& api, Reader& reader, Format out_format, std::ostream& out, unsigned jobs, Progress& progress,
         const RiskColumns& risk) {
  // Zero jobs would give a block size of 0 and no rows at all.
  jobs = std::max(1u, jobs);
  out << header_line(out_format, risk.runs > 0);
  // Blocks big enough that every thread has many projects per block, small enough that
  // a long input is never held whole. While the threads run one block, this thread
  // writes the one before and reads the one after: reading and writing are serial, and
  // would otherwise leave every core waiting.
  const std::size_t block = 256 * static_cast<std::size_t>(jobs);
  struct Block {
    std::vector<Record> records;
    std::vector<std::string> lines;
    std::size_t count = 0;
    std::size_t first = 0;  // the number of its first project, from 0
  };
  Block blocks[2];
  for (Block& b : blocks) {
    b.records.resize(block);
    b.lines.resize(block);
  }
  auto fill = [&](Block& b, std::size_t first) {
    b.first = first;
    // A count of 0 after filling marks the end of the input and ends the main loop. Records beyond
    // `count` may be left over from an earlier round.
    b.count = 0;
    while (b.count < block && reader.next(b.records[b.count])) ++b.count;
  };
  std::string chunk;
  auto flush = [&](const Block& b) {
    chunk.clear();
    for (std::size_t i = 0; i < b.count; ++i) chunk.append(b.lines[i]);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  };

  fill(blocks[0], 0);
  for (int cur = 0; blocks[cur].count > 0; cur ^= 1) {
    Block& b = blocks[cur];
    Block& other = blocks[cur ^ 1];
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      // fetch_add gives each index to one worker, so no two write the same slot of `lines` and no
      // lock is needed. A worker stops when its index reaches the count.
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < b.count;) {
        // Numbers run from 1 over the whole input: with one job the second block starts at 256, so
        // its first record is number 257.
        const Row row = run_record(api, reader, b.records[i], b.first + i + 1, risk);
        b.lines[i] = row_line(out_format, row, risk.runs > 0);
        if (!row.ok) progress.refused.fetch_add(1, std::memory_order_relaxed);
        progress.done.fetch_add(1, std::memory_order_relaxed);
      }
    };
    {
      std::vector<std::jthread> workers;
      // Three records with eight jobs start three threads, as more would find nothing to do.
      const std::size_t wanted = std::min<std::size_t>(jobs, b.count);
      for (std::size_t j = 0; j < wanted; ++j) workers.emplace_back(work);
      // Runs on this thread while the workers are busy with `b`. It touches the other block and
      // the reader's position, while workers use just the format and columns, which the
      // constructor fixed.
      fill(other, b.first + b.count);
    }
    // The jthreads are joined when the scope above closes, so the lines are complete here. Joining
    // is also what makes the relaxed counters sufficient.
    flush(b);
  }
  out.flush();
}

}  // namespace tarvo::shell::batch
