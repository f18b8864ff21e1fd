// The constant tables of the comparison runs.
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::shell {

struct SensDriver {
  std::string_view label;
  std::string_view label_en;
  std::string_view key;
};

extern const std::vector<SensDriver> SENS_DRIVERS;       // 12, in row order
extern const std::vector<int> TERM_LEVELS;               // loan tenors in years
extern const std::vector<double> SENS_FACTORS;           // 0.9, 1.0, 1.1
extern const std::vector<std::string_view> SENS_LEVELS;  // the level labels sent with the rows

}  // namespace tarvo::shell
