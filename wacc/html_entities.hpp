// The HTML5 table of named character references.
#pragma once

#include <span>
#include <string_view>

namespace tarvo::wacc {

struct NamedReference {
  std::string_view name;   // "amp;", "amp", "NotEqualTilde;", ...
  std::string_view value;  // UTF-8
};
extern const std::span<const NamedReference> HTML5_NAMED_REFERENCES;  // 2231

const NamedReference* find_named_reference(std::string_view name);

}  // namespace tarvo::wacc
