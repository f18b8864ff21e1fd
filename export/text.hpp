// Code-point level text helpers for the export languages. Every length, order
// and character class here counts Unicode code points, never UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"

namespace tarvo::xlsx::text {

// UTF-8 <-> code points and the white-space class (malformed bytes decode to U+FFFD).
using base::decode;
using base::encode;
using base::is_space;
using base::length;

// The classes of Chinese characters (base/text.hpp).
using base::has_cjk;
using base::has_han;
using base::is_cjk;
using base::is_han;

// Every occurrence of a text replaced (base/text.hpp).
using base::replace_all;

bool starts_with(std::string_view s, std::string_view p);
bool contains(std::string_view s, std::string_view p);

}  // namespace tarvo::xlsx::text
