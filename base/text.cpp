/*
 * Reads and writes UTF-8 by code point and builds the text helpers on that. The scanning functions
 * step through their input with next_code_point, which moves a byte index, so malformed bytes
 * count the same way in each of them. decode and encode convert whole texts, while replace_all
 * matches raw units and never decodes.
 */
#include "base/text.hpp"

namespace tarvo::base {

// Needs i < s.size(), since the first byte is read unchecked. The bytes E5 B9 B4 give 0x5000 |
// 0xE40 | 0x34 = U+5E74 and move i by 3.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead bytes C0 and C1 are left out: they could only spell ASCII in two bytes.
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    const char32_t c = (char32_t(b0 & 0x1F) << 6) | at(1);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    // Overlong forms and surrogates are refused here and fall through to the replacement below.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (char32_t(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  // Exactly one byte is consumed, so loops always advance and the next byte gets its own chance to
  // start a character. A text cut after E5 B9 yields two U+FFFD.
  ++i;
  return U'\uFFFD';
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each byte is its own code point: E9 becomes C3 A9.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_cjk(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }
bool is_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool has_cjk(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (is_cjk(next_code_point(s, i))) return true;
  return false;
}

bool has_han(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (is_han(next_code_point(s, i))) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t j = b;
    // The probe moves j, not b, so b stays at the start of the first character kept.
    if (!is_space(next_code_point(s, j))) break;
    b = j;
  }
  // For "  a b " b is 2 and e ends at 5, giving "a b"; all white space leaves e == b and an empty
  // view.
  std::size_t e = b;  // end of the last code point that is not white space
  for (std::size_t i = b; i < s.size();) {
    if (!is_space(next_code_point(s, i))) e = i;
  }
  return s.substr(b, e - b);
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string without_bidi_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    // Copies the source bytes rather than re-encoding, so malformed bytes pass unchanged.
    if (!is_bidi_control(next_code_point(s, i))) out.append(s, start, i - start);
  }
  return out;
}

std::string collapse_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (is_space(next_code_point(s, i))) {
      // A run is only noted here and written before the next visible character, so leading and
      // trailing white space vanish.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(s, start, i - start);
  }
  return out;
}

namespace {

template <class Str, class View>
Str replace_each(View s, View from, View to) {
  // An empty pattern matches without advancing pos, so the loop below would never end.
  if (from.empty()) return Str(s);
  Str out;
  std::size_t pos = 0;
  // The search resumes after the match in the source, so inserted text is not searched again: "aa"
  // to "a" turns "aaa" into "aa".
  for (std::size_t hit; (hit = s.find(from, pos)) != View::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  return replace_each<std::string>(s, from, to);
}

std::u32string replace_all(std::u32string_view s, std::u32string_view from, std::u32string_view to) {
  return replace_each<std::u32string>(s, from, to);
}

}  // namespace tarvo::base
