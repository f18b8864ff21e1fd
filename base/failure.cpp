// One row per standard failure type, the most particular first: the first row whose
// type the failure has names it.
#include "base/failure.hpp"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tarvo::base {

namespace {

using json = nlohmann::ordered_json;

template <class T>
bool is(const std::exception& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

struct FailureName {
  bool (*matches)(const std::exception&);
  std::string_view call;
  std::string_view refresh;
};

// A call's failure keeps to the five names its replies carry (KeyError, ValueError,
// ArithmeticError, RuntimeError and Error for the rest); the refresh note also tells
// which step of the refresh broke: the data a server sent, a file or a socket, memory.
constexpr FailureName FAILURE_NAMES[] = {
    {is<json::type_error>, "Error", "TypeError"},
    {is<json::parse_error>, "Error", "ValueError"},
    {is<json::out_of_range>, "Error", "KeyError"},
    {is<std::system_error>, "RuntimeError", "OSError"},  // filesystem_error included
    {is<std::bad_alloc>, "Error", "MemoryError"},
    {is<std::invalid_argument>, "ValueError", "ValueError"},
    {is<std::domain_error>, "Error", "ValueError"},
    // In a call it is a key the run lacks (a parameter, an annual array, a choice list:
    // the engine and the report builders throw it so); in the refresh it can only be a
    // position past the end of a text or a list.
    {is<std::out_of_range>, "KeyError", "IndexError"},
    {is<std::range_error>, "ArithmeticError", "RuntimeError"},
    {is<std::overflow_error>, "ArithmeticError", "RuntimeError"},
    {is<std::runtime_error>, "RuntimeError", "RuntimeError"},
};
constexpr FailureName ANY_OTHER{nullptr, "Error", "RuntimeError"};

}  // namespace

std::string_view failure_kind(const std::exception& e, FailureReader reader) {
  const FailureName* name = &ANY_OTHER;
  for (const FailureName& row : FAILURE_NAMES)
    if (row.matches(e)) {
      name = &row;
      break;
    }
  return reader == FailureReader::call ? name->call : name->refresh;
}

std::string failure_text(const std::exception& e, FailureReader reader) {
  std::string out(failure_kind(e, reader));
  out += ": ";
  out += e.what();
  return out;
}

}  // namespace tarvo::base
