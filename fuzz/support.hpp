// What the entries share: the sandbox folder and a way to cut bytes into pieces.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::fuzz {

const std::filesystem::path& sandbox_root();

// `bytes` cut at every `sep` (the separators dropped, empty pieces kept).
inline std::vector<std::string_view> split(std::string_view bytes, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = bytes.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(bytes.substr(start));
      return out;
    }
    out.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

// Replaces the file whole (the entries write their own inputs; no reader runs meanwhile).
void put_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarvo::fuzz
