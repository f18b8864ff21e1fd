// Reading the Parameters sheet in order, whether its parts stand in one block of
// three columns (A to C) or in two side by side (A to C, then E to G).
#pragma once

#include <utility>
#include <vector>

#include "export/xlsx_reader.hpp"

namespace tarvo::xlsx {

// (row, column) of each label cell from row 2: the first block top to bottom, then
// the second.
inline std::vector<std::pair<int, int>> param_lines(const ReadSheet& ps) {
  std::vector<std::pair<int, int>> out;
  for (int col : {1, 5})
    for (int r = 2; r <= ps.max_row; ++r)
      if (const ReadCell* c = ps.cell(r, col); c && c->kind == ReadCell::Kind::text) out.emplace_back(r, col);
  return out;
}

}  // namespace tarvo::xlsx
