/*
 * Prefix and substring tests that compare raw bytes, decoding nothing.
 */
#include "export/text.hpp"

namespace tarvo::xlsx::text {

bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }
// An empty `p` is always found.
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

}  // namespace tarvo::xlsx::text
