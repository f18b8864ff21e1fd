// File helpers of the market-data tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvo::wacc::testing {

// Reads in binary mode, so tests compare exact bytes; a file that cannot be opened yields an empty
// string.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  // Opening a stream for writing creates no folders, hence this step.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace tarvo::wacc::testing
