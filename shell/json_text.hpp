// Replies as one line of JSON text, written straight into one buffer. The bytes are
// exactly those of `Json::dump(-1, ' ', false, error_handler_t::replace)`: members in
// their order, UTF-8 as it is, the control characters and '"' and '\' escaped, an
// invalid byte sequence replaced by U+FFFD, numbers in the library's shortest form
// that reads back to the same double, NaN and infinities as null.
#pragma once

#include <string>
#include <string_view>

#include "shell/api.hpp"

namespace tarvo::shell {

std::string json_line(const Json& value);
void append_json(std::string& out, const Json& value);

// One JSON string literal of `s`, quotes included.
void append_json_string(std::string& out, std::string_view s);
// One JSON number as the library writes a double.
void append_json_number(std::string& out, double x);

}  // namespace tarvo::shell
