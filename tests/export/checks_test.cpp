// The opt-in Checks sheet: live formulas whose cached values are the app's numbers,
// recalculated by LibreOffice Calc to the same numbers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "engine/engine.hpp"
#include "export/checks.hpp"
#include "export/export.hpp"
#include "export/xlsx_reader.hpp"
#include "schema/params.hpp"
#include "scratch_books.hpp"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::xlsx;

namespace {

struct CheckedRun {
  std::string name;
  engine::ParamSet params;
  engine::ModelResult m;
};

CheckedRun preset_run(std::string name, std::string_view preset,
               const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  for (const auto& [k, v] : changes)
    for (auto& e : form)
      if (e.first == k) e.second = v;
  CheckedRun r{std::move(name), schema::coerce_params(form), {}};
  for (const auto& [pname, overrides] : engine::SCENARIOS)
    if (pname == preset)
      for (const auto& [k, v] : overrides) r.params.set(k, v);
  r.m = engine::compute(r.params);
  return r;
}

// The default solar run, the offshore wind preset, and a run whose equity never
// pays back within the term (some metrics undefined, so they carry no formula).
const std::vector<CheckedRun>& runs() {
  static const std::vector<CheckedRun> all = [] {
    std::vector<CheckedRun> v;
    v.push_back(preset_run("pv", "基准"));
    v.push_back(preset_run("offshore", "海上风电"));
    v.push_back(preset_run("low_tariff", "基准", {{"benchmark_tariff", "0.12"}}));
    return v;
  }();
  return all;
}

const tarvo::test::ScratchBooks kBooks("tarvo_checks");
const fs::path& dir() { return kBooks.dir(); }

fs::path write(const CheckedRun& r, std::string_view lang, bool checks = true) {
  const fs::path path = dir() / (r.name + "_" + std::string(lang) + ".xlsx");
  WorkbookOptions o;
  o.checks = checks;
  export_workbook(path, r.m, r.params, nullptr, lang_mode(lang), {}, {}, TARVO_SOURCE_DIR, o);
  return path;
}

bool agree(double got, double want) {
  return std::fabs(got - want) <= std::max(CHECK_RTOL * std::fabs(want), CHECK_ATOL);
}

// Metric rows: label in A, formula in B, the app's value in C, from row 5.
int metric_row(std::size_t k) { return 5 + static_cast<int>(k); }

// One shell word: quoted, with every quote closed, escaped and reopened.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

}  // namespace

TEST(ChecksSheet, OptInLastSheetWithTheAppsValues) {
  const CheckedRun& pv = runs().front();
  const ReadBook plain = read_workbook(write(pv, "bi", false));
  EXPECT_EQ(plain.sheets.size(), 19u);
  EXPECT_EQ(plain.sheet(CHECKS_SHEET), nullptr);

  for (std::string_view lang : {"bi", "en", "zh-TW"}) {
    const ReadBook b = read_workbook(write(pv, lang));
    ASSERT_EQ(b.sheets.size(), 20u) << lang;
    const ReadSheet& ws = b.sheets.back();
    EXPECT_EQ(ws.name, CHECKS_SHEET);
    for (std::size_t k = 0; k < CHECKED_METRICS.size(); ++k) {
      const double app = pv.m.metrics.get(CHECKED_METRICS[k].metric);
      ASSERT_TRUE(std::isfinite(app)) << CHECKED_METRICS[k].metric;
      const ReadCell* f = ws.cell(metric_row(k), 2);
      ASSERT_NE(f, nullptr) << CHECKED_METRICS[k].metric;
      EXPECT_FALSE(f->formula.empty()) << CHECKED_METRICS[k].metric;
      // Cached and shown values are the app's own, unrounded (the file keeps 16 digits).
      EXPECT_NEAR(f->number, app, 1e-15 * std::fabs(app)) << CHECKED_METRICS[k].metric;
      EXPECT_NEAR(ws.number(metric_row(k), 3).value_or(NAN), app, 1e-15 * std::fabs(app))
          << CHECKED_METRICS[k].metric;
      EXPECT_EQ(ws.cell(metric_row(k), 5)->text, "TRUE");
    }
  }
}

// LibreOffice Calc recalculates every formula of the sheet (headless, on a profile
// of its own); each result must be what the app wrote as the formula's value.
TEST(ChecksSheet, LibreOfficeRecalculatesEveryFormulaToTheAppsValue) {
  ASSERT_TRUE(fs::exists(TARVO_SOFFICE)) << "LibreOffice Calc (soffice) is missing: scripts/setup installs it";
  ASSERT_TRUE(fs::exists(TARVO_UNO_PYTHON)) << "python3 with uno (python3-uno) is missing: scripts/setup installs it";

  std::vector<std::pair<const CheckedRun*, fs::path>> books;
  for (const CheckedRun& r : runs()) books.emplace_back(&r, write(r, r.name == "offshore" ? "en" : "bi"));
  std::string cmd;
  for (const std::string& word :
       {std::string(TARVO_UNO_PYTHON), std::string(TARVO_SOURCE_DIR "/tests/export/lo_recalc.py"),
        std::string(TARVO_SOFFICE), (dir() / "lo_profile").string(), std::string(CHECKS_SHEET)}) {
    cmd.append(shell_quote(word));
    cmd.push_back(' ');
  }
  for (const auto& [run, path] : books) {
    cmd.append(shell_quote(path.string()));
    cmd.push_back(' ');
  }
  std::string out;
  {
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 65536> buf{};
    for (std::size_t got; (got = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), got);
    ASSERT_EQ(::pclose(pipe), 0) << "LibreOffice recalculation failed: " << out;
  }
  const nlohmann::json report = nlohmann::json::parse(out);

  for (const auto& [run, path] : books) {
    SCOPED_TRACE(run->name);
    const nlohmann::json& got = report.at(path.string());
    ASSERT_TRUE(got.is_object());
    const ReadBook b = read_workbook(path);
    const ReadSheet* ws = b.sheet(CHECKS_SHEET);
    ASSERT_NE(ws, nullptr);
    int formulas = 0;
    for (const auto& [rc, cell] : ws->cells) {
      if (cell.formula.empty()) continue;
      ++formulas;
      const std::string ref = cell_ref(rc.first, rc.second);
      ASSERT_TRUE(got.contains(ref)) << ref << " was not recalculated";
      const nlohmann::json& r = got.at(ref);
      ASSERT_FALSE(r.contains("err")) << ref << " =" << cell.formula << " gives error " << r.dump();
      if (cell.kind == ReadCell::Kind::number) {
        ASSERT_TRUE(r.contains("v")) << ref << " " << r.dump();
        EXPECT_TRUE(agree(r.at("v").get<double>(), cell.number))
            << ref << " =" << cell.formula << ": LibreOffice " << r.at("v").get<double>() << ", app " << cell.number;
      } else if (cell.text == "TRUE") {
        EXPECT_EQ(r.value("v", -1.0), 1.0) << ref << " =" << cell.formula;  // Calc's truth values are 1 and 0
      } else {
        EXPECT_EQ(r.value("s", std::string("?")), cell.text) << ref << " =" << cell.formula;
      }
    }
    EXPECT_EQ(formulas, static_cast<int>(got.size()));
    // Every metric the app defines is checked by a formula.
    for (std::size_t k = 0; k < CHECKED_METRICS.size(); ++k) {
      const double app = run->m.metrics.get(CHECKED_METRICS[k].metric);
      const ReadCell* f = ws->cell(metric_row(k), 2);
      if (std::isfinite(app)) {
        ASSERT_TRUE(f != nullptr && !f->formula.empty()) << CHECKED_METRICS[k].metric;
      }
    }
  }
  // The low-tariff run leaves some metric without a value: the case must stay covered.
  int undefined = 0;
  for (const auto& cm : CHECKED_METRICS) undefined += !std::isfinite(runs().back().m.metrics.get(cm.metric));
  EXPECT_GT(undefined, 0);
}

// The sheet prints at the precision a reader compares by, while its cells keep the
// unrounded values (checked above): rates in percent, amounts to two decimals, LCOE
// to four, ratios to three, and the difference of each pair in scientific notation.
TEST(ChecksSheet, PrintsAtReadablePrecision) {
  const CheckedRun& pv = runs().front();
  const ReadBook b = read_workbook(write(pv, "en"));
  const ReadSheet* ws = b.sheet(CHECKS_SHEET);
  ASSERT_NE(ws, nullptr);
  const std::map<std::string_view, std::string> shown = {
      {"project_irr", "0.00%"},  {"project_irr_pretax", "0.00%"}, {"equity_irr", "0.00%"},
      {"project_npv", "#,##0.00"}, {"equity_npv", "#,##0.00"},    {"mirr_project", "0.00%"},
      {"mirr_equity", "0.00%"},  {"min_dscr", "#,##0.000"},       {"avg_dscr", "#,##0.000"},
      {"lcoe", "#,##0.0000"},    {"project_payback", "#,##0.00"}, {"equity_payback", "#,##0.00"},
  };
  ASSERT_EQ(shown.size(), CHECKED_METRICS.size());
  for (std::size_t k = 0; k < CHECKED_METRICS.size(); ++k) {
    const std::string_view metric = CHECKED_METRICS[k].metric;
    for (int col : {2, 3}) EXPECT_EQ(b.style(*ws->cell(metric_row(k), col)).num_format, shown.at(metric)) << metric;
    EXPECT_EQ(b.style(*ws->cell(metric_row(k), 4)).num_format, "0.00E+00") << metric;
  }
  // No figure prints with the twelve decimals of its stored value.
  for (const auto& [rc, cell] : ws->cells)
    if (cell.kind == ReadCell::Kind::number)
      EXPECT_LE(b.style(cell).num_format.size(), 10u) << cell_ref(rc.first, rc.second) << " " << b.style(cell).num_format;
}
