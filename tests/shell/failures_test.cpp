// The names failures go by: what a page call and a market-data refresh put before a
// failure's message. The two readers differ on purpose for a few types (base/failure.cpp
// says why); these cases pin both readers' texts.
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "schema/params.hpp"
#include "shell/api_internal.hpp"

namespace tarvo::test {
namespace {

using base::FailureReader;

// Both readers' texts of what `throw_it` throws.
std::pair<std::string, std::string> both_readers(void (*throw_it)()) {
  try {
    throw_it();
  } catch (const std::exception& e) {
    return {base::failure_text(e, FailureReader::call), base::failure_text(e, FailureReader::refresh)};
  }
  return {"nothing thrown", "nothing thrown"};
}

TEST(Failures, EachReaderNamesAStandardFailure) {
  // Each text begins so; the library's own messages (files, memory, JSON) go on in its words.
  struct Case {
    const char* what;
    void (*throw_it)();
    const char* call;
    const char* refresh;
  };
  const Case cases[] = {
      {"missing key", [] { throw std::out_of_range("missing parameter 'x'"); }, "KeyError: missing parameter 'x'",
       "IndexError: missing parameter 'x'"},
      {"bad value", [] { throw std::invalid_argument("bad"); }, "ValueError: bad", "ValueError: bad"},
      {"arithmetic", [] { throw std::overflow_error("big"); }, "ArithmeticError: big", "RuntimeError: big"},
      {"runtime", [] { throw std::runtime_error("broke"); }, "RuntimeError: broke", "RuntimeError: broke"},
      {"file", [] { throw std::filesystem::filesystem_error("gone", std::make_error_code(std::errc::io_error)); },
       "RuntimeError: filesystem error", "OSError: filesystem error"},
      {"memory", [] { throw std::bad_alloc(); }, "Error: ", "MemoryError: "},
      {"JSON", [] { (void)nlohmann::ordered_json(1).get<std::string>(); }, "Error: [json.exception.type_error",
       "TypeError: [json.exception.type_error"},
      {"domain", [] { throw std::domain_error("d"); }, "Error: d", "ValueError: d"},
      {"other", [] { throw std::logic_error("l"); }, "Error: l", "RuntimeError: l"},
  };
  for (const Case& c : cases) {
    const auto [call, refresh] = both_readers(c.throw_it);
    EXPECT_TRUE(call.starts_with(c.call)) << c.what << ": " << call;
    EXPECT_TRUE(refresh.starts_with(c.refresh)) << c.what << ": " << refresh;
  }
}

TEST(Failures, OurOwnRefusalsNameThemselvesInACall) {
  // A form value that does not decode is a ValueError whatever its own kind says.
  const schema::NumberError not_a_number("「装机容量」不是有效数字：x", "cap_dc_mw");
  EXPECT_EQ(shell::failure_text(not_a_number), "ValueError: 「装机容量」不是有效数字：x");
  EXPECT_EQ(shell::failure_text(std::out_of_range("missing parameter 'x'")), "KeyError: missing parameter 'x'");
}

}  // namespace
}  // namespace tarvo::test
