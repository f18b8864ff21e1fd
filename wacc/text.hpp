// Small UTF-8 text helpers shared by the table parsers and the number reader.
// White space is the Unicode set (no-break space included), because the
// pages carry &nbsp; and Latin-1 0xA0 between words.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::wacc::text {

bool is_space(char32_t c);
// Next code point at s[i], advancing i; an invalid byte reads as itself.
char32_t next_cp(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
std::size_t cp_count(std::string_view s);
std::string latin1_to_utf8(std::string_view bytes);
std::string_view trim(std::string_view s);
std::string collapse_ws(std::string_view s);  // runs -> one blank, trimmed

}  // namespace tarvo::wacc::text
