// Batch runs: reading CSV and JSON lines, the order of the output on any number of
// threads, refused projects, and `tarvo-cli batch` as a real process.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "shell/batch.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

namespace batch = shell::batch;

// Serves both as the result of a read and as the expectation. In a result refuse holds the full
// message, in an expectation just a part of it. field stays null when the refusal names no form
// field.
struct Read {
  std::string name;
  Json values = Json::object();  // what the record decodes to, when it is readable
  std::string refuse = "";       // a fragment of the refusal, when it is not
  Json field = nullptr;
};

std::vector<Read> read_all(const std::string& input, std::optional<batch::Format> format = std::nullopt) {
  std::istringstream in(input);
  batch::Reader reader(in, format);
  std::vector<Read> out;
  batch::Record rec;
  // n counts the records the reader hands out, refused ones included, and parse_record uses it as
  // the name of a project that has none. Blank lines yield no record and so use up no number.
  for (std::size_t n = 1; reader.next(rec); ++n) {
    batch::Project p = batch::parse_record(reader, rec, n);
    Read r{p.name, p.values, "", nullptr};
    // A null failure marks a readable record; otherwise it is an object with the message and the
    // field at fault.
    if (!p.failure.is_null()) {
      r.refuse = p.failure["error"].get<std::string>();
      r.field = p.failure["field"];
    }
    out.push_back(std::move(r));
  }
  return out;
}

void expect_reads(const std::string& what, const std::vector<Read>& got, const std::vector<Read>& want) {
  // A mismatch returns from this helper before the loop can index past the shorter list. The
  // caller goes on with its next case, which is why what is part of each message.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << what << " #" << i;
    // An expectation without a refusal text stands for a readable record. Values are compared in
    // that case alone, so the refused rows in the tables below can leave them as {}.
    if (want[i].refuse.empty()) {
      EXPECT_EQ(got[i].refuse, "") << what << " #" << i;
      EXPECT_EQ(got[i].values, want[i].values) << what << " #" << i;
    } else {
      EXPECT_NE(got[i].refuse.find(want[i].refuse), std::string::npos) << what << " #" << i << ": " << got[i].refuse;
      EXPECT_EQ(got[i].field, want[i].field) << what << " #" << i;
    }
  }
}

TEST(BatchRead, CsvRecords) {
  struct Case {
    std::string what, input;
    std::vector<Read> want;
  } cases[] = {
      {"plain, CRLF and a BOM", "\xEF\xBB\xBFname,oper_period\r\na,25\r\nb,30\r\n",
       {{"a", {{"oper_period", "25"}}}, {"b", {{"oper_period", "30"}}}}},
      {"empty cells keep defaults; no name column numbers the projects", "oper_period,debt_ratio\n,60\n20,\n",
       {{"1", {{"debt_ratio", "60"}}}, {"2", {{"oper_period", "20"}}}}},
      {"blank lines are no project", "name,oper_period\n\na,25\n  \n\nb,26",
       {{"a", {{"oper_period", "25"}}}, {"b", {{"oper_period", "26"}}}}},
      {"quoted cells: commas, doubled quotes, line breaks", "name,project_name\n\"x, y\",\"say \"\"hi\"\"\nthere\"\nz,plain\n",
       {{"x, y", {{"project_name", "say \"hi\"\nthere"}}}, {"z", {{"project_name", "plain"}}}}},
      {"a trailing empty cell", "oper_period,name\n25,\n", {{"1", {{"oper_period", "25"}}}}},
      {"wrong cell count, the next row still read", "name,oper_period\na,25,9\nb\nc,26\n",
       {{"1", {}, "line 2: 3 cells where the header has 2"}, {"2", {}, "line 3: 1 cells"},
        {"c", {{"oper_period", "26"}}}}},
      {"a stray quote refuses its row only", "name,oper_period\na,2\"5\nb,26\n",
       {{"1", {}, "a quote inside unquoted cell 2"}, {"b", {{"oper_period", "26"}}}}},
      {"text after a closing quote", "name,oper_period\n\"a\"x,25\n", {{"1", {}, "text after the closing quote of cell 1"}}},
      {"a quote left open runs to the end", "name,oper_period\na,\"25\nb,26\n", {{"1", {}, "never closed"}}},
  };
  // No format is given, so the reader has to recognise CSV from the input itself. In the last case
  // the open quote swallows the line "b,26", hence one record and not two.
  for (const auto& c : cases) expect_reads(c.what, read_all(c.input), c.want);
}

// A bad header would spoil each row after it, so it raises an InputError for the whole input
// instead of refusing projects one by one. Columns are numbered from 1 in the messages.
TEST(BatchRead, CsvHeadersThatStopTheBatch) {
  struct Case {
    std::string input, message;
  } cases[] = {
      {"", "the input is empty"},
      {"\n\n", "the input is empty"},
      {"name,oper_perod\n1,2\n", "header column 2: unknown form field 'oper_perod'"},
      {"oper_period,name,oper_period\n", "header column 3: 'oper_period' repeats column 1"},
      {"name,,oper_period\n", "header column 2 has no name"},
      {"name,\"oper_period\n", "never closed"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    try {
      // The header is read and checked in the constructor, so the exception is due before the
      // first call of next.
      batch::Reader reader(in, batch::Format::csv);
      // Reached when the constructor accepts the header. It records a failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.input;
    } catch (const batch::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BatchRead, JsonLines) {
  // Nesting is refused where it opens: nothing deeper than the one object is ever built.
  const std::string input =
      R"({"name": "a", "oper_period": 30, "benchmark_tariff": 0.38, "debt_ratio": "60"})" "\n"
      "\n"
      R"({"name": 7, "project_name": "x", "storage_ratio": null})" "\n"
      R"({"oper_perod": 30})" "\n"
      R"({"oper_period": true})" "\n"
      R"({"name": ["a"]})" "\n"
      "{oops\n"
      "[1, 2]\n"
      R"({"cap_dc_mw": 1e400})" "\n"
      R"({"project_name": {"a": [1]}})" "\n" +
      std::string(100000, '[') + "\n"
      R"({"name": null, "oper_period": 1} {})" "\n"
      "{}";
  // The blank second line counts as a line but not as a project, so from there on project n stands
  // on line n + 1. Numbers become the text a form would hold (30 gives "30"), a null value is
  // dropped like an empty CSV cell, and a number too large for a double, 1e400, counts as
  // malformed.
  std::vector<Read> want = {
      {"a", {{"oper_period", "30"}, {"benchmark_tariff", "0.38"}, {"debt_ratio", "60"}}},
      {"7", {{"project_name", "x"}}},
      {"3", {}, "line 4: unknown form field 'oper_perod'", "oper_perod"},
      {"4", {}, "line 5: the value of 'oper_period' must be a text or a number", "oper_period"},
      {"5", {}, "the name must be a text or a number", "name"},
      {"6", {}, "line 7: malformed JSON"},
      {"7", {}, "line 8: not a JSON object of form values"},
      {"8", {}, "line 9: malformed JSON"},
      {"9", {}, "line 10: the value of 'project_name' must be a text or a number", "project_name"},
      {"10", {}, "line 11: not a JSON object of form values"},
      {"11", {}, "line 12: malformed JSON"},
      {"12", Json::object()},
  };
  auto got = read_all(input);
  expect_reads("jsonl", got, want);
}

TEST(BatchRead, OversizedRecordsAreRefusedAndTheRestRead) {
  // The value alone is over the limit, whatever surrounds it. The reader must then skip to the end
  // of that record, or the rest of it would be taken for the next project and "b" would not be
  // number two.
  const std::string big(batch::MAX_RECORD_BYTES + 10, 'x');
  expect_reads("csv", read_all("name,project_name\na," + big + "\nb,ok\n"),
               {{"1", {}, "record longer than"}, {"b", {{"project_name", "ok"}}}});
  expect_reads("jsonl", read_all("{\"project_name\": \"" + big + "\"}\n{\"name\": \"b\"}\n"),
               {{"1", {}, "record longer than"}, {"b", Json::object()}});
}

// ---- running ------------------------------------------------------------------------

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  // getline adds no empty entry for the newline that ends the text, so the count is the number of
  // written lines.
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A plain split at commas that knows nothing of quotes. It suits rows whose cells hold no comma; a
// quoted one would give too many cells and fail the size checks of the callers.
std::vector<std::string> csv_cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) out.push_back(cell);
  // getline yields nothing after a final comma: "a,true," would give two cells. The last column,
  // field, is empty for an accepted project, so the third has to be added here.
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

class BatchRun : public Sandbox {};

// The name of project i: appended, as GCC 12 misreads "p" + temporary under -Wrestrict.
std::string project_name(int i) {
  std::string name = "p";
  name.append(std::to_string(i));
  return name;
}

// Projects of several sizes with refused ones among them, over more than one block.
std::string mixed_input(int projects) {
  std::string in = "name,oper_period,debt_ratio\n";
  // Rows 5, 102, 199 and so on carry "many" as their operating period and are refused, 8 of them
  // in 700. The others cycle through periods of 15 to 30 and debt ratios of 50 to 79: row 20 gets
  // 19 and 70.
  for (int i = 0; i < projects; ++i) {
    in.append(project_name(i));
    if (i % 97 == 5) in.append(",many,\n");
    else in.append(",").append(std::to_string(15 + i % 16)).append(",").append(std::to_string(50 + i % 30)).append("\n");
  }
  return in;
}

std::string run_text(shell::Api& api, const std::string& input, batch::Format out, unsigned jobs, batch::Progress& progress) {
  std::istringstream in(input);
  // The input format is detected from the text, while out sets the output format, so a test can
  // read CSV and write JSON lines.
  batch::Reader reader(in);
  std::ostringstream os;
  batch::run(api, reader, out, os, jobs, progress);
  return os.str();
}

TEST_F(BatchRun, OrderAndFiguresTheSameOnAnyNumberOfThreads) {
  const int n = 700;  // 256 projects per thread per block: one thread reads three blocks
  const std::string input = mixed_input(n);
  shell::Api api;
  batch::Progress one, many;
  const std::string serial = run_text(api, input, batch::Format::csv, 1, one);
  // Eight threads make a block of 2048, which holds the whole input at once, whereas the single
  // thread crosses two block edges. Equal text therefore also shows that no project is lost or
  // moved at an edge.
  const std::string parallel = run_text(api, input, batch::Format::csv, 8, many);
  EXPECT_EQ(serial, parallel);
  EXPECT_EQ(one.done.load(), static_cast<std::size_t>(n));
  EXPECT_EQ(many.refused.load(), one.refused.load());

  const auto lines = split_lines(parallel);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(n) + 1);
  const auto header = csv_cells(lines[0]);
  const auto& metrics = engine::Metrics::names();
  // The four further columns are name and ok before the metrics, error and field after them. This
  // is why metric m sits in cell m + 2 below.
  ASSERT_EQ(header.size(), metrics.size() + 4);
  EXPECT_EQ(header.front(), "name");
  EXPECT_EQ(header[1], "ok");
  EXPECT_TRUE(std::equal(metrics.begin(), metrics.end(), header.begin() + 2));
  EXPECT_EQ(header[header.size() - 2], "error");
  EXPECT_EQ(header.back(), "field");

  std::size_t refused = 0;
  for (int i = 0; i < n; ++i) {
    const auto cells = csv_cells(lines[i + 1]);
    ASSERT_EQ(cells.size(), header.size()) << lines[i + 1];
    EXPECT_EQ(cells[0], project_name(i));
    if (i % 97 == 5) {
      ++refused;
      EXPECT_EQ(cells[1], "false");
      // The error is the last column but one, and quotes the value that was refused.
      EXPECT_NE(cells[header.size() - 2].find("「运营期」不是有效数字：many"), std::string::npos) << lines[i + 1];
      continue;
    }
    EXPECT_EQ(cells[1], "true") << lines[i + 1];
    // Every figure is the run compute makes of the same form values, to the last bit.
    if (i % 50 != 0) continue;
    // These expressions repeat those of mixed_input and must change together with them. None of
    // the rows compared here, the multiples of 50, is a refused one.
    auto run = api.run(Json{{"oper_period", std::to_string(15 + i % 16)}, {"debt_ratio", std::to_string(50 + i % 30)}});
    ASSERT_TRUE(run.run);
    for (std::size_t m = 0; m < metrics.size(); ++m) {
      const double want = run.run->result.metrics.values[m];
      // The undefined metric is handled first because stod throws on an empty cell. The comparison
      // in the other branch is exact, so the batch has to write enough digits for a double to
      // survive the way through text.
      if (std::isnan(want)) EXPECT_EQ(cells[m + 2], "") << metrics[m];
      else EXPECT_EQ(std::stod(cells[m + 2]), want) << metrics[m] << " of p" << i;
    }
  }
  EXPECT_EQ(one.refused.load(), refused);
}

// Simulated figures could easily depend on which thread draws which numbers. With a fixed seed the
// text must match between one thread and six, and also match a separate risk call for the same
// project.
TEST_F(BatchRun, RiskColumnsTheSameOnAnyNumberOfThreadsAndTheRiskCallsFigures) {
  std::string input = "name,oper_period\n";
  for (int i = 0; i < 10; ++i) input.append(project_name(i)).append(",").append(std::to_string(20 + i)).append("\n");
  input.append("bad,many\n");
  shell::Api api;
  auto text = [&](unsigned jobs) {
    std::istringstream in(input);
    batch::Reader reader(in);
    std::ostringstream os;
    batch::Progress progress;
    // 150 runs with seed 9, the same pair the risk call below is given; the figures can be
    // compared exactly only while the two agree.
    batch::run(api, reader, batch::Format::jsonl, os, jobs, progress, batch::RiskColumns{150, 9});
    EXPECT_EQ(progress.refused.load(), 1u);
    return os.str();
  };
  const std::string serial = text(1);
  EXPECT_EQ(serial, text(6));
  const auto lines = split_lines(serial);
  ASSERT_EQ(lines.size(), 11u);
  const Json first = Json::parse(lines[0]), bad = Json::parse(lines[10]);
  const Json reply = api.call("risk", Json{{"raw", {{"oper_period", "20"}}}, {"runs", 150}, {"seed", 9}});
  ASSERT_EQ(reply["ok"], true);
  // Column names are put together from the keys of the reply, as in risk_project_irr_p50, so a
  // metric the reply has and the batch lacks fails here.
  for (auto metric = reply["stats"].begin(); metric != reply["stats"].end(); ++metric)
    for (const char* stat : {"mean", "sd", "p10", "p50", "p90"})
      EXPECT_EQ(first["risk_" + metric.key() + "_" + stat], metric.value()[stat]) << metric.key() << " " << stat;
  for (auto chance = reply["prob"].begin(); chance != reply["prob"].end(); ++chance)
    EXPECT_EQ(first["risk_" + chance.key()], chance.value()) << chance.key();
  // A refused project keeps the risk columns, filled with null, so the rows have one shape.
  EXPECT_EQ(keys_of(first), keys_of(bad));
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["risk_project_irr_p50"], nullptr);
  EXPECT_EQ(bad["field"], "oper_period");
}

// Projects with an hourly profile dispatch their storage with a solver of their own on
// each thread: the same lines on one thread and on several.
TEST_F(BatchRun, HourlyProjectsTheSameOnAnyNumberOfThreads) {
  std::string input;
  for (int p = 0; p < 6; ++p) {
    Json profile = Json::array(), prices = Json::array();
    // 365 days of 24 hours. The profile is a half sine from 6 to 18 o'clock taken at mid-hour, and
    // p raises its peak. Prices stand at 0.3 except from 18 to 22, when they are 0.8 or more, so
    // storing the day's output for the evening pays.
    for (int h = 0; h < 8760; ++h) {
      const int hod = h % 24;
      profile.push_back(hod >= 6 && hod < 18 ? (0.7 + 0.05 * p) * std::sin(M_PI * (hod - 6 + 0.5) / 12) : 0.0);
      prices.push_back(hod >= 18 && hod < 22 ? 0.8 + 0.01 * p : 0.3);
    }
    Json line{{"name", "h" + std::to_string(p)}, {"profile", profile}, {"prices", prices}, {"oper_period", "10"}};
    // Odd projects may also charge from the grid, so neighbouring projects pose different dispatch
    // problems and a thread's solver cannot pass by reusing the previous answer.
    if (p % 2) line["storage_grid_charge"] = "是";
    input += line.dump() + "\n";
  }
  shell::Api api;
  batch::Progress one, many;
  const std::string serial = run_text(api, input, batch::Format::jsonl, 1, one);
  const std::string parallel = run_text(api, input, batch::Format::jsonl, 4, many);
  EXPECT_EQ(serial, parallel);
  EXPECT_EQ(one.done.load(), 6u);
  // Needed besides the comparison above: six identical refusals would make the two texts equal as
  // well.
  EXPECT_EQ(one.refused.load(), 0u) << serial.substr(0, 500);
}

TEST_F(BatchRun, JsonLinesOutputCarriesTheSameColumns) {
  shell::Api api;
  batch::Progress progress;
  // Four threads for two projects: more workers than work must change neither the order nor the
  // number of lines.
  const std::string out = run_text(api, "{\"name\":\"a\"}\n{\"name\":\"b\",\"oper_period\":\"0\"}\n", batch::Format::jsonl, 4, progress);
  const auto lines = split_lines(out);
  ASSERT_EQ(lines.size(), 2u);
  const Json a = Json::parse(lines[0]), b = Json::parse(lines[1]);
  // A row is read by key, so the refused project has the same keys as the good one, with null
  // where there is no figure.
  EXPECT_EQ(keys_of(a), keys_of(b));
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["error"], nullptr);
  EXPECT_EQ(b["ok"], false);
  EXPECT_EQ(b["project_irr"], nullptr);
  EXPECT_TRUE(b["error"].is_string());
  EXPECT_EQ(progress.refused.load(), 1u);
}

// A metric without a figure, undefined (NaN) or infinite (the DSCRs of a project
// without debt), is an empty cell in CSV and null in JSON lines, never "inf" in one
// format and null in the other.
TEST_F(BatchRun, NonFiniteMetricsAreMissingInBothFormats) {
  shell::Api api;
  const Json form = {{"debt_ratio", "0"}};
  auto run = api.run(form);
  ASSERT_TRUE(run.run);
  const auto& metrics = engine::Metrics::names();
  const auto& values = run.run->result.metrics.values;
  std::size_t missing = 0;
  for (double v : values) missing += !std::isfinite(v);
  // Without this check the test could pass while its missing-value branch never ran, should this
  // project one day have a figure for each metric.
  ASSERT_GT(missing, 0u) << "no project here has a metric without a figure any more: choose another";
  batch::Progress p1, p2;
  const auto csv = split_lines(run_text(api, "name,debt_ratio\nz,0\n", batch::Format::csv, 1, p1));
  const auto jsonl = split_lines(run_text(api, "{\"name\":\"z\",\"debt_ratio\":\"0\"}\n", batch::Format::jsonl, 1, p2));
  // CSV has a header line before the project, JSON lines do not, hence two lines against one.
  ASSERT_EQ(csv.size(), 2u);
  ASSERT_EQ(jsonl.size(), 1u);
  const auto cells = csv_cells(csv[1]);
  const Json row = Json::parse(jsonl[0]);
  ASSERT_EQ(cells.size(), metrics.size() + 4);
  for (std::size_t m = 0; m < metrics.size(); ++m) {
    const std::string name(metrics[m]);
    if (std::isfinite(values[m])) {
      EXPECT_EQ(std::stod(cells[m + 2]), values[m]) << name;
      EXPECT_EQ(row[name].get<double>(), values[m]) << name;
    } else {
      EXPECT_EQ(cells[m + 2], "") << name;
      EXPECT_EQ(row[name], nullptr) << name;
    }
  }
}

// The input rules of every call hold for a portfolio line as well: each refused line
// names its field, and the good line between them runs.
TEST_F(BatchRun, NonsenseFiguresAreRefusedByFieldLineByLine) {
  // A null field marks the line that must be accepted. The tenors 26 and 25 differ by one step on
  // purpose, one refused and one accepted, so together they pin the limit. Values come both as
  // text and as JSON numbers, since the rules apply to either.
  const struct {
    const char* line;
    const char* field;
  } cases[] = {
      {R"({"epc_price_station":"1e308"})", "epc_price_station"},
      {R"({"benchmark_tariff":1e20})", "benchmark_tariff"},
      {R"({"debt_rate":"500"})", "debt_rate"},
      {R"({"dsra_months":"-6"})", "dsra_months"},
      {R"({"debt_tenor":"26"})", "debt_tenor"},
      {R"({"repay_method":7})", "repay_method"},
      {R"({"oper_period":"25.5"})", "oper_period"},
      {R"({"debt_tenor":"25"})", nullptr},
  };
  std::string input;
  for (const auto& c : cases) input.append(c.line).append("\n");
  shell::Api api;
  batch::Progress progress;
  const auto lines = split_lines(run_text(api, input, batch::Format::jsonl, 2, progress));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    const Json r = Json::parse(lines[i]);
    EXPECT_EQ(r["ok"], cases[i].field == nullptr) << lines[i];
    // Json() is null, which is what the accepted line must carry as its field.
    EXPECT_EQ(r["field"], cases[i].field ? Json(cases[i].field) : Json()) << lines[i];
  }
}

// ---- the command ----------------------------------------------------------------------

class BatchCli : public Sandbox {
 protected:
  CliRun cli(std::vector<std::string> args, const std::string& input = "") { return run_cli(std::move(args), input, root); }
};

TEST_F(BatchCli, ExitStatuses) {
  write_text(root / "good.csv", "name,oper_period\na,25\nb,30\n");
  write_text(root / "mixed.jsonl", "{\"name\":\"a\"}\n{\"oper_period\":\"x\"}\n");
  write_text(root / "badhead.csv", "name,nope\na,1\n");
  // Status 0 means that each project ran, 1 that some were refused while the output was still
  // written, 2 that the batch could not be done at all, in which case standard output stays empty.
  // CSV output has one line more than there are projects; without --format the output takes the
  // format of the input.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::size_t lines;  // of standard output
  } cases[] = {
      {{"batch", (root / "good.csv").string()}, "", 0, 3},
      {{"batch", (root / "mixed.jsonl").string()}, "", 1, 2},
      {{"batch", "-"}, "name,oper_period\na,0\nb,25\n", 1, 3},
      {{"batch", "-", "--format", "jsonl", "--jobs", "2"}, "name\na\n", 0, 1},
      {{"batch", "-"}, "", 2, 0},
      {{"batch", (root / "badhead.csv").string()}, "", 2, 0},
      {{"batch", (root / "missing.csv").string()}, "", 2, 0},
      {{"batch", root.string()}, "", 2, 0},
      {{"batch"}, "", 2, 0},
      {{"batch", "-", "--jobs", "0"}, "", 2, 0},
      {{"batch", "-", "--jobs", "2x"}, "", 2, 0},
      {{"batch", "-", "--format", "xlsx"}, "", 2, 0},
      {{"batch", "-", "--out"}, "", 2, 0},
      {{"batch", "-", "--verbose"}, "", 2, 0},
      {{"batch", "a.csv", "b.csv"}, "", 2, 0},
      {{"batch", "-", "--out", (root / "no" / "such" / "dir.csv").string()}, "name\na\n", 2, 0},
  };
  for (const auto& c : cases) {
    CliRun r = cli(c.args, c.input);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(lines_of(r.out).size(), c.lines) << what << r.out.substr(0, 300);
    // Only a batch that fails as a whole is checked for the command's own message; refused
    // projects are reported in their rows.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("tarvo-cli batch: "), std::string::npos) << what;
    }
  }
}

TEST_F(BatchCli, OutFileReplacedWholeAndNothingLeftBeside) {
  const fs::path out = root / "out" / "result.csv";
  fs::create_directories(out.parent_path());
  // Old content that must be gone afterwards, not added to. One project of the input is refused,
  // so this also shows that status 1 still replaces the file.
  write_text(out, "old\n");
  CliRun r = cli({"batch", "-", "--out", out.string()}, "name,oper_period\na,25\nb,x\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const auto lines = lines_of(read_text(out));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].starts_with("a,true,"));
  EXPECT_TRUE(lines[2].starts_with("b,false,"));
  std::size_t files = 0;
  // Counts what lies beside the result, so a temporary file left in the folder would make it two.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

// The batch's figures are the model's: the same as `tarvo-cli model` for the same project.
TEST_F(BatchCli, MetricsEqualTheModelCommand) {
  struct Case {
    std::string overrides;  // engine values, as `tarvo-cli model` takes them
    Json form;              // the same project as the form writes it
  } cases[] = {
      {"", Json::object()},
      {R"({"oper_period": 30, "benchmark_tariff": 0.38})", {{"oper_period", 30}, {"benchmark_tariff", 0.38}}},
      {R"({"construct_period": 2, "actual_gen_hours": 1700, "cap_dc_mw": 150})",
       {{"construct_period", "2"}, {"actual_gen_hours", "1700"}, {"cap_dc_mw", "150"}}},
  };
  std::string jsonl;
  // One line per case, so row i of the batch output belongs to case i in the loop below.
  for (const auto& c : cases) jsonl += c.form.dump() + "\n";
  CliRun b = cli({"batch", "-"}, jsonl);
  ASSERT_EQ(b.status, 0) << b.err;
  const auto lines = lines_of(b.out);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> args{"model"};
    // The first case is the default project: model is then run without an argument, and the batch
    // line is a bare {}.
    if (!cases[i].overrides.empty()) args.push_back(cases[i].overrides);
    CliRun m = cli(args);
    ASSERT_EQ(m.status, 0) << m.err;
    const Json model = Json::parse(m.out)["metrics"];
    const Json row = Json::parse(lines[i]);
    for (std::string_view name : engine::Metrics::names()) {
      const Json& want = model[std::string(name)];
      if (want.is_string()) EXPECT_EQ(row[std::string(name)], nullptr) << name;  // "nan" there, null here
      else EXPECT_EQ(row[std::string(name)], want) << name << " of case " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo::test
