// Workbooks written in every mode and read back with the package reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "engine/engine.hpp"
#include "export/export.hpp"
#include "export/languages.hpp"
#include "export/sheet.hpp"
#include "export/text.hpp"
#include "export/xlsx_reader.hpp"
#include "param_layout.hpp"
#include "scratch_books.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "schema/tables.hpp"
#include "wacc/wacc_data.hpp"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::xlsx;

namespace {

// The form as the page first shows it, decoded as a compute call would.
engine::ParamSet form_params(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  for (const auto& [k, v] : changes)
    for (auto& e : form)
      if (e.first == k) e.second = v;
  return schema::coerce_params(form);
}

struct ModelRun {
  engine::ParamSet params;
  engine::ModelResult m;
};

const ModelRun& base_run() {
  static const ModelRun run = [] {
    ModelRun r;
    r.params = form_params();
    r.m = engine::compute(r.params);
    return r;
  }();
  return run;
}

// The written workbooks go when the suite ends.
const tarvo::test::ScratchBooks kBooks("tarvo_export_books");
const fs::path& out_dir() { return kBooks.dir(); }

const fs::path kNoPacks = fs::temp_directory_path() / "tarvo_export_no_packs";

ReadBook write_and_read(const std::string& tag, const ModelRun& run, std::string_view lang,
                        const std::vector<std::string>& tables = {},
                        const std::vector<std::string>& langs = {}, const WorkbookOptions& options = {}) {
  const fs::path path = out_dir() / (tag + ".xlsx");
  export_workbook(path, run.m, run.params, nullptr, lang_mode(lang), tables, langs, kNoPacks, options);
  return read_workbook(path);
}

// The amount scale is the page's, never the language's: the full books of the modes
// that read thousands best are written in thousands, the others in 万, so that the
// suite's unit checks cover both scales.
std::int64_t full_book_scale(const std::string& lang) {
  return lang == "en" || lang == "zh-TW" || lang == "pair:en,zh" ? 2 : 1;
}

// One full workbook per mode, written once for the whole suite.
const ReadBook& full_book(const std::string& lang) {
  static std::map<std::string, ReadBook> books;
  auto it = books.find(lang);
  if (it == books.end()) {
    std::vector<std::string> langs;
    std::string mode = lang;
    if (lang.rfind("pair:", 0) == 0) {
      mode = "pair";
      std::string rest = lang.substr(5);
      for (std::size_t pos = 0;;) {
        const auto comma = rest.find(',', pos);
        langs.push_back(rest.substr(pos, comma == std::string::npos ? comma : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    std::string tag = "full_" + lang;
    for (char& ch : tag)
      if (ch == ':' || ch == ',') ch = '_';
    WorkbookOptions options;
    options.ccy.amount_scale = full_book_scale(lang);
    it = books.emplace(lang, write_and_read(tag, base_run(), mode, {}, langs, options)).first;
  }
  return it->second;
}

const std::vector<std::string> kModes = {"bi", "en", "zh-CN", "zh-TW", "pair:zh,en", "pair:en,zh"};

const std::vector<std::string> kSheetOrder = {
    "Parameters",       "Key Metrics",    "Sources and Uses", "Income Statement", "Project Cash Flow", "Equity Cash Flow",
    "Debt Service",     "Revenue",        "VAT Calculation",  "Balance Sheet",     "Total Costs",
    "Funding",          "Depreciation",   "Amortisation",     "Financial Plan",    "Glossary",
    "Decision Template", "LCOE Calculation", "WACC Calculation"};

template <class Fn>
void each_cell(const ReadBook& b, Fn&& fn) {
  for (const auto& sh : b.sheets)
    for (const auto& [rc, cell] : sh.cells) fn(sh, rc.first, rc.second, cell);
}

// A width in characters as the file stores it: whole pixels of the default font
// (7 per digit) plus its 5 pixels of padding, kept to 1/256.
double stored_width(double chars) { return (static_cast<int>(chars * 7 + 0.5) + 5) / 7.0; }

// Row of the first label containing `needle`, from row 2.
int row_with(const ReadSheet& sh, std::string_view needle) {
  for (int r = 2; r <= sh.max_row; ++r)
    if (sh.text(r, 1).find(needle) != std::string::npos) return r;
  return 0;
}

}  // namespace

TEST(Workbook, SheetsInOrderInEveryMode) {
  for (const auto& mode : kModes) EXPECT_EQ(full_book(mode).sheet_names(), kSheetOrder) << mode;
}

TEST(Workbook, SubsetKeepsOnlyItsSheets) {
  const ReadBook b = write_and_read("subset", base_run(), "bi", {"损益表", "核心指标"});
  EXPECT_EQ(b.sheet_names(), (std::vector<std::string>{"Key Metrics", "Income Statement"}));
  const ReadBook one = write_and_read("single", base_run(), "en", {"WACC计算表"});
  EXPECT_EQ(one.sheet_names(), std::vector<std::string>{"WACC Calculation"});
}

TEST(Workbook, UnknownTablesWriteNothing) {
  const fs::path path = out_dir() / "unknown.xlsx";
  try {
    export_workbook(path, base_run().m, base_run().params, nullptr, LangMode::bi,
                    {"损益表", "Y", "X", "Y"}, {}, kNoPacks);
    FAIL() << "no error";
  } catch (const UnknownTables& e) {
    EXPECT_STREQ(e.what(), "未知表格：X、Y");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Workbook, SaveOverwritesAndFailuresPropagate) {
  const fs::path path = out_dir() / "again.xlsx";
  write_and_read("again", base_run(), "bi", {"核心指标"});
  const ReadBook b = write_and_read("again", base_run(), "en", {"损益表"});
  EXPECT_EQ(b.sheet_names(), std::vector<std::string>{"Income Statement"});
  for (const fs::path& bad : {out_dir() / "no_such_folder" / "book.xlsx", out_dir()}) {
    try {
      export_workbook(bad, base_run().m, base_run().params, nullptr, LangMode::bi, {"核心指标"}, {}, kNoPacks);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const WriteFailed& e) {
      EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(out_dir() / "no_such_folder"));
}

TEST(Workbook, SeriesSheetsHaveOneRowPerYearAndAHead) {
  const int n = base_run().m.n;
  ASSERT_GT(n, 1);
  for (const auto& mode : kModes) {
    const ReadBook& b = full_book(mode);
    for (const auto& table_def : schema::TABLE_DEFS) {
      const ReadSheet* sh = b.sheet(sheet_name(table_def.name));
      ASSERT_NE(sh, nullptr) << table_def.name;
      EXPECT_EQ(sh->max_row, n + 1) << mode << " " << table_def.name;
      // The Debt Service sheet carries the lender's three DSCR levels after its table.
      const int added = table_def.name == "还本付息表" ? 3 : 0;
      EXPECT_EQ(sh->max_col, static_cast<int>(table_def.cols.size()) + added) << table_def.name;
      EXPECT_EQ(sh->frozen_at, "C2") << table_def.name;
    }
  }
}

TEST(Workbook, KeyMetricsNpvFollowsTheMoneyUnit) {
  const double npv = base_run().m.metrics.get("project_npv");
  const std::map<std::string, double> factor = {{"bi", 1},    {"en", 10},         {"zh-CN", 1},
                                                {"zh-TW", 10}, {"pair:zh,en", 1}, {"pair:en,zh", 10}};
  for (const auto& [mode, f] : factor) {
    const ReadSheet* km = full_book(mode).sheet("Key Metrics");
    ASSERT_NE(km, nullptr);
    const int r = row_with(*km, "NPV");
    ASSERT_GT(r, 0) << mode;
    const auto v = km->number(r, 2);
    ASSERT_TRUE(v.has_value()) << mode;
    EXPECT_NEAR(*v, std::round(npv * f * 100) / 100, 1e-9) << mode;
    EXPECT_EQ(km->max_row, 33) << mode;
    // The lender's rows, last, in every mode.
    const int llcr = row_with(*km, "LLCR");
    EXPECT_EQ(llcr, 23) << mode;
    EXPECT_NEAR(km->number(llcr, 2).value_or(NAN), base_run().m.metrics.get("min_llcr"), 5e-4) << mode;
    EXPECT_EQ(km->number(25, 2).value_or(NAN), base_run().m.metrics.get("lockup_years")) << mode;
  }
  // The master check under the metrics, one row per test, as the page's badge says it.
  const ReadSheet* en = full_book("en").sheet("Key Metrics");
  const ReadSheet* zh = full_book("zh-CN").sheet("Key Metrics");
  EXPECT_EQ(en->text(26, 1), "Balance sheet balances every year");
  EXPECT_EQ(zh->text(26, 1), "资产负债表每年平衡");
  EXPECT_EQ(en->text(33, 1), "Model converged");
  for (int row = 26; row <= 33; ++row) {
    EXPECT_EQ(en->text(row, 2), "Pass") << row;
    EXPECT_EQ(zh->text(row, 2), "通过") << row;
  }
  // A run that locks up says so on its row, and only there.
  ModelRun locked;
  locked.params = form_params({{"lockup_dscr", "5"}});
  locked.m = engine::compute(locked.params);
  const ReadBook book = write_and_read("checks_lockup", locked, "en", {});
  const ReadSheet* lk = book.sheet("Key Metrics");
  for (int row = 26; row <= 33; ++row)
    EXPECT_EQ(lk->text(row, 2), lk->text(row, 1) == "No lock-up year" ? "Fail" : "Pass") << lk->text(row, 1);
  EXPECT_TRUE(opencc_available()) << "OpenCC's s2t configuration is missing (scripts/setup installs it)";
  EXPECT_EQ(full_book("zh-TW").sheet("Key Metrics")->text(1, 1), "指標");
  EXPECT_EQ(full_book("en").sheet("Key Metrics")->text(1, 1), "Metric");
  EXPECT_EQ(full_book("zh-CN").sheet("Key Metrics")->text(1, 1), "指标");
  EXPECT_EQ(full_book("bi").sheet("Key Metrics")->text(1, 1), "指标\nMetric");
  EXPECT_EQ(full_book("pair:zh,en").sheet("Key Metrics")->text(1, 1), "指标\nMetric");
}

TEST(Workbook, PairLabelsNameTheUnitOfTheirValues) {
  const ReadSheet* km = full_book("pair:en,zh").sheet("Key Metrics");
  const std::string label = km->text(row_with(*km, "NPV"), 1);
  EXPECT_EQ(label, "Project NPV (k CNY)\n全投资 NPV（千元）");
  // Chinese first: amounts stay in 万元 and so do the labels.
  const ReadSheet* zh = full_book("pair:zh,en").sheet("Key Metrics");
  EXPECT_EQ(zh->text(row_with(*zh, "NPV"), 1), "全投资 NPV（万元）\nProject NPV (10k CNY)");
}

TEST(Workbook, EnglishSheetsCarryNoChinese) {
  const ReadBook& b = full_book("en");
  for (const auto& sh : b.sheets) {
    const bool strict = sh.name == "Key Metrics" ||
                        std::find_if(schema::TABLE_DEFS.begin(), schema::TABLE_DEFS.end(), [&](const auto& s) {
                          return sheet_name(s.name) == sh.name;
                        }) != schema::TABLE_DEFS.end();
    if (!strict) continue;
    for (const auto& [rc, cell] : sh.cells) {
      if (cell.kind == ReadCell::Kind::text) {
        EXPECT_FALSE(text::has_han(cell.text)) << sh.name << ": " << cell.text;
      }
    }
  }
}

TEST(Workbook, ThousandsModesNeverSay10kYuan) {
  for (const std::string mode : {"en", "zh-TW"}) {
    each_cell(full_book(mode), [&](const ReadSheet& sh, int r, int c, const ReadCell& cell) {
      if (cell.kind != ReadCell::Kind::text) return;
      EXPECT_EQ(cell.text.find("万元"), std::string::npos) << mode << " " << sh.name << cell_ref(r, c) << cell.text;
      EXPECT_EQ(cell.text.find("萬元"), std::string::npos) << mode << " " << sh.name << cell_ref(r, c) << cell.text;
    });
  }
}

TEST(Workbook, ValuesOnlyAndNoHtmlReferences) {
  for (const auto& mode : kModes) {
    each_cell(full_book(mode), [&](const ReadSheet& sh, int r, int c, const ReadCell& cell) {
      EXPECT_TRUE(cell.formula.empty()) << mode << " " << sh.name << cell_ref(r, c);
      if (cell.kind != ReadCell::Kind::text) return;
      EXPECT_NE(cell.text.front(), '=') << sh.name << cell_ref(r, c);
      EXPECT_EQ(cell.text.find("&amp;"), std::string::npos) << mode << " " << sh.name << cell_ref(r, c);
    });
  }
  bool seen = false;
  each_cell(full_book("en"), [&](const ReadSheet& sh, int, int, const ReadCell& cell) {
    if (sh.name == "Decision Template" && cell.text == "Avg O&M Cost") seen = true;
  });
  EXPECT_TRUE(seen);
}

// The form sends its dispatch settings with every run; without a profile they read
// nothing and the parameters stay those of the run without them.
TEST(Workbook, DispatchSettingsWithoutAProfileAddNoParameters) {
  ModelRun run = base_run();
  run.params.set("storage_rte", 0.88);
  run.params.set("storage_max_cycles", 1.0);
  run.params.set("storage_grid_charge", 0.0);
  const auto lines = [](const ReadBook& b) {
    std::vector<std::string> texts;
    const ReadSheet* ps = b.sheet("Parameters");
    if (ps)
      for (const auto& [r, col] : param_lines(*ps)) texts.push_back(ps->text(r, col));
    return texts;
  };
  const auto with = lines(write_and_read("dispatch_settings", run, "zh-CN", {"参数"}));
  const auto without = lines(write_and_read("no_dispatch_settings", base_run(), "zh-CN", {"参数"}));
  EXPECT_FALSE(without.empty());
  EXPECT_EQ(with, without);
}

TEST(Workbook, LeadingEqualsSignsBecomeFullWidth) {
  ModelRun run = base_run();
  run.params.set("zz_note", std::string("==x"));
  run.params.set("zz_one", std::string("=SUM(A1)"));
  const ReadBook b = write_and_read("equals", run, "zh-CN", {"参数"});
  const ReadSheet* ps = b.sheet("Parameters");
  ASSERT_NE(ps, nullptr);
  std::map<std::string, std::string> got;
  for (const auto& [r, col] : param_lines(*ps)) got[ps->text(r, col)] = ps->text(r, col + 1);
  EXPECT_EQ(got["zz_note"], "＝x");
  EXPECT_EQ(got["zz_one"], "＝SUM(A1)");
  EXPECT_EQ(no_formula("=a=b"), "＝a=b");
  EXPECT_EQ(no_formula("a="), "a=");
}

TEST(Workbook, HoursAndEnergyAreNeverScaled) {
  const auto& m = base_run().m;
  const ReadSheet* rev = full_book("en").sheet("Revenue");
  ASSERT_NE(rev, nullptr);
  const auto& table_def = *std::find_if(schema::TABLE_DEFS.begin(), schema::TABLE_DEFS.end(),
                                   [](const auto& s) { return s.name == "销售收入"; });
  const auto extra = schema::build_extra(m);
  const int t = m.t;
  for (std::size_t j = 0; j < table_def.cols.size(); ++j) {
    const auto& col = table_def.cols[j];
    const std::string head = rev->text(1, static_cast<int>(j) + 1);
    const bool unscaled = col.source.starts_with("h_") || col.source.starts_with("gen_");
    const double v = schema::resolve_value(m, extra, col.source, static_cast<std::size_t>(t));
    const auto cell = rev->number(t + 2, static_cast<int>(j) + 1);
    if (col.kind == schema::ColumnKind::whole || col.kind == schema::ColumnKind::op_year) continue;
    ASSERT_TRUE(cell.has_value()) << col.source;
    if (unscaled) {
      EXPECT_EQ(head.find("(k"), std::string::npos) << head;
      EXPECT_NEAR(*cell, v, 0.006) << col.source;
    } else {
      EXPECT_NE(head.find("(k CNY)"), std::string::npos) << head;
      EXPECT_NEAR(*cell, v * 10, 0.006) << col.source;
    }
  }
  // Traditional headers take the full-width form.
  const ReadSheet* tw = full_book("zh-TW").sheet("Revenue");
  EXPECT_NE(tw->text(1, 10).find("（千元）"), std::string::npos) << tw->text(1, 10);
}

TEST(Workbook, NanLeavesAnEmptyUnbandedCell) {
  ModelRun run;
  run.params = form_params({{"construct_period", "2"}});
  run.m = engine::compute(run.params);
  ASSERT_EQ(run.m.t, 2);
  const ReadBook b = write_and_read("two_years", run, "bi", {"还本付息表"});
  const ReadSheet* ds = b.sheet("Debt Service");
  ASSERT_NE(ds, nullptr);
  // Row 3 is the second construction year: the 2nd data row, banded, without debt service.
  int dscr_col = 0;
  for (int c = 1; c <= ds->max_col; ++c)
    if (ds->text(1, c).rfind("DSCR", 0) == 0) dscr_col = c;
  ASSERT_GT(dscr_col, 0);
  const ReadCell* blank = ds->cell(3, dscr_col);
  ASSERT_NE(blank, nullptr);  // present for its border
  EXPECT_EQ(blank->kind, ReadCell::Kind::empty);
  EXPECT_EQ(b.style(*blank).fill, "");
  EXPECT_TRUE(b.style(*blank).border);
  // Numbers of the same row are banded, those of the first data row are not.
  EXPECT_EQ(b.style(*ds->cell(3, 1)).fill, "F7FAFC");
  EXPECT_EQ(b.style(*ds->cell(2, 1)).fill, "");
  EXPECT_EQ(b.style(*ds->cell(4, 1)).fill, "");
}

// The workbook says what the page says: the LCOE sheet's total is the key metric, the
// local levy a row of its own, and the debt-service ICR column names the interest it counts.
TEST(Workbook, OneLcoeAndAnIcrColumnThatSaysWhatItCounts) {
  const std::string lcoe = schema::group_fixed(base_run().m.metrics.get("lcoe"), 4);
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode);
    const ReadBook& b = full_book(mode);
    const ReadSheet* lc = b.sheet("LCOE Calculation");
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(lc->text(9, 1), "LCOE");
    EXPECT_EQ(lc->text(9, 2), lcoe);
    const std::string levy = lc->text(4, 1);
    EXPECT_TRUE(levy.find("PV of Other Special Fees") != std::string::npos || levy.starts_with("其他特别费用现值") ||
                levy.starts_with("其他特別費用現值"))
        << levy;
    const ReadSheet* ds = b.sheet("Debt Service");
    ASSERT_NE(ds, nullptr);
    bool named = false;
    for (int col = 1; col <= 20; ++col) {
      const std::string head = ds->text(1, col);
      if (head.find("ICR") == std::string::npos) continue;
      named = head.find("incl. WC loan interest") != std::string::npos || head.find("含流贷利息") != std::string::npos ||
              head.find("含流貸利息") != std::string::npos;
      EXPECT_TRUE(named) << head;
    }
    EXPECT_TRUE(named);
  }
}

TEST(Workbook, StylesAndLayout) {
  const ReadBook& b = full_book("bi");
  const ReadSheet* is = b.sheet("Income Statement");
  ASSERT_NE(is, nullptr);
  const ReadStyle& head = b.style(*is->cell(1, 1));
  EXPECT_EQ(head.fill, "16324F");
  EXPECT_EQ(head.font_color, "FFFFFF");
  EXPECT_TRUE(head.bold);
  EXPECT_TRUE(head.wrap);
  EXPECT_EQ(head.halign, "center");
  EXPECT_EQ(head.valign, "center");
  EXPECT_TRUE(head.border);
  EXPECT_EQ(head.border_color, "DCE3EC");
  EXPECT_GE(is->heights.at(1), 30);  // 30 points, or more for a head of more lines
  EXPECT_FALSE(is->gridlines);
  EXPECT_GE(is->widths.at(1), stored_width(9) - 0.005);        // 55 px / 8 is below the minimum
  EXPECT_GE(is->widths.at(3), stored_width(95 / 8.0) - 0.005);  // 营业收入, wider when a word needs it
  // Each column prints all its figures with one number of decimals, zeros included:
  // the year numbers whole and without grouping, the amounts with two decimals.
  EXPECT_EQ(b.style(*is->cell(2, 1)).num_format, "0");
  bool fraction = false;
  for (const auto& [rc, cell] : is->cells) {
    if (cell.kind != ReadCell::Kind::number) continue;
    EXPECT_EQ(b.style(cell).num_format, rc.second <= 2 ? "0" : "#,##0.00") << cell_ref(rc.first, rc.second);
    fraction = fraction || cell.number != std::floor(cell.number);
  }
  EXPECT_TRUE(fraction);

  const ReadSheet* ps = b.sheet("Parameters");
  EXPECT_EQ(ps->frozen_at, "");
  EXPECT_NEAR(ps->widths.at(1), stored_width(36), 0.005);
  // The dictionary has no entry for it: the English workbook's word stands in.
  EXPECT_EQ(ps->text(1, 1), "参数\nParameter");
  EXPECT_EQ(full_book("en").sheet("Parameters")->text(1, 1), "Parameter");

  const ReadSheet* lc = b.sheet("LCOE Calculation");
  EXPECT_EQ(lc->frozen_at, "A2");
  EXPECT_EQ(lc->max_row, 11);  // head, 8 rows, an empty row, the footer
  EXPECT_TRUE(b.style(*lc->cell(11, 1)).italic);
  EXPECT_EQ(b.style(*lc->cell(11, 1)).font_color, "6B7C8F");

  const ReadSheet* dt = b.sheet("Decision Template");
  EXPECT_EQ(dt->frozen_at, "");
  ASSERT_FALSE(dt->merges.empty());
  EXPECT_EQ(dt->merges.front(), "A1:H1");  // the banner
  EXPECT_EQ(b.style(*dt->cell(1, 1)).fill, "E8F4EE");
  EXPECT_NEAR(dt->widths.at(8), stored_width(20), 0.005);

  const ReadSheet* wc = b.sheet("WACC Calculation");
  ASSERT_FALSE(wc->merges.empty());
  EXPECT_EQ(wc->merges.front(), "A1:D1");
  EXPECT_EQ(b.style(*wc->cell(1, 1)).fill, "E8EEF5");
  EXPECT_EQ(b.style(*wc->cell(3, 1)).fill, "16324F");  // the section's head row

  const ReadSheet* gl = b.sheet("Glossary");
  EXPECT_EQ(gl->max_row, 3 + 34);
  EXPECT_EQ(b.style(*gl->cell(3, 1)).fill, "16324F");
  EXPECT_EQ(b.style(*gl->cell(4, 2)).valign, "top");
}

// Excel fits a row to its wrapped cells when the file opens, except for merged
// cells: the two-line banner and section titles of the decision template would
// show their first line only. Those rows carry a height; the others are left to Excel.
TEST(Workbook, MergedTitlesOfSeveralLinesGetTheirHeight) {
  const ReadBook& bi = full_book("bi");
  const ReadSheet* dt = bi.sheet("Decision Template");
  ASSERT_NE(dt, nullptr);
  ASSERT_NE(dt->text(1, 1).find('\n'), std::string::npos);
  ASSERT_TRUE(dt->heights.contains(1));
  EXPECT_GE(dt->heights.at(1), 30);
  const int sect = row_with(*dt, "1 项目测算情况");
  ASSERT_GT(sect, 0);
  EXPECT_GE(dt->heights.count(sect) ? dt->heights.at(sect) : 0.0, 30);
  // A one-line title needs nothing; nor do rows without merged cells.
  const ReadSheet* en = full_book("en").sheet("Decision Template");
  EXPECT_EQ(en->text(1, 1).find('\n'), std::string::npos);
  EXPECT_FALSE(en->heights.contains(1));
  const ReadSheet* is = bi.sheet("Income Statement");
  EXPECT_EQ(is->heights.size(), 1u);  // the head row only
}

// Neither Excel nor LibreOffice fits a row to its lines reliably: every row holding a
// text of several lines carries a height of LINE_POINTS (11 pt type) per line.
TEST(Workbook, EveryMultiLineCellsRowIsTallEnough) {
  std::vector<std::pair<std::string, ReadBook>> books;
  for (const auto& mode : kModes) books.emplace_back(mode, full_book(mode));
  ModelRun offshore;
  offshore.params = base_run().params;
  for (const auto& [name, overrides] : engine::SCENARIOS)
    if (name == "海上风电")
      for (const auto& [k, v] : overrides) offshore.params.set(k, v);
  offshore.m = engine::compute(offshore.params);
  books.emplace_back("offshore en", write_and_read("offshore_en", offshore, "en"));
  books.emplace_back("offshore bi", write_and_read("offshore_bi", offshore, "bi"));
  int multi = 0;
  for (const auto& [mode, b] : books) {
    each_cell(b, [&](const ReadSheet& sh, int r, int c, const ReadCell& cell) {
      if (cell.kind != ReadCell::Kind::text) return;
      const auto lines = 1 + std::count(cell.text.begin(), cell.text.end(), '\n');
      if (lines < 2) return;
      ++multi;
      EXPECT_TRUE(b.style(cell).wrap) << mode << " " << sh.name << cell_ref(r, c);
      const double h = sh.heights.contains(r) ? sh.heights.at(r) : 15.0;
      EXPECT_GE(h, LINE_POINTS * static_cast<double>(lines))
          << mode << " " << sh.name << cell_ref(r, c) << ": " << cell.text;
    });
  }
  EXPECT_GT(multi, 1000);
}

TEST(Workbook, PairWithoutCodesFallsBackToBilingual) {
  const ReadBook b = write_and_read("pair_none", base_run(), "pair", {"核心指标"}, {"none", ""});
  EXPECT_EQ(b.sheet("Key Metrics")->text(1, 1), "指标\nMetric");
  EXPECT_TRUE(opencc_available()) << "OpenCC's s2t configuration is missing (scripts/setup installs it)";
  const ReadBook tw = write_and_read("pair_tw", base_run(), "pair", {"核心指标"}, {"zh-TW", "en"});
  EXPECT_EQ(tw.sheet("Key Metrics")->text(1, 1), "指標\nMetric");
}

TEST(Workbook, ParameterUnitsAndValues) {
  const ReadSheet* en = full_book("en").sheet("Parameters");
  const ReadSheet* bi = full_book("bi").sheet("Parameters");
  ASSERT_NE(en, nullptr);
  // One line per parameter and one per group title, the same in every mode.
  const auto en_lines = param_lines(*en), bi_lines = param_lines(*bi);
  EXPECT_EQ(en_lines, bi_lines);
  EXPECT_EQ(en_lines.size(), base_run().params.size() + schema::GROUPS.size());
  auto line_with = [&](std::string_view needle) {
    for (const auto& rc : bi_lines)
      if (bi->text(rc.first, rc.second).find(needle) != std::string::npos) return rc;
    return std::pair{0, 0};
  };
  // A money field: sea_area_fee in 万元/年, shown ×10 in k CNY/yr.
  const auto [r, col] = line_with("海域使用金");
  ASSERT_GT(r, 0);
  EXPECT_EQ(bi->text(r, col + 2), "万元/年\n10K CNY/yr");  // not converted, so ten thousands
  EXPECT_EQ(en->text(r, col + 2), "k CNY/yr");
  const double fee = base_run().params.num("sea_area_fee");
  if (fee != 0) {
    EXPECT_DOUBLE_EQ(*en->number(r, col + 1), fee * 10);
  }
  // Percentages as figures with six significant digits, "%" once, in the unit column.
  const auto [lr, lc] = line_with("线损率");
  ASSERT_GT(lr, 0);
  EXPECT_EQ(bi->number(lr, lc + 1), std::stod(schema::general(base_run().params.num("line_loss") * 100, 6)));
  EXPECT_EQ(bi->text(lr, lc + 2), "%");
}

// Every line of every money head names the unit and the currency of its figures.
TEST(Workbook, EveryMoneyHeadNamesItsCurrency) {
  const std::map<std::string, std::vector<std::string>> units = {
      {"bi", {"（万元）", "(10k CNY)"}},  {"en", {"(k CNY)"}},         {"zh-CN", {"（万元）"}},
      {"zh-TW", {"（千元）"}},           {"pair:zh,en", {"（万元）", "(10k CNY)"}}, {"pair:en,zh", {"(k CNY)", "（千元）"}}};
  for (const auto& [mode, want] : units) {
    for (const auto& table_def : schema::TABLE_DEFS) {
      const ReadSheet* sh = full_book(mode).sheet(sheet_name(table_def.name));
      ASSERT_NE(sh, nullptr);
      for (std::size_t j = 0; j < table_def.cols.size(); ++j) {
        const auto& col = table_def.cols[j];
        const bool money = (col.kind == schema::ColumnKind::fixed1 || col.kind == schema::ColumnKind::fixed4) && !col.source.starts_with("h_") &&
                           !col.source.starts_with("gen") && col.source != "dscr" && col.source != "icr" &&
                           col.source != "k" && col.source != "yr" && col.source != "hours" &&
                           col.source != "dep_rate" && col.source != "amort_rate";
        if (!money) continue;
        // Each language's line ends with its unit, or is followed by a line of it alone.
        const std::string head = sh->text(1, static_cast<int>(j) + 1);
        std::vector<std::string> lines;
        for (std::size_t pos = 0; pos <= head.size();) {
          const std::size_t nl = std::min(head.find('\n', pos), head.size());
          lines.push_back(head.substr(pos, nl - pos));
          pos = nl + 1;
        }
        std::size_t k = 0;
        for (std::size_t i = 0; i < lines.size(); ++i, ++k) {
          ASSERT_LT(k, want.size()) << mode << " " << sh->name << ": " << head;
          if (lines[i].ends_with(want[k])) continue;
          ASSERT_TRUE(i + 1 < lines.size() && lines[i + 1] == want[k]) << mode << " " << sh->name << ": " << head;
          ++i;
        }
      }
    }
  }
}

// The English workbook at the page's default scale writes 万 as "10k CNY": no head
// or unit says thousands of figures that are in 万 (the factor-10 trap).
TEST(Workbook, EnglishAtTheDefaultScaleNeverSaysThousands) {
  const ReadBook b = write_and_read("en_default_scale", base_run(), "en");
  int money_heads = 0;
  for (const ReadSheet& ws : b.sheets)
    for (const auto& [rc, cell] : ws.cells) {
      if (cell.kind != ReadCell::Kind::text) continue;
      const std::string& t = cell.text;
      for (std::size_t at = t.find("k CNY"); at != std::string::npos; at = t.find("k CNY", at + 1))
        EXPECT_TRUE(at >= 2 && t.compare(at - 2, 2, "10") == 0) << ws.name << cell_ref(rc.first, rc.second) << t;
      EXPECT_EQ(t.find("(k)"), std::string::npos) << ws.name << cell_ref(rc.first, rc.second) << t;
      money_heads += t.find("10k CNY") != std::string::npos;
    }
  EXPECT_GT(money_heads, 20);
  const ReadSheet* km = b.sheet("Key Metrics");
  EXPECT_NEAR(*km->number(row_with(*km, "NPV"), 2), std::round(base_run().m.metrics.get("project_npv") * 100) / 100, 1e-9);
}

// A USD project: amounts and prices at the page's rate and in the page's amount scale
// whatever the language, units naming USD and the scale, the rate with its source and
// date on Key Metrics; the WACC sheet stays in CNY.
TEST(Workbook, DisplayCurrencyConvertsAtTheGivenRate) {
  struct Case {
    std::string mode;
    std::int64_t scale;
    double k;  // an amount in 万 × k = the cell
    std::string unit;
  };
  const std::vector<Case> cases = {
      {"en", 1, 1, "(10k USD)"},   {"en", 2, 10, "(k USD)"},   {"en", 3, 0.01, "(USD m)"},
      {"bi", 1, 1, "（万美元）"}, {"bi", 2, 10, "（千美元）"}, {"bi", 3, 0.01, "（百万美元）"},
  };
  const auto& run = base_run();
  for (const Case& cs : cases) {
    const std::string& mode = cs.mode;
    WorkbookOptions o;
    o.ccy = {"USD", 1 / 7.1, "live", "2026-12-18", ""};
    o.ccy.amount_scale = cs.scale;
    const fs::path path = out_dir() / ("usd_" + mode + std::to_string(cs.scale) + ".xlsx");
    export_workbook(path, run.m, run.params, nullptr, lang_mode(mode), {}, {}, kNoPacks, o);
    const ReadBook b = read_workbook(path);
    const double k = cs.k;
    const ReadSheet* km = b.sheet("Key Metrics");
    const int npv = row_with(*km, "NPV");
    EXPECT_NEAR(*km->number(npv, 2), std::round(run.m.metrics.get("project_npv") * k / 7.1 * 100) / 100, 1e-9) << mode << cs.scale;
    EXPECT_NE(km->text(npv, 1).find(cs.unit), std::string::npos) << km->text(npv, 1);
    const int lcoe = row_with(*km, "LCOE");
    EXPECT_NEAR(*km->number(lcoe, 2), std::round(run.m.metrics.get("lcoe") / 7.1 * 1e4) / 1e4, 1e-12);
    EXPECT_NE(km->text(lcoe, 1).find("USD/kWh"), std::string::npos) << km->text(lcoe, 1);
    // The rate follows the last metric row.
    EXPECT_EQ(km->text(km->max_row, 2), "1 USD = 7.1000 CNY (live, 2026-12-18)");
    EXPECT_EQ(km->max_row, 34);

    const ReadSheet* is = b.sheet("Income Statement");
    const int t = run.m.t;
    EXPECT_NEAR(*is->number(t + 2, 3), std::round(run.m.array("revenue")[t] * k / 7.1 * 100) / 100, 1e-9) << mode << cs.scale;
    EXPECT_NE(is->text(1, 3).find("USD"), std::string::npos) << is->text(1, 3);
    // No money text of the converted sheets is left in CNY.
    for (const std::string name : {"Key Metrics", "Income Statement", "Decision Template"})
      for (const auto& [rc, cell] : b.sheet(name)->cells)
        if (cell.kind == ReadCell::Kind::text) {
          EXPECT_EQ(cell.text.find("CNY/"), std::string::npos) << name << cell_ref(rc.first, rc.second) << cell.text;
          EXPECT_EQ(cell.text.find("万元"), std::string::npos) << name << cell_ref(rc.first, rc.second) << cell.text;
          EXPECT_EQ(cell.text.find("(k CNY)"), std::string::npos) << name << cell_ref(rc.first, rc.second) << cell.text;
        }
  }
  // Without a rate the workbook stays in CNY and says why.
  WorkbookOptions o;
  o.ccy = {"CNY", 1, "", "", "没有 欧元 EUR 的汇率，金额以人民币显示 · No exchange rate for EUR; amounts in CNY"};
  const fs::path path = out_dir() / "unrated.xlsx";
  export_workbook(path, run.m, run.params, nullptr, LangMode::en, {"核心指标"}, {}, kNoPacks, o);
  const ReadBook unrated = read_workbook(path);
  const ReadSheet* km = unrated.sheet("Key Metrics");
  EXPECT_EQ(km->text(km->max_row, 2), "No exchange rate for EUR; amounts in CNY");
  EXPECT_EQ(km->max_row, 34);
  EXPECT_NEAR(*km->number(row_with(*km, "NPV"), 2), std::round(run.m.metrics.get("project_npv") * 100) / 100, 1e-9);
}

// The Parameters sheet reads like the form: its groups in order under their titles,
// then the market inputs of the run under their own title, by label and with units.
TEST(Workbook, ParametersFollowTheForm) {
  ModelRun run = base_run();
  run.params.set("erp", 0.0575);
  run.params.set("country_def_spread", 0.0552);
  run.params.set("zz_unknown", std::string("x"));
  const ReadBook b = write_and_read("params_form", run, "zh-CN", {"参数"});
  const ReadSheet* ps = b.sheet("Parameters");
  ASSERT_NE(ps, nullptr);
  const auto lines = param_lines(*ps);
  std::size_t i = 0;
  auto next = [&] { return i < lines.size() ? lines[i++] : std::pair{0, 0}; };
  auto title_row = [&](const std::string& title) {
    const auto [r, col] = next();
    EXPECT_EQ(ps->text(r, col), title) << cell_ref(r, col);
    EXPECT_NE(std::find(ps->merges.begin(), ps->merges.end(), cell_ref(r, col) + ":" + cell_ref(r, col + 2)),
              ps->merges.end())
        << title;
    EXPECT_EQ(b.style(*ps->cell(r, col)).fill, "F0F4F8");
  };
  for (const auto& g : schema::GROUPS) {
    title_row(g.title);
    for (const auto& f : g.fields) {
      if (run.params.find(f.key) == nullptr) continue;  // a field the run does not keep
      const auto [r, col] = next();
      EXPECT_EQ(ps->text(r, col), f.label) << g.title << " " << f.key;
    }
  }
  title_row("市场数据输入（注入模型）");
  for (const auto& [label, value] : {std::pair{"股权风险溢价 ERP", 5.75}, std::pair{"国别违约利差", 5.52}}) {
    const auto [r, col] = next();
    EXPECT_EQ(ps->text(r, col), label);
    EXPECT_EQ(ps->number(r, col + 1), value);
    EXPECT_EQ(ps->text(r, col + 2), "%");
  }
  title_row("其他参数");
  const auto [r, col] = next();
  EXPECT_EQ(ps->text(r, col), "zz_unknown");
  EXPECT_EQ(i, lines.size());
}

// Every sheet prints landscape on A4, one page wide, with the project and the sheet
// in the header and the page count in the footer; series sheets repeat their head.
TEST(Workbook, PrintSetup) {
  for (const std::string mode : {"bi", "en", "zh-TW"}) {
    const ReadBook& b = full_book(mode);
    for (const ReadSheet& sh : b.sheets) {
      SCOPED_TRACE(mode + " " + sh.name);
      EXPECT_TRUE(sh.print.landscape);
      EXPECT_EQ(sh.print.paper, 9);
      EXPECT_TRUE(sh.print.fit_to_page);
      EXPECT_EQ(sh.print.fit_width, 1);
      EXPECT_EQ(sh.print.fit_height, 0);
      EXPECT_TRUE(sh.print.header.starts_with("&L")) << sh.print.header;
      EXPECT_NE(sh.print.header.find("&R"), std::string::npos) << sh.print.header;
      EXPECT_NE(sh.print.footer.find("&P"), std::string::npos);
      EXPECT_NE(sh.print.footer.find("&N"), std::string::npos);
      const bool series = std::any_of(schema::TABLE_DEFS.begin(), schema::TABLE_DEFS.end(),
                                      [&](const auto& t) { return sheet_name(t.name) == sh.name; });
      if (series) {
        const std::string quoted = sh.name.find(' ') == std::string::npos ? sh.name : "'" + sh.name + "'";
        EXPECT_EQ(sh.print.titles, quoted + "!$1:$1");
      }
    }
  }
  const ReadSheet* en = full_book("en").sheet("Income Statement");
  EXPECT_EQ(en->print.footer, "&CPage &P of &N");
  EXPECT_TRUE(en->print.header.ends_with("&RIncome Statement")) << en->print.header;
  // An "&" of the project's name is doubled, or it would read as a code.
  ModelRun run = base_run();
  run.params.set("project_name_en", std::string("Solar & Storage"));
  const ReadBook amp = write_and_read("amp", run, "en", {"损益表"});
  EXPECT_EQ(amp.sheets.at(0).print.header, "&LSolar && Storage&RIncome Statement");
}

// Native charts over the workbook's own cells, titled in the workbook's language.
TEST(Workbook, ChartsOverTheSheetsCells) {
  const int last = base_run().m.n + 1;
  struct Line {
    std::string sheet, head;  // the sheet the values come from, the start of their column's head
  };
  struct Want {
    std::string sheet, kind, title;
    std::vector<Line> lines;
  };
  const std::vector<Want> wants = {
      {"Project Cash Flow", "lineChart", "Cumulative net cash flow",
       {{"Project Cash Flow", "Cumulative"}, {"Equity Cash Flow", "Cumulative"}}},
      {"Debt Service", "lineChart", "DSCR by year",
       {{"Debt Service", "DSCR"}, {"Debt Service", "Target DSCR"}, {"Debt Service", "Lock-up DSCR"},
        {"Debt Service", "Default DSCR"}}},
      {"Debt Service", "barChart", "Debt balance at year end", {{"Debt Service", "Closing"}}},
      {"Revenue", "lineChart", "Revenue and operating cost",
       {{"Revenue", "Total Revenue (ex-VAT)"}, {"Total Costs", "Total Operating Cost"}}},
  };
  auto quoted = [](const std::string& sheet) {
    return sheet.find(' ') == std::string::npos ? sheet : "'" + sheet + "'";
  };
  const ReadBook& b = full_book("en");
  std::map<std::string, int> seen;
  for (const Want& w : wants) {
    const ReadSheet* sh = b.sheet(w.sheet);
    ASSERT_NE(sh, nullptr);
    const int k = seen[w.sheet]++;
    ASSERT_LT(k, static_cast<int>(sh->charts.size())) << w.title;
    const ReadChart& c = sh->charts[k];
    EXPECT_EQ(c.kind, w.kind);
    EXPECT_EQ(c.title, w.title);
    ASSERT_EQ(c.series.size(), w.lines.size()) << w.title;
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
      const std::string& f = c.series[i].values;  // 'Sheet'!$P$2:$P$27
      const std::string prefix = quoted(w.lines[i].sheet) + "!$";
      ASSERT_TRUE(f.starts_with(prefix)) << f;
      const std::string col = f.substr(prefix.size(), f.find('$', prefix.size()) - prefix.size());
      EXPECT_EQ(f, prefix + col + "$2:$" + col + "$" + std::to_string(last));
      const int j = parse_ref(col + "1").second;
      EXPECT_TRUE(b.sheet(w.lines[i].sheet)->text(1, j).starts_with(w.lines[i].head))
          << w.title << ": " << b.sheet(w.lines[i].sheet)->text(1, j);
      EXPECT_EQ(c.series[i].categories, quoted(w.sheet) + "!$A$2:$A$" + std::to_string(last)) << w.title;
    }
  }
  for (const auto& [name, n] : seen) EXPECT_EQ(static_cast<int>(b.sheet(name)->charts.size()), n) << name;
  // In Chinese the titles are Chinese; a series of a sheet left out is left out too.
  EXPECT_EQ(full_book("zh-CN").sheet("Debt Service")->charts.at(0).title, "逐年 DSCR");
  const ReadBook one = write_and_read("charts_one", base_run(), "en", {"全部投资现金流"});
  ASSERT_EQ(one.sheet("Project Cash Flow")->charts.size(), 1u);
  EXPECT_EQ(one.sheet("Project Cash Flow")->charts[0].series.size(), 1u);
}

// The DSCR chart draws the lender's target, lock-up and default levels as lines over
// three columns of their own after the debt-service table: each level in the years the
// covenant column judges, empty elsewhere, as a ratio, headed and named in the
// workbook's language; the table's own columns keep their place.
TEST(Workbook, DscrChartDrawsTheLendersLevels) {
  ModelRun lender;
  lender.params = form_params({{"target_dscr", "1.35"}, {"lockup_dscr", "1.275"}, {"default_dscr", "1.05"}});
  lender.m = engine::compute(lender.params);
  const int own = static_cast<int>(std::find_if(schema::TABLE_DEFS.begin(), schema::TABLE_DEFS.end(),
                                                [](const auto& t) { return t.name == "还本付息表"; })
                                       ->cols.size());
  struct Level {
    std::string key, head_bi, head_en, head_tw, color, dash;
  };
  const std::vector<Level> levels = {
      {"target_dscr", "目标 DSCR\nTarget DSCR", "Target DSCR", "目標 DSCR", "2F8A5B", ""},
      {"lockup_dscr", "分红锁定 DSCR\nLock-up DSCR", "Lock-up DSCR", "分紅鎖定 DSCR", "D39A2C", "dash"},
      {"default_dscr", "违约 DSCR\nDefault DSCR", "Default DSCR", "違約 DSCR", "C4574B", "dash"},
  };
  struct Case {
    std::string tag;
    const ModelRun* run;
    std::string mode;
    std::vector<std::string> langs;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"levels_bi", &base_run(), "bi", {}, "逐年 DSCR / DSCR by year"},
      {"levels_en", &base_run(), "en", {}, "DSCR by year"},
      {"levels_zh_tw", &base_run(), "zh-TW", {}, "逐年 DSCR"},
      {"levels_pair", &base_run(), "pair", {"zh", "en"}, "逐年 DSCR / DSCR by year"},
      {"levels_lender_en", &lender, "en", {}, "DSCR by year"},
      {"levels_lender_bi", &lender, "bi", {}, "逐年 DSCR / DSCR by year"},
  };
  const int last = base_run().m.n + 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    const ReadBook b = write_and_read(k.tag, *k.run, k.mode, {"还本付息表"}, k.langs);
    const ReadSheet* ds = b.sheet("Debt Service");
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->max_col, own + 3);
    ASSERT_FALSE(ds->charts.empty());
    const ReadChart& chart = ds->charts[0];
    EXPECT_EQ(chart.title, k.title);
    ASSERT_EQ(chart.series.size(), 1 + levels.size());
    const auto flags = schema::covenant_flags(k.run->m);
    int judged = 0;
    for (std::size_t j = 0; j < levels.size(); ++j) {
      const Level& lv = levels[j];
      const int col = own + 1 + static_cast<int>(j);
      const std::string letter = cell_ref(1, col).substr(0, cell_ref(1, col).size() - 1);
      const std::string head = ds->text(1, col);
      EXPECT_EQ(head, k.mode == "en" ? lv.head_en : k.mode == "zh-TW" ? lv.head_tw : lv.head_bi);
      const ReadChart::Series& s = chart.series[1 + j];
      EXPECT_EQ(s.values, "'Debt Service'!$" + letter + "$2:$" + letter + "$" + std::to_string(last));
      EXPECT_EQ(s.categories, "'Debt Service'!$A$2:$A$" + std::to_string(last));
      // The legend says what the head says, on one line.
      EXPECT_EQ(s.name, text::replace_all(head, "\n", " / "));
      EXPECT_EQ(s.line_color, lv.color);
      EXPECT_EQ(s.dash, lv.dash);
      const double level = k.run->params.num(lv.key);
      for (int r = 2; r <= last; ++r) {
        const auto v = ds->number(r, col);
        if (std::isnan(flags[static_cast<std::size_t>(r - 2)])) {
          EXPECT_FALSE(v.has_value()) << lv.key << " row " << r;
          continue;
        }
        judged += j == 0;
        ASSERT_TRUE(v.has_value()) << lv.key << " row " << r;
        EXPECT_EQ(*v, level) << lv.key << " row " << r;
        EXPECT_EQ(b.style(*ds->cell(r, col)).num_format, "#,##0.00##");
      }
    }
    // Every repayment year of the default loan is judged, and only those.
    EXPECT_EQ(judged, static_cast<int>(k.run->params.num("debt_tenor")));
  }
  // The table's own columns keep the page's figures in their places (a CNY workbook
  // in 万元 is not scaled): the page shows one or two decimals, the sheet two or four.
  const auto& debt_service = *std::find_if(schema::TABLE_DEFS.begin(), schema::TABLE_DEFS.end(),
                                           [](const auto& t) { return t.name == "还本付息表"; });
  const auto page = schema::series_table(base_run().m, schema::build_extra(base_run().m), debt_service);
  const ReadSheet* ds = full_book("bi").sheet("Debt Service");
  int compared = 0;
  for (int r = 2; r <= last; ++r) {
    for (int col = 1; col <= own; ++col) {
      const std::string shown(page.cell(static_cast<std::size_t>(r - 2), static_cast<std::size_t>(col - 1)));
      const auto v = ds->number(r, col);
      if (shown == schema::DASH) {
        EXPECT_TRUE(!v.has_value() || *v == 0) << cell_ref(r, col);
        continue;
      }
      ASSERT_TRUE(v.has_value()) << cell_ref(r, col) << " " << shown;
      const double figure = std::stod(text::replace_all(shown, ",", ""));
      const std::size_t dot = shown.find('.');
      const double half = dot == std::string::npos ? 0.5 : 0.5 * std::pow(10.0, -double(shown.size() - dot - 1));
      EXPECT_NEAR(*v, figure, half + 1e-9) << cell_ref(r, col) << " " << shown;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10 * own);
}

// Every column of a series sheet prints its figures with one number of decimals, and
// the Key Metrics each figure with the decimals it is rounded to.
TEST(Workbook, OneNumberOfDecimalsPerColumn) {
  for (const std::string mode : {"bi", "en"}) {
    const ReadBook& b = full_book(mode);
    for (const auto& t : schema::TABLE_DEFS) {
      const ReadSheet* sh = b.sheet(sheet_name(t.name));
      ASSERT_NE(sh, nullptr) << t.name;
      for (std::size_t j = 0; j < t.cols.size(); ++j) {
        const auto& col = t.cols[j];
        const std::string want = col.kind == schema::ColumnKind::whole || col.kind == schema::ColumnKind::op_year
                                     ? "0"
                                 : col.kind == schema::ColumnKind::fixed4 ? "#,##0.0000"
                                                                          : "#,##0.00";
        for (int r = 2; r <= sh->max_row; ++r)
          if (const ReadCell* cell = sh->cell(r, static_cast<int>(j) + 1); cell && cell->kind == ReadCell::Kind::number)
            EXPECT_EQ(b.style(*cell).num_format, want) << mode << " " << sh->name << " " << cell_ref(r, static_cast<int>(j) + 1);
      }
    }
    const ReadSheet* km = b.sheet("Key Metrics");
    ASSERT_NE(km, nullptr);
    const std::vector<std::pair<int, std::string>> rows = {
        {5, "#,##0.00"},   {7, "#,##0.00"},  {9, "#,##0.0000"}, {10, "#,##0.000"}, {13, "#,##0.000"},
        {15, "#,##0.000"}, {18, "#,##0.00"}, {23, "#,##0.000"}, {25, "#,##0"},
    };
    for (const auto& [r, want] : rows)
      if (const ReadCell* cell = km->cell(r, 2); cell && cell->kind == ReadCell::Kind::number)
        EXPECT_EQ(b.style(*cell).num_format, want) << mode << " " << km->text(r, 1);
  }
}

// After Key Metrics, where the money goes and where it comes from: the uses add up to
// the total investment of Key Metrics, the sources to the same, in the workbook's money
// unit; each line's share is of its block's total.
TEST(Workbook, SourcesAndUsesBalance) {
  struct Case {
    std::string mode, head, uses, sources;
  };
  const std::vector<Case> cases = {
      {"en", "Amount (k CNY)", "Uses of funds", "Sources of funds"},
      {"bi", "金额（万元）\nAmount (10k CNY)", "资金运用\nUses of funds", "资金来源\nSources of funds"},
      {"zh-CN", "金额（万元）", "资金运用", "资金来源"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const ReadBook& b = full_book(k.mode);
    ASSERT_EQ(b.sheet_names().at(2), "Sources and Uses");
    const ReadSheet* su = b.sheet("Sources and Uses");
    const ReadSheet* km = b.sheet("Key Metrics");
    EXPECT_EQ(su->text(1, 2), k.head);
    EXPECT_EQ(su->text(2, 1), k.uses);
    EXPECT_EQ(su->text(11, 1), k.sources);
    const double total_investment = km->number(18, 2).value();
    for (const auto& [first, last] : {std::pair{3, 9}, std::pair{12, 14}}) {
      double sum = 0, shares = 0;
      for (int r = first; r <= last; ++r) {
        sum += su->number(r, 2).value();
        shares += su->number(r, 3).value();
        EXPECT_EQ(b.style(*su->cell(r, 3)).num_format, "0.00%");
      }
      const int total = last + 1;
      EXPECT_NEAR(su->number(total, 2).value(), sum, 0.005 * (last - first + 1));
      EXPECT_NEAR(su->number(total, 2).value(), total_investment, 0.011);
      EXPECT_NEAR(shares, 1.0, 1e-12);
      EXPECT_EQ(su->number(total, 3), 1.0);
    }
  }
}

// Round steps of a value axis, each label with the decimals of its step.
TEST(Workbook, NiceAxisSteps) {
  struct Case {
    double lo, hi, min, max, step;
    std::string format;
  };
  const std::vector<Case> cases = {
      {0, 1.62, 0, 2, 0.5, "0.0"},    {0, 1.2, 0, 1.25, 0.25, "0.00"}, {0, 3.7, 0, 4, 1, "#,##0"},
      {0, 0.9, 0, 1, 0.2, "0.0"},     {0, 0, -1, 1, 0.5, "0.0"},       {0, 437492, 0, 500000, 100000, "#,##0"},
      {-2.3, 7.9, -2.5, 10, 2.5, "0.0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lo) + " .. " + std::to_string(k.hi));
    const AxisScale a = nice_axis(k.lo, k.hi);
    EXPECT_NEAR(a.min, k.min, 1e-12);
    EXPECT_NEAR(a.max, k.max, 1e-9);
    EXPECT_NEAR(a.step, k.step, 1e-12);
    EXPECT_EQ(a.num_format, k.format);
  }
}

// Every axis of every chart says what it counts, in the workbook's language; the DSCR
// axis steps at round values from zero past the highest ratio drawn.
TEST(Workbook, ChartAxesSayWhatTheyCount) {
  struct Case {
    std::string mode, x, money, dscr;
  };
  const std::vector<Case> cases = {
      {"en", "Project year", "k CNY", "DSCR (×)"},
      {"zh-CN", "项目年", "万元", "DSCR（倍）"},
      {"bi", "项目年 / Project year", "万元 / 10k CNY", "DSCR（倍） / DSCR (×)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const ReadBook& b = full_book(k.mode);
    int charts = 0;
    for (const ReadSheet& sh : b.sheets)
      for (const ReadChart& c : sh.charts) {
        ++charts;
        EXPECT_EQ(c.x_title, k.x) << c.title;
        const bool dscr = c.title.find("DSCR") != std::string::npos;
        EXPECT_EQ(c.y_title, dscr ? k.dscr : k.money) << c.title;
        if (!dscr) {
          EXPECT_EQ(c.y_format, "#,##0") << c.title;
          continue;
        }
        const ReadSheet* ds = b.sheet("Debt Service");
        double hi = 0;
        for (const auto& [rc, cell] : ds->cells)
          if (rc.first > 1 && cell.kind == ReadCell::Kind::number && ds->text(1, rc.second).find("DSCR") != std::string::npos)
            hi = std::max(hi, cell.number);
        EXPECT_EQ(c.y_min, 0.0);
        EXPECT_GE(c.y_max, hi);
        EXPECT_LT(c.y_max - c.y_step, hi);
        const double ticks = c.y_max / c.y_step;
        EXPECT_NEAR(ticks, std::round(ticks), 1e-9);
        EXPECT_GE(ticks, 3);
        EXPECT_LE(ticks, 10);
        EXPECT_EQ(c.y_format, nice_axis(0, hi).num_format);
        EXPECT_NE(c.y_format, "#,##0") << "a step below one needs its decimals: " << c.y_step;
      }
    EXPECT_EQ(charts, 4);
  }
}

// The Parameters sheet fills the landscape page: its parts stand in two blocks side by
// side, each with its head, split between parts where the halves are nearest, a
// narrow empty column between them and the same widths in both.
TEST(Workbook, ParametersFillThePageWidth) {
  std::size_t largest = 0;
  for (const auto& g : schema::GROUPS) largest = std::max(largest, g.fields.size() + 1);
  for (const std::string mode : {"bi", "en", "zh-TW", "pair:en,zh"}) {
    SCOPED_TRACE(mode);
    const ReadBook& b = full_book(mode);
    const ReadSheet* ps = b.sheet("Parameters");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->max_col, 7);
    for (int col = 1; col <= 3; ++col) {
      EXPECT_EQ(ps->text(1, col + 4), ps->text(1, col));
      EXPECT_EQ(b.style(*ps->cell(1, col + 4)).fill, "16324F");
      EXPECT_NEAR(ps->widths.at(col + 4), ps->widths.at(col), 1e-9);
    }
    double width = 0;
    for (int col = 1; col <= 7; ++col) width += ps->widths.at(col);
    EXPECT_GE(width, 141);  // the characters across a landscape A4 page
    std::size_t left = 0, right = 0;
    for (const auto& [r, col] : param_lines(*ps)) ++(col == 1 ? left : right);
    EXPECT_GT(right, 0u);
    EXPECT_LE(left > right ? left - right : right - left, largest);
    for (int col : {1, 5}) {
      // Each block starts with a part's title across its own three columns.
      EXPECT_NE(std::find(ps->merges.begin(), ps->merges.end(), cell_ref(2, col) + ":" + cell_ref(2, col + 2)),
                ps->merges.end());
    }
    auto blank = [&](int r, int col) {
      const ReadCell* cell = ps->cell(r, col);
      return cell == nullptr || (cell->kind == ReadCell::Kind::empty && !b.style(*cell).border);
    };
    for (int r = 1; r <= ps->max_row; ++r) EXPECT_TRUE(blank(r, 4)) << r;
    // Below the shorter block no empty boxes are drawn.
    const auto lines = param_lines(*ps);
    for (int col : {1, 5}) {
      int last = 1;
      for (const auto& [r, c] : lines)
        if (c == col) last = std::max(last, r);
      for (int r = last + 1; r <= ps->max_row; ++r)
        for (int j = col; j <= col + 2; ++j) EXPECT_TRUE(blank(r, j)) << cell_ref(r, j);
    }
  }
}
