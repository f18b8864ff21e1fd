// The module's building blocks of tarvo.portfolio: projects given as JSON lines run
// through the batch's own decoding and rows, a project's risk run on its portfolio's
// shared sample, and the risk runs' summaries. The package folder beside the module
// holds tarvo.portfolio itself, which spreads these over a Dask cluster.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "python/portfolio_bindings.hpp"
#include "risk/statistics.hpp"
#include "shell/batch.hpp"
#include "shell/portfolio.hpp"

namespace py = pybind11;
namespace batch = tarvo::shell::batch;
using tarvo::shell::Json;

namespace {

// Rows as columns: what a DataFrame is built from, and what crosses a cluster's wire.
py::tuple rows_tuple(const std::vector<batch::Row>& rows, bool risk) {
  // The width comes from the risk flag and not from the rows, so an empty batch still yields a 0 ×
  // width array with the right columns.
  const std::size_t width = batch::figure_columns(risk).size();
  // Lists made with a size start with unset slots; the loop below must fill each one before the
  // tuple reaches Python.
  py::list names(rows.size()), errors(rows.size()), fields(rows.size());
  py::array_t<bool> ok(static_cast<py::ssize_t>(rows.size()));
  py::array_t<double> figures({static_cast<py::ssize_t>(rows.size()), static_cast<py::ssize_t>(width)});
  // Unchecked access skips bounds tests, which holds here because both indexes run under the same
  // sizes the arrays were made with.
  auto f = figures.mutable_unchecked<2>();
  auto o = ok.mutable_unchecked<1>();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const batch::Row& r = rows[i];
    names[i] = py::str(r.name);
    o(static_cast<py::ssize_t>(i)) = r.ok;
    // A row with fewer figures than columns is padded with NaN: with a width of 5 and 3 figures,
    // columns 3 and 4 become NaN.
    for (std::size_t c = 0; c < width; ++c)
      f(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(c)) = c < r.figures.size() ? r.figures[c] : std::nan("");
    errors[i] = r.ok ? py::object(py::none()) : py::object(py::str(r.error));
    fields[i] = r.field.empty() ? py::object(py::none()) : py::object(py::str(r.field));
  }
  return py::make_tuple(names, ok, figures, errors, fields);
}

// A reader that only decodes: of JSON lines, or of CSV records under `header`.
batch::Reader decoder(std::istringstream& in, const std::optional<std::string>& header) {
  try {
    if (!header) return batch::Reader(in, batch::Format::jsonl);
    // The stream holds the header line and no records, so the reader learns the columns and is
    // then used just to decode texts handed to it. The caller owns the stream and declares it
    // before the reader, so it outlives it.
    in.str(*header);
    return batch::Reader(in, batch::Format::csv);
  } catch (const batch::InputError& e) {
    throw py::value_error(e.what());
  }
}

// Runs the records on several threads that share one const reader and draw indexes from a common
// counter. Results come back in input order whatever thread ran them, and the Python objects are
// built after the threads have ended.
py::tuple batch_rows(tarvo::shell::Api& api, const std::vector<std::string>& records, std::size_t first, unsigned jobs,
                     std::size_t risk_runs, std::uint64_t risk_seed, const std::optional<std::string>& header,
                     const std::optional<std::vector<std::size_t>>& line_numbers) {
  if (line_numbers && line_numbers->size() != records.size())
    throw py::value_error("line_numbers must give one number per record");
  if (first == 0) throw py::value_error("projects count from 1");
  const batch::RiskColumns risk{risk_runs, risk_seed};
  // Sized before the threads start, so the vector doesn't reallocate while they write; each index
  // is handed out once, so no two threads touch the same slot and no lock is needed.
  std::vector<batch::Row> rows(records.size());
  std::istringstream in;
  const batch::Reader reader = decoder(in, header);
  {
    // The arguments are already C++ copies of the Python values, so the work below needs no GIL
    // and other Python threads can run meanwhile.
    py::gil_scoped_release nogil;
    // Declared before the pool, as is the lambda, so that the pool is destroyed and its threads
    // joined while both still exist. The GIL is taken back after that join.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      // Relaxed order is enough because the counter merely hands out distinct indexes; joining the
      // threads is what makes their rows visible to the caller.
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < records.size();) {
        // With first = 101, the record at i = 2 is project 103, and its line is 103 too unless
        // line_numbers gives another. That lets a caller split a file into chunks and keep the
        // numbering of the whole.
        const batch::Record record{records[i], line_numbers ? (*line_numbers)[i] : first + i,
                                   records[i].size() > batch::MAX_RECORD_BYTES};
        rows[i] = batch::run_record(api, reader, record, first + i, risk);
      }
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than records, and at least one: 8 jobs for 3 records become 3, while an
    // empty batch keeps 1, which finds nothing to do.
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(records.size(), 1)));
    std::vector<std::jthread> pool;
    // Counts from 1 because the calling thread does a share of the work itself: 3 jobs start 2
    // threads.
    for (unsigned j = 1; j < jobs; ++j) pool.emplace_back(work);
    work();
  }
  return rows_tuple(rows, risk_runs > 0);
}

// Takes back the columns that rows_tuple gives and rebuilds one row at a time for the batch's own
// writer. Passing header as false lets texts of later chunks be appended to the first.
std::string batch_text(const std::vector<std::string>& names, py::array_t<bool, py::array::c_style | py::array::forcecast> ok,
                       py::array_t<double, py::array::c_style | py::array::forcecast> figures, const std::vector<std::optional<std::string>>& errors,
                       const std::vector<std::optional<std::string>>& fields, const std::string& format, bool risk,
                       bool header) {
  const auto out = batch::format_named(format);
  if (!out) throw py::value_error("format must be 'csv' or 'jsonl', not '" + format + "'");
  const std::size_t width = batch::figure_columns(risk).size();
  const std::size_t n = names.size();
  // These checks must precede the unchecked reads below, which would otherwise run past the end of
  // a shorter column.
  if (ok.ndim() != 1 || static_cast<std::size_t>(ok.shape(0)) != n || errors.size() != n || fields.size() != n ||
      figures.ndim() != 2 || static_cast<std::size_t>(figures.shape(0)) != n ||
      static_cast<std::size_t>(figures.shape(1)) != width)
    throw py::value_error("the rows' columns differ in length, or the figures are not rows × " + std::to_string(width));
  auto f = figures.unchecked<2>();
  auto o = ok.unchecked<1>();
  std::string text = header ? batch::header_line(*out, risk) : std::string();
  // One row is reused throughout; the loop sets all five of its fields each time, so nothing
  // carries over from the previous project.
  batch::Row row;
  for (std::size_t i = 0; i < n; ++i) {
    row.name = names[i];
    row.ok = o(static_cast<py::ssize_t>(i));
    row.figures.resize(width);
    for (std::size_t c = 0; c < width; ++c) row.figures[c] = f(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(c));
    row.error = errors[i].value_or("");
    row.field = fields[i].value_or("");
    text += batch::row_line(*out, row, risk);
  }
  return text;
}

// A batch input read as tarvo-cli batch reads it: (header line or None for JSON
// lines, records, their first line numbers). An unreadable input raises ValueError
// with the batch's own words.
py::tuple batch_read(const std::string& path) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    std::error_code ec;
    // On Linux a folder can be opened as a stream and fail just at the first read, so it is
    // refused here. With the error code a missing path doesn't throw but goes on to the open
    // below, which reports it.
    if (std::filesystem::is_directory(path, ec)) throw py::value_error(path + " is a folder, not an input file");
    file.open(path, std::ios::binary);
    if (!file) throw py::value_error("cannot read " + path + ": " + std::strerror(errno));
    in = &file;
  }
  std::vector<std::string> records;
  std::vector<std::size_t> lines;
  std::optional<std::string> header;
  {
    py::gil_scoped_release nogil;
    // Optional so that construction can sit inside the try while the reader lives on after it.
    std::optional<batch::Reader> reader;
    try {
      reader.emplace(*in);
    } catch (const batch::InputError& e) {
      // The GIL is taken back before the Python error is raised.
      py::gil_scoped_acquire gil;
      throw py::value_error(path + ": " + e.what());
    }
    if (reader->format() == batch::Format::csv) {
      // The header as a line the reader takes again: the columns, each quoted.
      std::string h;
      for (const std::string& c : reader->columns()) {
        // Safe as a test for the first column even if its name is empty, since each column adds at
        // least its two quotes. The columns a and b"c give "a","b""c".
        if (!h.empty()) h.push_back(',');
        h.push_back('"');
        for (char ch : c) {
          if (ch == '"') h.push_back('"');
          h.push_back(ch);
        }
        h.push_back('"');
      }
      // Set for CSV alone; None is what later tells batch_rows to decode JSON lines.
      header = std::move(h);
    }
    batch::Record r;
    while (reader->next(r)) {
      lines.push_back(r.line);
      // A record over the limit keeps only its start: refused as the batch refuses it.
      if (r.too_long) r.text.resize(batch::MAX_RECORD_BYTES + 1);
      // The cut leaves one byte more than the limit because the flag isn't returned: batch_rows
      // and project_risk work it out again from the text's size.
      records.push_back(std::move(r.text));
    }
    // The loop ends both at the end of input and on a read error; this tells them apart, so a
    // partly read file isn't taken for a complete one.
    if (reader->failed()) {
      py::gil_scoped_acquire gil;
      throw py::value_error("reading " + path + " failed after " + std::to_string(records.size()) + " records");
    }
  }
  return py::make_tuple(header ? py::object(py::str(*header)) : py::object(py::none()), records, lines);
}

// Copies into memory the array owns, so the result doesn't depend on the vector's life. An empty
// vector gives an array of length 0.
template <class T>
py::array_t<T> array_of(const std::vector<T>& xs) {
  py::array_t<T> a(static_cast<py::ssize_t>(xs.size()));
  std::copy(xs.begin(), xs.end(), a.mutable_data());
  return a;
}

// (name, reply JSON text, risk figures, years, project_npv, min_dscr, lockup, cfads runs × years).
py::tuple project_risk(tarvo::shell::Api& api, const std::string& line, std::size_t number,
                       const std::string& options) {
  // Parsing with exceptions off turns malformed text into a discarded value, which isn't an
  // object, so bad syntax and a wrong type end in the same ValueError.
  Json args = Json::parse(options, nullptr, false);
  if (!args.is_object()) throw py::value_error("the risk options are not a JSON object");
  tarvo::shell::portfolio::ProjectRisk pr;
  batch::Project project;
  {
    py::gil_scoped_release nogil;
    std::istringstream none;
    const batch::Reader reader(none, batch::Format::jsonl);
    project = batch::parse_record(reader, batch::Record{line, number, line.size() > batch::MAX_RECORD_BYTES}, number);
    if (project.failure.is_null()) {
      // The decoded values replace any "raw" the caller put in the options, as the index below
      // replaces any "project".
      args["raw"] = std::move(project.values);
      // Numbers count from 1 but the index from 0, so project 3 is sent as 2. The number must be
      // at least 1, which the binding checks.
      args["project"] = number - 1;
      pr = tarvo::shell::portfolio::project_risk(api, args);
    } else {
      // An undecodable record becomes the reply itself and the rest of the result stays empty, so
      // a bad project doesn't raise.
      pr.reply = std::move(project.failure);
    }
  }
  const std::size_t width = pr.years.size();
  // Without years the array is 0 × 0 whatever the run count. The copy below isn't bounds-checked:
  // cfads must hold no more than runs × years values, one run after another.
  py::array_t<double> cfads({static_cast<py::ssize_t>(width ? pr.runs : 0), static_cast<py::ssize_t>(width)});
  std::copy(pr.cfads.begin(), pr.cfads.end(), cfads.mutable_data());
  // A reply with no "ok" counts as failed and gets NaN figures, as many as the risk flag adds to
  // the batch's columns.
  const bool ok = pr.reply.value("ok", false);
  const std::vector<double> figures =
      ok ? batch::risk_figures(pr.reply) : std::vector<double>(batch::figure_columns(true).size() - batch::figure_columns(false).size(), std::nan(""));
  // Invalid UTF-8 in the reply is replaced during the dump, where the default handler would throw.
  return py::make_tuple(py::str(project.name), py::str(pr.reply.dump(-1, ' ', false, Json::error_handler_t::replace)),
                        array_of(figures), array_of(pr.years), array_of(pr.project_npv), array_of(pr.min_dscr),
                        array_of(pr.lockup), cfads);
}

// Flattens an array of any shape, drops NaN and infinities, and sorts the rest before summarising:
// [3, NaN, 1] is summarised as [1, 3].
py::dict summary(py::array_t<double, py::array::c_style | py::array::forcecast> values) {
  std::vector<double> sorted;
  sorted.reserve(static_cast<std::size_t>(values.size()));
  const double* p = values.data();
  for (py::ssize_t i = 0; i < values.size(); ++i)
    if (std::isfinite(p[i])) sorted.push_back(p[i]);
  std::sort(sorted.begin(), sorted.end());
  const tarvo::risk::Summary s = tarvo::risk::summarise(sorted);
  py::dict d;
  d["mean"] = s.mean;
  d["sd"] = s.sd;
  d["p10"] = s.p10;
  d["p50"] = s.p50;
  d["p90"] = s.p90;
  d["min"] = s.min;
  d["max"] = s.max;
  d["n"] = s.n;
  return d;
}

// The package folder `tarvo/` beside the module's own file: tarvo.portfolio lives there,
// in the build tree and once installed alike.
void set_package_path(py::module_& m) {
  // Looks up the shared library that contains this very function, which gives the module's own
  // file. If the lookup fails, the module is left without a package path.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&set_package_path), &info) || !info.dli_fname) return;
  std::error_code ec;
  const auto dir = std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname), ec).parent_path() / "tarvo";
  py::list path;
  path.append(py::str(dir.string()));
  // A module with __path__ counts as a package, so Python searches this folder when a submodule is
  // imported.
  m.attr("__path__") = path;
}

}  // namespace

// The API is passed as a function and called inside the bindings that need it, so importing the
// module doesn't fetch it.
void add_portfolio_functions(py::module_& m, tarvo::shell::Api& (*api)()) {
  set_package_path(m);
  m.def(
      "batch_columns", [](bool risk) { return batch::figure_columns(risk); }, py::arg("risk") = false,
      "The figure columns of a batch row: every metric, then the risk columns when `risk`.");
  m.def(
      "batch_rows",
      [api](const std::vector<std::string>& records, std::size_t first, unsigned jobs, std::size_t risk_runs,
            std::uint64_t risk_seed, const std::optional<std::string>& header,
            const std::optional<std::vector<std::size_t>>& line_numbers) {
        return batch_rows(api(), records, first, jobs, risk_runs, risk_seed, header, line_numbers);
      },
      py::arg("records"), py::arg("first") = 1, py::arg("jobs") = 0, py::arg("risk_runs") = 0, py::arg("risk_seed") = 1,
      py::arg("header") = py::none(), py::arg("line_numbers") = py::none(),
      R"(Runs projects as `tarvo-cli batch` runs them: JSON lines, or CSV records under `header`.

`first` is the first project's number; each record's line number (for its errors) is its
project's number unless `line_numbers` gives them.
Returns (names, ok, figures, errors, fields): figures is a rows × batch_columns() float
array (NaN where undefined). `jobs` threads (0: every core); `risk_runs` adds each
project's risk run (tarvo-cli batch --risk).)");
  m.def("batch_read", &batch_read, py::arg("path"),
        "Reads a batch input file ('-' standard input) as tarvo-cli batch does: (header or None, records, line numbers).");
  m.def("batch_text", &batch_text, py::arg("names"), py::arg("ok"), py::arg("figures"), py::arg("errors"),
        py::arg("fields"), py::arg("format") = "csv", py::arg("risk") = false, py::arg("header") = true,
        "Batch rows written as tarvo-cli batch writes them ('csv' or 'jsonl').");
  m.def(
      "project_risk",
      [api](const std::string& line, std::size_t number, const std::string& options) {
        // Zero is refused here because number - 1 would wrap round to the largest unsigned value.
        if (number == 0) throw py::value_error("a project's number counts from 1");
        return project_risk(api(), line, number, options);
      },
      py::arg("line"), py::arg("number"), py::arg("options"),
      R"(One project of a portfolio risk run: `line` its JSON line, `number` its place from 1,
`options` JSON text of drivers, shared, runs, seed (and hurdle, threads).

Returns (name, reply JSON text, risk figures as the batch's risk columns, years,
project_npv, min_dscr, lockup, cfads).)");
  m.def("summary", &summary, py::arg("values"),
        "mean, sd, p10, p50, p90, min, max and n of the finite values, as the risk call summarises a metric.");
}
