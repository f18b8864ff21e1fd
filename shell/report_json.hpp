// The page's JSON form of the typed report tables.
#pragma once

#include "schema/report_table.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

// {type, title, title_en, cols, cols_en, base (a matrix's), rows: [{cells, cls (when set)}],
//  footer}
Json table_json(const schema::TextTable& t);

// {type "glossary", title, title_en, cols, cols_en, rows: GLOSSARY as lists of four texts}
Json glossary_json();

// {type "combo", title, title_en, sections: [table_json of each]}
Json combo_json(const schema::ComboReport& c);

}  // namespace tarvo::shell
