// The page's JSON form of the typed report tables.
#pragma once

#include "schema/report_table.hpp"
#include "shell/api.hpp"

namespace tarvo::shell {

// {type, title, title_en, cols, cols_en, rows: [{cells, cls (when set)}], footer}
Json table_json(const schema::TextTable& t);

}  // namespace tarvo::shell
