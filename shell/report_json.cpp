#include "shell/report_json.hpp"

#include "schema/cards.hpp"

namespace tarvo::shell {

Json table_json(const schema::TextTable& t) {
  Json rows = Json::array();
  for (const schema::TextRow& r : t.rows) {
    Json row;
    row["cells"] = r.cells;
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

}  // namespace tarvo::shell
