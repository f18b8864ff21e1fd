// The names failures go by where a person reads them: "KeyError: missing parameter
// 'x'". Our own refusals name themselves where they are worded (a form value that does
// not decode is a ValueError, a refused input an InvalidInput); every other failure is
// named by its standard type through the one table in failure.cpp.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tarvo::base {

// Who reads the name. The two readers name a few types differently, each for the
// reason given beside its row of the table.
enum class FailureReader {
  call,     // a page call that ended without a reply of its own
  refresh,  // the note of a market-data refresh that failed ("联网失败：…")
};

std::string_view failure_kind(const std::exception& e, FailureReader reader);
// "<kind>: <what()>".
std::string failure_text(const std::exception& e, FailureReader reader);

}  // namespace tarvo::base
