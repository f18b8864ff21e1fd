// UTF-8 and white space, the one definition every subsystem reads text with. Lengths
// and classes count Unicode code points, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::base {

// The code point at s[i], advancing i past it. A byte that does not start a well-formed
// sequence (overlong forms and surrogates included) reads as U+FFFD and advances one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// Bytes read as Latin-1 (as the market-data pages are served), one code point each.
std::string latin1_to_utf8(std::string_view bytes);

std::u32string decode(std::string_view s);
std::string encode(std::u32string_view s);
std::size_t length(std::string_view s);  // in code points

// White space as Unicode defines it (the set Python's str.strip uses): ASCII blanks and
// controls 0x09–0x0D and 0x1C–0x20, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000, the ideographic space a Chinese keyboard types.
bool is_space(char32_t c);

// CJK character for detecting and deleting Chinese: U+3400–U+9FFF.
bool is_cjk(char32_t c);
// Member of a Chinese run for piecewise translation: U+4E00–U+9FFF.
bool is_han(char32_t c);
bool has_cjk(std::string_view s);
bool has_han(std::string_view s);

// Leading and trailing white space removed.
std::string_view trim(std::string_view s);
// Every run of white space one blank, the ends trimmed.
std::string collapse_ws(std::string_view s);

// The marks that reorder how text is shown: U+061C, U+200E, U+200F, U+202A–U+202E and
// U+2066–U+2069. In a file name they disguise its end ("…\u202Exslx.exe" shows as
// "…exe.xlsx"), so names offered for download go without them.
bool is_bidi_control(char32_t c);
std::string without_bidi_controls(std::string_view s);

// Every non-overlapping occurrence of `from` replaced, left to right; an empty `from`
// leaves s as it is. Whole UTF-8 sequences never match inside one another, so a byte
// search finds exactly the code-point matches.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::u32string replace_all(std::u32string_view s, std::u32string_view from, std::u32string_view to);

}  // namespace tarvo::base
