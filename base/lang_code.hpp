// Which Chinese a language code names: "zh" and "zh-CN" both mean Simplified Chinese
// (the page says "zh", the workbook's modes and packs "zh-CN"), "zh-TW" Traditional.
#pragma once

#include <string_view>

namespace tarvo::base {

inline bool is_simplified(std::string_view code) { return code == "zh" || code == "zh-CN"; }
inline bool is_chinese(std::string_view code) { return is_simplified(code) || code == "zh-TW"; }

}  // namespace tarvo::base
