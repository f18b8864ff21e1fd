// The page's form of the typed report tables: members in the page's order, a
// matrix's marked column after its heads, a row's "cls" only where it has one, and a
// decision cell's members only where they are set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "schema/decision.hpp"
#include "schema/dictionary.hpp"
#include "schema/lcoe.hpp"
#include "schema/tables.hpp"
#include "schema/wacc_pack.hpp"
#include "shell/report_json.hpp"

namespace tarvo::shell {
namespace {

// Compares the JSON written for report tables with the typed tables it was made from, member by
// member and in order. The helpers derive the expected member names from the typed value, so an
// optional member that is missing, superfluous or misplaced fails even if its value is right. Most
// tests build their tables from an engine run on the default parameters and walk them down to the
// cells. The decision format is also pinned as literal text, and the glossary by its size and
// sample rows.
std::vector<std::string> members(const Json& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

// Shared by the single text tables and the sections of the combined report, so both are held to
// the same form.
void expect_table(const schema::TextTable& t, const Json& j) {
  std::vector<std::string> heads = {"type", "title", "title_en", "cols", "cols_en"};
  // "base" is written only if the table has one, and its place is between the heads and the rows.
  if (t.base) heads.push_back("base");
  heads.insert(heads.end(), {"rows", "footer"});
  EXPECT_EQ(members(j), heads) << t.title;
  EXPECT_EQ(j["type"], schema::kind_name(t.kind));
  EXPECT_EQ(j["title"], t.title);
  EXPECT_EQ(j["title_en"], t.title_en);
  EXPECT_EQ(j["cols"], Json(t.cols));
  EXPECT_EQ(j["cols_en"], Json(t.cols_en));
  if (t.base) {
    EXPECT_EQ(j["base"], *t.base);
  }
  EXPECT_EQ(j["footer"], t.footer);
  // The sizes must agree before the loop, which indexes both sides by the same i.
  ASSERT_EQ(j["rows"].size(), t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const Json& row = j["rows"][i];
    // A row without a class must lack the member altogether; an empty "cls" would fail here,
    // though the value comparison below would accept it.
    const std::vector<std::string> expected =
        t.rows[i].cls.empty() ? std::vector<std::string>{"cells"} : std::vector<std::string>{"cells", "cls"};
    EXPECT_EQ(members(row), expected) << t.title << " " << i;
    EXPECT_EQ(row["cells"], Json(t.rows[i].cells)) << t.title << " " << i;
    EXPECT_EQ(row.value("cls", ""), t.rows[i].cls) << t.title << " " << i;
  }
}

// The page form of a template holding one row of `cells`.
Json one_row(std::vector<schema::DecisionCell> cells, schema::DecisionRowKind kind = schema::DecisionRowKind::val) {
  schema::DecisionTemplate d;
  schema::DecisionRow row;
  row.kind = kind;
  row.cells = std::move(cells);
  d.blocks = {{row}};
  // Block 0, row 0 is the row just put in. It is returned by value, as the whole document is gone
  // after this statement.
  return decision_json(d)["blocks"][0][0];
}

TEST(ReportJson, DecisionCellMembersInTheirOrderOnlyWhenStated) {
  using schema::CellAlign;
  using schema::CellInput;
  // The first cell states nothing but its text and must come out as "t" alone. In the third, a
  // shown input is written as null, which is not the same as leaving the member out, and it brings
  // an empty "value" along.
  const std::vector<schema::DecisionCell> cells = {
      {.t = "x"},
      {.t = "x", .span = 8, .align = CellAlign::right, .strong = true, .pad = "p", .sub = "s1"},
      {.t = "x", .input = CellInput::shown},
      {.t = "0.0", .span = 2, .align = CellAlign::left, .strong = true, .bal = "b3"},
  };
  // Comparing the dumped text also fixes the order of the members and the difference between a
  // number and a string.
  EXPECT_EQ(one_row(cells, schema::DecisionRowKind::balance).dump(),
            R"({"cls":"balance","cells":[{"t":"x"},)"
            R"({"t":"x","span":8,"align":"right","strong":true,"pad":"p","sub":"s1"},)"
            R"({"t":"x","input":null,"value":""},)"
            R"({"t":"0.0","span":2,"align":"left","strong":true,"bal":"b3"}]})");

  // An item row: where it belongs before its cells, and each kind of input.
  schema::DecisionTemplate d;
  // Whole amounts such as 100.0 are used so that the text shows whether the decimal point
  // survives.
  d.title = "T";
  d.title_en = "T en";
  d.dc_mw = 100.0;
  d.storage_mwh = 48.0;
  d.total_inv = 40000.0;
  schema::DecisionRow idc;
  idc.kind = schema::DecisionRowKind::item;
  idc.sec = 2;
  idc.key = "2a";
  idc.unit = "W";
  // "value" has two types: an input carries text, such as "0.08" beside the displayed 0.0800,
  // while an amount carries the number 800.0 and the mark "amount":true. The last cell has an
  // input but no value and still gets an empty "value".
  idc.cells = {
      {.t = "a"},
      {.t = "建设期利息 Interest", .input = CellInput::text, .value = "建设期利息 Interest"},
      {.t = "0.0800", .align = CellAlign::right, .input = CellInput::num, .value = "0.08"},
      {.t = "800.0", .align = CellAlign::right, .amount = 800.0},
      {.t = "", .span = 2, .input = CellInput::text},
  };
  // Three of the four blocks are empty and must still be written as [], so that a block keeps its
  // position. The item row likewise writes "param" and "role" although they are empty.
  d.blocks = {{idc}, {}, {}, {}};
  EXPECT_EQ(decision_json(d).dump(),
            R"({"type":"decision","title":"T","title_en":"T en","dc_mw":100.0,"storage_mwh":48.0,"total_inv":40000.0,)"
            R"("blocks":[[{"cls":"item","sec":2,"key":"2a","unit":"W","param":"","role":"","cells":[{"t":"a"},)"
            R"({"t":"建设期利息 Interest","input":"text","value":"建设期利息 Interest"},)"
            R"({"t":"0.0800","align":"right","input":"num","value":"0.08"},)"
            R"({"t":"800.0","align":"right","amount":true,"value":800.0},)"
            R"({"t":"","span":2,"input":"text","value":""}]}],[],[],[]]})");
}

// Builds the expected member list from what the cell sets, then checks the values. Reading with a
// default, such as 1 for the span, makes an absent member count as the unset value.
void expect_cell(const schema::DecisionCell& c, const Json& j, const std::string& where) {
  std::vector<std::string> heads = {"t"};
  if (c.span != 1) heads.push_back("span");
  if (c.align != schema::CellAlign::none) heads.push_back("align");
  if (c.strong) heads.push_back("strong");
  // Input and amount each bring a "value". A cell with both would expect that name twice, which no
  // object can match, so the two must exclude each other.
  if (c.input != schema::CellInput::none) heads.insert(heads.end(), {"input", "value"});
  if (c.amount) heads.insert(heads.end(), {"amount", "value"});
  if (!c.pad.empty()) heads.push_back("pad");
  if (!c.sub.empty()) heads.push_back("sub");
  if (!c.bal.empty()) heads.push_back("bal");
  EXPECT_EQ(members(j), heads) << where;
  EXPECT_EQ(j["t"], c.t) << where;
  EXPECT_EQ(j.value("span", 1), c.span) << where;
  EXPECT_EQ(j.value("align", ""), schema::align_name(c.align)) << where;
  // A shown input has no name to compare; it must be present and null.
  if (c.input == schema::CellInput::shown) {
    EXPECT_TRUE(j["input"].is_null()) << where;
  } else if (c.input != schema::CellInput::none) {
    EXPECT_EQ(j["input"], schema::input_name(c.input)) << where;
  }
  if (c.input != schema::CellInput::none) {
    EXPECT_EQ(j["value"], c.value) << where;
  }
  if (c.amount) {
    EXPECT_EQ(j["amount"], true) << where;
    // A whole amount such as 800 must stay a floating-point number and not turn into an integer.
    EXPECT_TRUE(j["value"].is_number_float()) << where;
    EXPECT_EQ(j["value"].get<double>(), *c.amount) << where;
  }
  EXPECT_EQ(j.value("pad", ""), c.pad) << where;
  EXPECT_EQ(j.value("sub", ""), c.sub) << where;
  EXPECT_EQ(j.value("bal", ""), c.bal) << where;
}

// Covers the default plant, the same run scaled by 0.5 with dollar names, and a wind run with
// another scale and unit.
TEST(ReportJson, DecisionAsThePageReadsIt) {
  const auto pv = engine::compute(engine::DEFAULTS);
  // Works on a copy, so the shared defaults keep their generation type for the other tests.
  engine::ParamSet wind_params = engine::DEFAULTS;
  wind_params.set("gen_type", std::string("wind"));
  const auto wind = engine::compute(wind_params);
  for (const schema::DecisionTemplate& d :
       {schema::build_decision(pv), schema::build_decision(pv, 0.5, std::string("万美元"), 0.5, "美元"),
        schema::build_decision(wind, 10.0, std::string("k"))}) {
    const Json j = decision_json(d);
    EXPECT_EQ(members(j),
              (std::vector<std::string>{"type", "title", "title_en", "dc_mw", "storage_mwh", "total_inv", "blocks"}));
    EXPECT_EQ(j["type"], "decision");
    EXPECT_EQ(j["title"], d.title);
    EXPECT_EQ(j["title_en"], d.title_en);
    EXPECT_EQ(j["dc_mw"].get<double>(), d.dc_mw);
    EXPECT_EQ(j["storage_mwh"].get<double>(), d.storage_mwh);
    EXPECT_EQ(j["total_inv"].get<double>(), d.total_inv);
    // The size checks on blocks, rows and cells are assertions because the loops index the JSON by
    // the typed sizes; going on after a mismatch would read past the end.
    ASSERT_EQ(j["blocks"].size(), d.blocks.size());
    for (std::size_t b = 0; b < d.blocks.size(); ++b) {
      ASSERT_EQ(j["blocks"][b].size(), d.blocks[b].size());
      for (std::size_t r = 0; r < d.blocks[b].size(); ++r) {
        const schema::DecisionRow& row = d.blocks[b][r];
        const Json& jr = j["blocks"][b][r];
        // Names the place of a failure, for example the title followed by "1/3 cell 0" for block
        // 1, row 3.
        const std::string where = d.title + " " + std::to_string(b) + "/" + std::to_string(r);
        const bool item = row.kind == schema::DecisionRowKind::item;
        // Only item rows carry the five members that say where they belong; other kinds go from
        // "cls" straight to the cells.
        const std::vector<std::string> heads =
            item ? std::vector<std::string>{"cls", "sec", "key", "unit", "param", "role", "cells"}
                 : std::vector<std::string>{"cls", "cells"};
        EXPECT_EQ(members(jr), heads) << where;
        EXPECT_EQ(jr["cls"], schema::kind_name(row.kind)) << where;
        if (item) {
          EXPECT_EQ(jr["sec"], row.sec) << where;
          EXPECT_TRUE(jr["sec"].is_number_integer()) << where;
          EXPECT_EQ(jr["key"], row.key) << where;
          EXPECT_EQ(jr["unit"], row.unit) << where;
          EXPECT_EQ(jr["param"], row.param) << where;
          EXPECT_EQ(jr["role"], row.role) << where;
        }
        ASSERT_EQ(jr["cells"].size(), row.cells.size()) << where;
        for (std::size_t c = 0; c < row.cells.size(); ++c)
          expect_cell(row.cells[c], jr["cells"][c], where + " cell " + std::to_string(c));
      }
    }
  }
}

// Writes each definition twice, once as the entry in TABLE_DEFS and once as a copy at another
// address, and expects the same result from both.
TEST(ReportJson, SeriesTableAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  const auto extra = schema::build_extra(run);
  for (const schema::TableDef& def : schema::TABLE_DEFS) {
    // A definition outside TABLE_DEFS is written from itself, not from the heads kept for those.
    const schema::TableDef copy = def;
    for (const schema::TableDef* table_def : {&def, &copy}) {
      const schema::SeriesTable t = schema::series_table(run, extra, *table_def, 0.5);
      // The scale of 0.5 makes the cells differ from the unscaled run wherever it applies; the
      // expected cells come from the same scaled table.
      const Json j = series_json(t);
      EXPECT_EQ(members(j), (std::vector<std::string>{"type", "name_en", "cols", "cols_en", "kinds", "rows"}))
          << def.name;
      EXPECT_EQ(j["type"], "series");
      EXPECT_EQ(j["name_en"], schema::table_name_en(def.name));
      // Titles, English titles and kinds are parallel lists with one entry per column, so each is
      // checked for length before it is indexed.
      ASSERT_EQ(j["cols"].size(), def.cols.size());
      ASSERT_EQ(j["cols_en"].size(), def.cols.size());
      ASSERT_EQ(j["kinds"].size(), def.cols.size());
      for (std::size_t c = 0; c < def.cols.size(); ++c) {
        EXPECT_EQ(j["cols"][c], def.cols[c].title);
        EXPECT_EQ(j["cols_en"][c], schema::en(def.cols[c].title));
        EXPECT_EQ(j["kinds"][c], schema::kind_name(def.cols[c].kind));
      }
      // The head and the rows can also be asked for separately. Head must equal the full table
      // without "rows", and the rows must equal that member, so the parts and the whole cannot
      // drift apart.
      Json head = j;
      head.erase("rows");
      EXPECT_EQ(series_head(*table_def), head);
      EXPECT_EQ(series_rows(t), j["rows"]);
      ASSERT_EQ(j["rows"].size(), t.rows());
      for (std::size_t i = 0; i < t.rows(); ++i) {
        const Json& row = j["rows"][i];
        EXPECT_EQ(members(row), (std::vector<std::string>{"k", "cells"}));
        // The row key must be an integer; a floating-point key could compare equal in the next
        // line and slip through.
        EXPECT_TRUE(row["k"].is_number_integer());
        EXPECT_EQ(row["k"], t.k[i]);
        ASSERT_EQ(row["cells"].size(), def.cols.size());
        for (std::size_t c = 0; c < def.cols.size(); ++c) EXPECT_EQ(row["cells"][c], t.cell(i, c));
      }
    }
  }
}

// Four builders run on one result, and expect_table decides for each table which optional members
// it must have.
TEST(ReportJson, TextTableAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  for (const schema::TextTable& t : {schema::build_lcoe(run), schema::build_wacc(run, Json()),
                                     schema::build_wacc_compare(run, Json()), schema::build_wacc_sens(run, Json())})
    expect_table(t, table_json(t));
}

TEST(ReportJson, ComboAsThePageReadsIt) {
  const auto run = engine::compute(engine::DEFAULTS);
  const schema::ComboReport pack = schema::build_wacc_pack(run, Json());
  const Json j = combo_json(pack);
  EXPECT_EQ(members(j), (std::vector<std::string>{"type", "title", "title_en", "sections"}));
  EXPECT_EQ(j["type"], "combo");
  EXPECT_EQ(j["title"], pack.title);
  EXPECT_EQ(j["title_en"], pack.title_en);
  // Sections are matched by index, so their order counts as well as their number.
  ASSERT_EQ(j["sections"].size(), pack.sections.size());
  for (std::size_t i = 0; i < pack.sections.size(); ++i) expect_table(pack.sections[i], j["sections"][i]);
}

TEST(ReportJson, GlossaryAsThePageReadsIt) {
  const Json g = glossary_json();
  EXPECT_EQ(g.dump(), glossary_json().dump());  // the same content every call
  EXPECT_EQ(members(g), (std::vector<std::string>{"type", "title", "title_en", "cols", "cols_en", "rows"}));
  EXPECT_EQ(g["type"], "glossary");
  EXPECT_EQ(g["title"], "术语表");
  EXPECT_EQ(g["title_en"], "Glossary");
  EXPECT_EQ(g["cols"], Json({"缩写 / 术语", "英文全称", "中文", "说明"}));
  EXPECT_EQ(g["cols_en"], Json({"Term", "Full name", "Chinese", "Note"}));
  // The count and the indexes below are fixed: a term added or moved in the glossary needs these
  // numbers changed with it.
  ASSERT_EQ(g["rows"].size(), 34u);
  for (const auto& r : g["rows"]) EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(g["rows"][5], Json({"ICR", "Interest Coverage Ratio", "利息保障倍数", "EBIT ÷ 利息支出"}));
  EXPECT_EQ(g["rows"][33][0], "Tax holiday");
  // Emptying a caller's own copy must leave the next answer with all 34 rows.
  auto copy = glossary_json();
  copy["rows"].clear();
  EXPECT_EQ(glossary_json()["rows"].size(), 34u);
}

}  // namespace
}  // namespace tarvo::shell
