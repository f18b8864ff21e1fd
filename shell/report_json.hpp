// The page's JSON form of the typed report tables.
#pragma once

#include "schema/decision.hpp"
#include "schema/report_table.hpp"
#include "schema/tables.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

// {type, title, title_en, cols, cols_en, base (a matrix's), rows: [{cells, cls (when set)}],
//  footer}
Json table_json(const schema::TextTable& t);

// {type "glossary", title, title_en, cols, cols_en, rows: GLOSSARY as lists of four texts}
Json glossary_json();

// {type "combo", title, title_en, sections: [table_json of each]}
Json combo_json(const schema::ComboReport& c);

// {type "decision", title, title_en, dc_mw, storage_mwh, total_inv, blocks: [[row, ...] x 4]}:
// a row is {cls, then an item's sec, key, unit, param, role, then cells}; a cell is
// {t, span (when not 1), align (when given), strong (when set), input and value (an
// input cell's; a shown price's input is null), amount true and value (an amount's),
// pad, sub, bal (when set)}.
Json decision_json(const schema::DecisionTemplate& d);

// The columns of a series table as the replies list them: the titles, their English
// and the column kinds. Those of TABLE_DEFS are built once per process.
struct SeriesColumns {
  Json cols, cols_en, kinds;
};
SeriesColumns series_columns(const schema::TableDef& table_def);

// One series table: {type "series", name_en, cols, cols_en, kinds, rows: [{k, cells}, ...]},
// one row per project year; the head is every member before `rows`.
Json series_head(const schema::TableDef& table_def);
Json series_rows(const schema::SeriesTable& table);
Json series_json(const schema::SeriesTable& table);

}  // namespace tarvo::shell
