/*
 * Turns the schema's report structures into JSON objects, each with a `type` from kind_name by
 * which a reader tells them apart. Text tables, the glossary and decision templates are built
 * whole, and a combo nests one complete text table per section. A series report comes in two
 * halves, the head with its columns and the rows with their cells, which series_json joins and a
 * caller may also take singly. Column heads of the tables in TABLE_DEFS are built once per process
 * and handed out as copies, so callers may move from what they get.
 */
#include "shell/report_json.hpp"

#include <functional>

#include "schema/cards.hpp"
#include "schema/dictionary.hpp"
#include "shell/api_internal.hpp"

namespace tarvo::shell {

Json table_json(const schema::TextTable& t) {
  Json rows = Json::array();
  for (const schema::TextRow& r : t.rows) {
    Json row;
    row["cells"] = r.cells;
    // `cls` and, further down, `base` are left out when the source has none, so a reader must
    // allow for the missing key.
    if (!r.cls.empty()) row["cls"] = r.cls;
    rows.push_back(std::move(row));
  }
  Json out;
  out["type"] = schema::kind_name(t.kind);
  out["title"] = t.title;
  out["title_en"] = t.title_en;
  out["cols"] = t.cols;
  out["cols_en"] = t.cols_en;
  if (t.base) out["base"] = *t.base;
  out["rows"] = std::move(rows);
  out["footer"] = t.footer;
  return out;
}

Json glossary_json() {
  Json rows = Json::array();
  // Each row is a bare array of four cells, unlike the rows of table_json, which are objects with
  // a `cells` member.
  for (const schema::GlossaryRow& g : schema::GLOSSARY) rows.push_back({g.term, g.full_name, g.chinese, g.note});
  Json out;
  out["type"] = schema::kind_name(schema::ReportKind::glossary);
  out["title"] = schema::special_table(schema::SpecialId::glossary).name;
  out["title_en"] = "Glossary";
  out["cols"] = schema::GLOSSARY_COLS;
  out["cols_en"] = schema::GLOSSARY_COLS_EN;
  out["rows"] = std::move(rows);
  return out;
}

Json combo_json(const schema::ComboReport& c) {
  Json sections = Json::array();
  for (const schema::TextTable& t : c.sections) sections.push_back(table_json(t));
  Json out;
  out["type"] = schema::kind_name(schema::ReportKind::combo);
  out["title"] = c.title;
  out["title_en"] = c.title_en;
  out["sections"] = std::move(sections);
  return out;
}

namespace {

Json decision_cell(const schema::DecisionCell& c) {
  // An upper bound on the members: four for t, span, align and strong, two for a value with its
  // input or amount mark, and one for each filled pad, sub and bal. A cell with an amount and a
  // sub asks for 4 + 2 + 1 = 7.
  Json out = reserved_object(4 + (c.input != schema::CellInput::none || c.amount ? 2 : 0) + !c.pad.empty() +
                             !c.sub.empty() + !c.bal.empty());
  out["t"] = c.t;
  // Defaults are not written: a missing span means 1, a missing align none, a missing strong
  // false.
  if (c.span != 1) out["span"] = c.span;
  if (c.align != schema::CellAlign::none) out["align"] = schema::align_name(c.align);
  if (c.strong) out["strong"] = true;
  // Input takes precedence: a cell with both an input kind and an amount writes `c.value` and
  // drops the amount. The `shown` kind is written as a null `input`, which differs from having no
  // `input` key.
  if (c.input != schema::CellInput::none) {
    out["input"] = c.input == schema::CellInput::shown ? Json() : Json(schema::input_name(c.input));
    out["value"] = c.value;
  } else if (c.amount) {
    out["amount"] = true;
    out["value"] = *c.amount;
  }
  if (!c.pad.empty()) out["pad"] = c.pad;
  if (!c.sub.empty()) out["sub"] = c.sub;
  if (!c.bal.empty()) out["bal"] = c.bal;
  return out;
}

Json decision_row(const schema::DecisionRow& r) {
  const bool item = r.kind == schema::DecisionRowKind::item;
  // Seven members for an item, which carries five descriptive fields besides cls and cells; two
  // for other kinds.
  Json out = reserved_object(item ? 7 : 2);
  out["cls"] = schema::kind_name(r.kind);
  if (item) {
    out["sec"] = r.sec;
    out["key"] = r.key;
    out["unit"] = r.unit;
    out["param"] = r.param;
    out["role"] = r.role;
  }
  Json cells = Json::array();
  // A reference to the array inside `cells`, taken to reserve its space; it must not be used once
  // `cells` is moved from below.
  auto& list = cells.get_ref<Json::array_t&>();
  list.reserve(r.cells.size());
  for (const schema::DecisionCell& c : r.cells) list.push_back(decision_cell(c));
  out["cells"] = std::move(cells);
  return out;
}

// The three arrays run in parallel: entry i of cols, cols_en and kinds describes column i.
SeriesColumns make_columns(const schema::TableDef& table_def) {
  std::vector<std::string> titles;
  SeriesColumns h{Json::array(), Json::array(), Json::array()};
  for (const auto& c : table_def.cols) {
    titles.emplace_back(c.title);
    h.kinds.push_back(schema::kind_name(c.kind));
  }
  h.cols = titles;
  h.cols_en = schema::en_list(titles);
  return h;
}

// Finds the cached head by the address of the definition, not its content, so a copy of a listed
// definition gives nullptr. The list is filled on the first call, which the language makes safe
// across threads, and is not changed afterwards.
const SeriesColumns* known_columns(const schema::TableDef& table_def) {
  static const std::vector<SeriesColumns> heads = [] {
    std::vector<SeriesColumns> out;
    for (const auto& s : schema::TABLE_DEFS) out.push_back(make_columns(s));
    return out;
  }();
  // std::less orders any two pointers, also one into another array.
  const std::less<const schema::TableDef*> before;
  const schema::TableDef* first = schema::TABLE_DEFS.data();
  if (before(&table_def, first) || !before(&table_def, first + schema::TABLE_DEFS.size())) return nullptr;
  // `heads` was filled in TABLE_DEFS order, so the distance from the first definition is the index
  // in both.
  return &heads[static_cast<std::size_t>(&table_def - first)];
}

}  // namespace

// `blocks` nests three deep: blocks, their rows, and the cells inside each row object.
Json decision_json(const schema::DecisionTemplate& d) {
  Json blocks = Json::array();
  auto& block_list = blocks.get_ref<Json::array_t&>();
  block_list.reserve(d.blocks.size());
  for (const auto& block : d.blocks) {
    Json rows = Json::array();
    auto& row_list = rows.get_ref<Json::array_t&>();
    row_list.reserve(block.size());
    for (const schema::DecisionRow& r : block) row_list.push_back(decision_row(r));
    block_list.push_back(std::move(rows));
  }
  Json out = reserved_object(7);
  out["type"] = schema::kind_name(schema::ReportKind::decision);
  out["title"] = d.title;
  out["title_en"] = d.title_en;
  out["dc_mw"] = d.dc_mw;
  out["storage_mwh"] = d.storage_mwh;
  out["total_inv"] = d.total_inv;
  out["blocks"] = std::move(blocks);
  return out;
}

// A definition outside TABLE_DEFS has its columns built anew on each call.
SeriesColumns series_columns(const schema::TableDef& table_def) {
  const SeriesColumns* cached = known_columns(table_def);
  return cached ? *cached : make_columns(table_def);
}

Json series_head(const schema::TableDef& table_def) {
  SeriesColumns head = series_columns(table_def);
  // Five members are added here; the sixth place is for the `rows` that series_json appends.
  Json out = reserved_object(6);
  auto& members = out.get_ref<Json::object_t&>();
  members.emplace("type", schema::kind_name(schema::ReportKind::series));
  members.emplace("name_en", schema::table_name_en(table_def.name));
  members.emplace("cols", std::move(head.cols));
  members.emplace("cols_en", std::move(head.cols_en));
  members.emplace("kinds", std::move(head.kinds));
  return out;
}

// `table.cells` is one flat row-major list whose row width is the definition's column count: with
// 5 columns, row 2, column 3 is at 2 * 5 + 3 = 13. It must hold rows() times that width, and `k`
// one entry per row.
Json series_rows(const schema::SeriesTable& table) {
  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(table.rows());
  const std::size_t width = table.def->cols.size();
  for (std::size_t i = 0; i < table.rows(); ++i) {
    Json cells = Json::array();
    auto& cell_list = cells.get_ref<Json::array_t&>();
    cell_list.reserve(width);
    for (std::size_t c = 0; c < width; ++c) cell_list.emplace_back(table.cells[i * width + c]);
    Json row = reserved_object(2);
    auto& members = row.get_ref<Json::object_t&>();
    members.emplace("k", table.k[i]);
    members.emplace("cells", std::move(cells));
    rows.get_ref<Json::array_t&>().push_back(std::move(row));
  }
  return rows;
}

Json series_json(const schema::SeriesTable& table) {
  Json out = series_head(*table.def);
  out.get_ref<Json::object_t&>().emplace("rows", series_rows(table));
  return out;
}

}  // namespace tarvo::shell
