// The libFuzzer program of one target; TARVO_FUZZ_TARGET names it at build time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/entries.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarvo::fuzz::isolate_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tarvo::fuzz::Target* target = tarvo::fuzz::find_target(TARVO_FUZZ_TARGET);
  if (!target) std::abort();
  target->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
