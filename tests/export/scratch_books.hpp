// A private folder for the workbooks a test program writes, removed when its suite
// ends. One per file, named at static initialisation so that the removal is
// registered before the tests run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarvo::test {

class ScratchBooks {
 public:
  explicit ScratchBooks(const std::string& prefix)
      : dir_(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()))) {
    ::testing::AddGlobalTestEnvironment(new Remove(dir_));
  }
  // The folder, made on first use.
  const std::filesystem::path& dir() const {
    std::filesystem::create_directories(dir_);
    return dir_;
  }

 private:
  struct Remove : ::testing::Environment {
    explicit Remove(std::filesystem::path d) : dir(std::move(d)) {}
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
  };
  std::filesystem::path dir_;
};

}  // namespace tarvo::test
