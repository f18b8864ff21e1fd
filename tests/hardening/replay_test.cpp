// Every kept fuzz input, fed again to its entry: what the fuzzer once found (or
// reached) must keep working in every build, the sanitizer build included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.hpp"

namespace {

namespace fs = std::filesystem;

// Turns the registered fuzz targets into one parameterised test each. The names gathered here
// become the parameters, and each name then serves twice: to look its target up again and to pick
// the corpus folder of the same name. A target whose folder is missing or empty fails, so it can't
// pass with nothing replayed.
std::vector<std::string> target_names() {
  std::vector<std::string> out;
  for (const auto& t : tarvo::fuzz::targets()) out.emplace_back(t.name);
  return out;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, EveryKeptInputIsHandled) {
  const auto* target = tarvo::fuzz::find_target(GetParam());
  ASSERT_NE(target, nullptr);
  const fs::path dir = fs::path(TARVO_CORPUS_DIR) / GetParam();
  ASSERT_TRUE(fs::is_directory(dir)) << "no corpus folder " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  ASSERT_FALSE(files.empty()) << "empty corpus folder " << dir;
  // Directory iteration has no fixed order; sorting makes each run replay the files in the same
  // sequence.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    try {
      target->run(bytes);
    } catch (const std::exception& e) {
      // Caught per file, so one throwing input doesn't keep the later ones from running.
      ADD_FAILURE() << f.filename().string() << ": " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus, ::testing::ValuesIn(target_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
