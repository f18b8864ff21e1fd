// Lookups on the dictionary and the bilingual row builder of the report tables.
#include "schema/dictionary.hpp"

#include <stdexcept>
#include <utility>

#include "schema/english.hpp"
#include "schema/report_table.hpp"

namespace tarvo::schema {

namespace {

// Built on first use, so lookups work from other files' static initialisers too.
const Dictionary& dictionary() {
  static const Dictionary d = [] {
    Dictionary m;
    for (const auto& [zh, english] : english_at(PAGE))
      if (!m.emplace(zh, english).second)
        throw std::logic_error("duplicate dictionary key: " + std::string(zh));
    return m;
  }();
  return d;
}

}  // namespace

const Dictionary& EN = dictionary();

const std::string& en(std::string_view zh) {
  static const std::string none;
  const Dictionary& d = dictionary();
  auto it = d.find(zh);
  return it == d.end() ? none : it->second;
}

std::string bi(std::string_view zh, std::string_view sep) {
  const std::string& e = en(zh);
  std::string out(zh);
  if (!e.empty() && e != zh) {
    out += sep;
    out += e;
  }
  return out;
}

std::vector<std::string> en_list(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(en(s));
  return out;
}

TextRow text_row(std::string_view item, std::string value, std::string unit, std::string_view note,
                 std::string_view cls) {
  return TextRow{{bi(item), std::move(value), std::move(unit), bi(note)}, std::string(cls)};
}

}  // namespace tarvo::schema
