#include "shell/report_json.hpp"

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
  out["rows"] = std::move(rows);
  out["footer"] = t.footer;
  return out;
}

}  // namespace tarvo::shell
