/*
 * Drives one Api object from schema through compute, scenarios and export, then reads the written
 * workbooks back and compares them with the schema's own tables. The steps run in a fixed order
 * because later ones use earlier results: the default form feeds every run, the year count of the
 * base run sizes the tables, and the exports write the result the Api keeps. The first check that
 * fails throws, which ends the run. The entry point turns that into a line on stderr and exit code
 * 1, while a full pass prints one line on stdout and gives 0.
 */
#include "shell/selftest.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/languages.hpp"
#include "export/text.hpp"
#include "export/xlsx_reader.hpp"
#include "schema/amount_scale.hpp"
#include "schema/cards.hpp"
#include "schema/tables.hpp"
#include "shell/api.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"

namespace tarvo::shell {

namespace {

namespace fs = std::filesystem;

// The first failed check: the step and what it reports.
struct CheckFailed : std::runtime_error {
  CheckFailed(int step, const std::string& report)
      : std::runtime_error(report), step(step) {}
  int step;
};

// The report is built by the caller even when the check passes, so its expression must be valid on
// the passing path too.
void check(bool ok, int step, const std::string& report) {
  if (!ok) throw CheckFailed(step, report);
}

// A string is returned without the quotes that dump would add, and null becomes empty text.
// Invalid UTF-8 is replaced instead of making dump throw while a failure is being reported.
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// All cell texts of a decision template, joined by single spaces.
std::string decision_text(const Json& decision) {
  std::string out;
  bool first = true;
  for (const auto& block : decision.value("blocks", Json::array()))
    for (const auto& row : block)
      for (const auto& cell : row.value("cells", Json::array())) {
        // The space is added before every cell but the first, also before one without text: "a",
        // an empty cell and "b" give "a", two spaces, "b".
        if (!first) out += ' ';
        out += cell.is_object() && cell.contains("t") ? text_of(cell["t"]) : "";
        first = false;
      }
  return out;
}

// Counts matches that do not overlap, since each search resumes past the last hit: "aa" occurs
// twice in "aaaa". The needle must not be empty, or the position would never advance.
std::size_t occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
  return n;
}

// A fresh folder for one workbook; the folder stays, the file is deleted after its checks.
fs::path fresh_folder() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
  // afterwards holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "tarvo_selftest_XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return fs::path(tmpl);
}

Json ok_reply(Api& api, std::string_view name, const Json& args, int step) {
  Json r = api.call(name, args);
  check(r.is_object() && r.value("ok", false), step,
        std::string(name) + ": " + (r.is_object() && r.contains("error") ? text_of(r["error"]) : r.dump()));
  return r;
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : "") + v[i];
  return out;
}

// The order counts, because step 11 compares whole lists: three fixed sheets first, then the
// tables as ALL_TABLE_NAMES orders them.
std::vector<std::string> expected_sheets() {
  std::vector<std::string> names = {xlsx::sheet_name("参数"), xlsx::sheet_name("核心指标"), xlsx::sheet_name("资金来源与运用")};
  for (auto n : schema::ALL_TABLE_NAMES) names.push_back(xlsx::sheet_name(n));
  return names;
}

int run() {
  // 1. Setup: no window, market data from the snapshot or the embedded tables.
  Api api;
  ApiAccess::live(api);

  // 2. Schema.
  const Json sch = api.call("schema", Json::object());
  const std::size_t groups = sch.value("groups", Json::array()).size();
  // The group count is written out here, so adding or removing a schema group means changing it;
  // tables and cards are compared with the compiled lists instead.
  check(groups == 11, 2, "schema groups: " + std::to_string(groups));
  const std::size_t tables = sch.value("tables", Json::array()).size();
  check(tables == schema::ALL_TABLE_NAMES.size(), 2, "schema tables: " + std::to_string(tables));
  const std::size_t cards = sch.value("cards", Json::array()).size();
  check(cards == schema::CARD_DEFS.size(), 2, "schema cards: " + std::to_string(cards));
  const Json defaults = sch.value("defaults", Json::object());

  // 3. Base run.
  const Json base = ok_reply(api, "compute", Json{{"raw", defaults}}, 3);
  // The year count comes from the chart, so the tables in steps 4 and 11 are measured against
  // something other than themselves.
  const std::size_t n = base["chart"]["yr"].size();
  std::string irr;
  for (const auto& card : base["cards"])
    if (card.value("key", "") == "project_irr") irr = text_of(card["text"]);
  const Json& payload_tables = base["tables"];

  // 4. Series tables: one row per project year.
  for (const auto& table_def : schema::TABLE_DEFS) {
    const std::string name(table_def.name);
    // The contains test must come first: operator[] on a const Json requires the key to exist.
    const bool rows_ok = payload_tables.contains(name) && payload_tables[name].value("rows", Json::array()).size() == n;
    check(rows_ok, 4, name);
  }

  // 5. Special tables.
  for (const auto& special : schema::SPECIAL_TABLES)
    check(payload_tables.contains(special.name), 5, std::string(special.name));

  // 6. The WACC pack's three sections.
  std::vector<std::string> titles;
  for (const auto& s : payload_tables["WACC计算表"].value("sections", Json::array())) titles.push_back(text_of(s["title"]));
  check(titles == std::vector<std::string>{"WACC 计算过程", "WACC 三币种对比", "WACC 敏感度"}, 6, join(titles, "、"));

  // 7. Decision template of the photovoltaic run.
  const Json& decision = payload_tables["决策信息模版"];
  const std::string dtext = decision_text(decision);
  for (const std::string must : {"1 项目测算情况", "2 建设期利息和业主管理费", "3 前期开发阶段", "4 EPC 总包工程部分",
                                 "光伏组件", "其他 Others", "结余 balance"})
    check(dtext.find(must) != std::string::npos, 7, must);
  // The loop above has already found the text once, so this count can only fail on a repeat.
  check(occurrences(dtext, "其他 Others") == 1, 7, "Others must be the single balancing row");
  for (const std::string never : {"其他（可调）", "风力发电", "风电机组"})
    check(dtext.find(never) == std::string::npos, 7, never);

  // 8. Subtotal markers in order.
  std::vector<std::string> subs;
  for (const auto& block : decision.value("blocks", Json::array()))
    for (const auto& row : block) {
      if (row.value("cls", "") != "subtotal") continue;
      for (const auto& cell : row.value("cells", Json::array()))
        if (cell.is_object() && cell.contains("sub") && !text_of(cell["sub"]).empty()) subs.push_back(text_of(cell["sub"]));
    }
  check(subs == std::vector<std::string>{"s1", "s2", "s3", "s4"}, 8, join(subs, ", "));

  // 9. Wind run.
  Json wind_values = defaults;
  // Only the generation type differs from the base run, and the change is made on a copy, so step
  // 10 still gets the untouched defaults.
  wind_values["gen_type"] = "风电";
  const Json wind = ok_reply(api, "compute", Json{{"raw", wind_values}}, 9);
  const std::string wtext = decision_text(wind["tables"]["决策信息模版"]);
  if (wtext.find("风电机组") == std::string::npos || wtext.find("光伏组件") != std::string::npos) {
    // The excerpt is cut after decoding, so 200 counts code points and no multi-byte character is
    // split.
    const std::u32string cps = xlsx::text::decode(wtext);
    check(false, 9, xlsx::text::encode(cps.substr(0, 200)));
  }

  // 10. Scenarios.
  const Json sc = api.call("scenarios", Json{{"raw", defaults}});
  check(sc.is_object() && sc.value("ok", false) && sc.value("rows", Json::array()).size() == 3, 10, sc.dump());

  // 11. Full workbook of the kept (wind) result.
  const auto last = api.last();
  check(last != nullptr, 11, "尚未计算");
  const fs::path full = fresh_folder() / "selftest.xlsx";
  const Json wrote = api.export_to_path(full.string(), Json{{"lang", "bi"}});
  check(wrote.value("ok", false), 11, text_of(wrote.value("error", Json())));
  const xlsx::ReadBook book = xlsx::read_workbook(full);
  check(book.sheet_names() == expected_sheets(), 11, join(book.sheet_names(), ", "));
  for (const auto& table_def : schema::TABLE_DEFS) {
    const xlsx::ReadSheet* sh = book.sheet(xlsx::sheet_name(table_def.name));
    // A missing sheet counts as 0 rows and fails the check below, which expects a header plus one
    // row per year: 25 years need 26 rows. The year count is the base run's, so the wind run must
    // span as many years.
    const int rows = sh ? sh->max_row : 0;
    check(rows == static_cast<int>(n) + 1, 11, xlsx::sheet_name(table_def.name) + ": " + std::to_string(rows));
  }

  // 12. Language modes on two tables.
  const double npv = last->result.metrics.get("project_npv");
  for (const std::string mode : {"bi", "en", "zh-CN", "zh-TW"}) {
    const fs::path path = fresh_folder() / ("selftest_" + mode + ".xlsx");
    const Json r = api.export_to_path(path.string(), Json{{"lang", mode}, {"tables", Json::array({"核心指标", "损益表"})}});
    check(r.value("ok", false), 12, mode + ": " + text_of(r.value("error", Json())));
    const xlsx::ReadBook b = xlsx::read_workbook(path);
    // Both sheet names are expected in English in all four modes, the Chinese ones included.
    check(b.sheet_names() == std::vector<std::string>{"Key Metrics", "Income Statement"}, 12,
          mode + ": " + join(b.sheet_names(), ", "));
    const xlsx::ReadSheet& km = *b.sheet("Key Metrics");
    if (mode == "zh-TW") check(km.text(1, 1) == "指標", 12, "OpenCC 繁体转换不可用");
    // The amount scale is the run's, whatever the language.
    const double factor =
        schema::amount_scale_of(static_cast<std::int64_t>(param_number(last->params, "amount_scale").value_or(1))).per_wan;
    std::optional<double> found;
    bool row_found = false;
    // Row 1 is the header. The search stops at the first NPV row even if its value is not a
    // number; found then stays empty and the check fails, instead of passing as zero.
    for (int row = 2; row <= km.max_row && !row_found; ++row) {
      if (km.text(row, 1).find("NPV") == std::string::npos) continue;
      row_found = true;
      found = km.number(row, 2);
    }
    // Rounds to two decimals as the expected cell value: 12345.678 becomes 1234567.8, then
    // 1234568, then 12345.68.
    const double want = std::round(npv * factor * 100) / 100;
    check(found && std::fabs(*found - want) <= 0.01, 12,
          mode + " 货币换算不符 " + (found ? std::to_string(*found) : std::string("—")));
    for (const auto& sh : b.sheets)
      for (const auto& [rc, cell] : sh.cells) {
        if (cell.kind != xlsx::ReadCell::Kind::text) continue;
        if (mode == "en") check(!xlsx::text::has_han(cell.text), 12, "英文版残留中文");
        // The amounts are in the run's scale (万 by default): a traditional workbook
        // writes it 萬元, never in simplified characters.
        if (mode == "zh-TW") check(cell.text.find("万元") == std::string::npos, 12, mode + " 繁体版残留简体「万元」");
      }
    // A failed check throws before this line, so the workbook that failed stays on disk for
    // inspection.
    fs::remove(path);
  }

  // 13. Values only: the full workbook holds no formula.
  for (const auto& sh : book.sheets)
    for (const auto& [rc, cell] : sh.cells) check(cell.formula.empty(), 13, "导出的工作簿不得包含公式单元格");
  fs::remove(full);

  // 14. The page's assets.
  for (const std::string name : {"index.html", "app.css", "app.js"})
    check(fs::is_regular_file(asset_path({"web", name})), 14, "web/" + name);

  // 15. The success line; a console that cannot take it changes nothing.
  const std::string line = "SELFTEST OK IRR=" + irr + " rows=" + std::to_string(n) +
                           " tables=" + std::to_string(schema::ALL_TABLE_NAMES.size()) +
                           " cards=" + std::to_string(schema::CARD_DEFS.size()) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

// CheckFailed derives from std::exception, so its handler must stand first or the step number
// would be lost. The second handler reports whatever else is thrown, such as a JSON type error,
// without a step.
int run_selftest() {
  try {
    return run();
  } catch (const CheckFailed& e) {
    std::fprintf(stderr, "SELFTEST FAILED (step %d): %s\n", e.step, e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SELFTEST FAILED: %s\n", e.what());
  }
  return 1;
}

}  // namespace tarvo::shell
