#include "export/text.hpp"

namespace tarvo::xlsx::text {

template <class Str, class View>
static Str replace_impl(View s, View from, View to) {
  Str out;
  if (from.empty()) return Str(s);
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == View::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Whole UTF-8 sequences never match inside one another, so a byte search finds
// exactly the code-point matches.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  return replace_impl<std::string, std::string_view>(s, from, to);
}

std::u32string replace_all(std::u32string_view s, std::u32string_view from,
                           std::u32string_view to) {
  return replace_impl<std::u32string, std::u32string_view>(s, from, to);
}

bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

}  // namespace tarvo::xlsx::text
