// Writers killed at random moments: every file they keep must be whole afterwards,
// the old version or the new one, never a torn mix. The writers are real tarvo-cli
// processes; the kills are SIGKILL, which no program can catch or clean up after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "export/xlsx_reader.hpp"
#include "fuzz/entries.hpp"
#include "shell/api.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tarvo::shell::Json;

constexpr int kRounds = 24;

fs::path fresh_dir(const std::string& tag) {
  fs::path d = fs::temp_directory_path() / ("tarvo-kill-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// tarvo-cli with these arguments, stdin from `input`, output discarded.
pid_t spawn_cli(const std::vector<std::string>& args, const fs::path& input) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all{TARVO_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, TARVO_CLI, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Runs to the end (seeding) or is killed after `delay`; returns how long it ran.
std::chrono::microseconds run_cli(const std::vector<std::string>& args, const fs::path& input,
                                  std::optional<std::chrono::microseconds> delay) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = spawn_cli(args, input);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return {};
  if (delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
}

// Kill moments spread over one whole undisturbed run, however fast this build is.
std::uniform_int_distribution<long> kill_moments(std::chrono::microseconds whole_run) {
  return std::uniform_int_distribution<long>(0, std::max<long>(1000, whole_run.count() * 11 / 10));
}

// Form values big enough that one write takes a while; every value names its batch.
Json batch_values(int batch) {
  Json v = Json::object();
  for (int i = 0; i < 1000; ++i) v["field_" + std::to_string(i)] = "第" + std::to_string(batch) + "批 " + std::string(16, 'x');
  return v;
}

// A whole file of one batch: parses, and every value carries the same batch tag.
void expect_whole(const fs::path& file) {
  SCOPED_TRACE(file.string());
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "missing";
  const std::string text(std::istreambuf_iterator<char>(in), {});
  Json doc = Json::parse(text, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << "torn file of " << text.size() << " bytes";
  ASSERT_TRUE(doc.contains("values") && doc["values"].is_object());
  const Json& v = doc["values"];
  ASSERT_EQ(v.size(), 1000u);
  const std::string tag = v.begin()->get<std::string>();
  for (const auto& [k, x] : v.items()) ASSERT_EQ(x, tag) << k;
}

class Kill : public ::testing::Test {
 protected:
  void SetUp() override {
    tarvo::fuzz::isolate_process();
    root = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    profiles = root / "data" / "Tarvo Financial Model" / "profiles";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root, profiles;
};

TEST_F(Kill, ProfilesAndTheLastSessionSurviveKilledSessions) {
  // Requests for many batches; a round is killed somewhere inside them.
  const fs::path seed = root / "seed.txt", input = root / "requests.txt";
  {
    std::ofstream first(seed, std::ios::binary), out(input, std::ios::binary);
    for (int b = 0; b < 40; ++b) {
      Json values = batch_values(b);
      for (std::ofstream* f : {&first, &out}) {
        if (f == &first && b > 0) continue;
        *f << Json{{"call", "save_profile"}, {"args", {{"name", "方案 A"}, {"values", values}}}}.dump() << "\n";
        *f << Json{{"call", "autosave"}, {"args", {{"values", values}}}}.dump() << "\n";
      }
    }
  }
  run_cli({"session"}, seed, std::nullopt);
  expect_whole(profiles / "方案 A.json");
  expect_whole(profiles / "_last_session.json");
  // Start-up and the first few batches: every batch writes both files.
  auto delay_us = kill_moments(run_cli({"session"}, seed, std::nullopt) * 3);

  std::mt19937 rng(20261012);
  int inside_a_write = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run_cli({"session"}, input, std::chrono::microseconds(delay_us(rng)));
    expect_whole(profiles / "方案 A.json");
    expect_whole(profiles / "_last_session.json");
    // A half-written temporary file is never listed as a profile.
    tarvo::shell::Api api;
    Json listed = api.call("profiles", Json::object());
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["id"], "方案 A");
    // A temporary file left behind shows that this kill landed inside a write.
    for (const auto& e : fs::directory_iterator(profiles)) {
      if (e.path().filename().string().starts_with(".")) {
        ++inside_a_write;
        fs::remove(e.path());
      }
    }
  }
  std::cout << inside_a_write << " of " << kRounds << " kills landed inside a write\n";
}

TEST_F(Kill, WorkbooksSurviveKilledExports) {
  const fs::path book = root / "book.xlsx";
  const fs::path no_input = root / "empty.txt";
  std::ofstream(no_input).close();
  auto delay_us = kill_moments(run_cli({"export", "-", book.string()}, no_input, std::nullopt));
  ASSERT_NO_THROW(tarvo::xlsx::read_workbook(book));

  std::mt19937 rng(20261013);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run_cli({"export", "-", book.string()}, no_input, std::chrono::microseconds(delay_us(rng)));
    EXPECT_NO_THROW(tarvo::xlsx::read_workbook(book));
  }
}

}  // namespace
