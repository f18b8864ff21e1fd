// Files named from outside: a reader takes only a regular file of at most 64 MiB,
// checked before a byte is read (a FIFO would hang it, /dev/zero or a sparse file of
// a terabyte would fill the memory); batch's output goes through a scratch file no
// planted link can redirect and no interruption leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_read.hpp"
#include "fuzz/entries.hpp"
#include "process.hpp"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path fresh_dir(const std::string& tag) {
  fs::path d = fs::temp_directory_path() / ("tarvo-files-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of `size` bytes that takes no room on disk.
void sparse(const fs::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fuzz::isolate_process();
    dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(InputFiles, ReadRegularFileTakesOnlyRegularFilesWithinTheLimit) {
  put(dir / "ten", "0123456789");
  put(dir / "empty", "");
  sparse(dir / "huge", (off_t{1} << 30));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uintmax_t limit;
    std::string content;  // when read
    std::string error;    // the start of what() when refused
  } cases[] = {
      {dir / "ten", 10, "0123456789", ""},
      {dir / "ten", 9, "", "file too large: " + (dir / "ten").string() + " (10 bytes)"},
      {dir / "empty", 0, "", ""},
      {dir / "huge", base::MAX_INPUT_FILE_BYTES, "", "file too large: " + (dir / "huge").string() + " (1073741824 bytes)"},
      {dir, base::MAX_INPUT_FILE_BYTES, "", "not a regular file: " + dir.string()},
      {dir / "fifo", base::MAX_INPUT_FILE_BYTES, "", "not a regular file: " + (dir / "fifo").string()},
      {"/dev/zero", base::MAX_INPUT_FILE_BYTES, "", "not a regular file: /dev/zero"},
      {dir / "missing", base::MAX_INPUT_FILE_BYTES, "", "No such file or directory: " + (dir / "missing").string()},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(base::read_regular_file(c.path, c.limit), c.content) << c.path;
      EXPECT_NO_THROW(base::check_regular_file(c.path, c.limit)) << c.path;
      EXPECT_TRUE(c.error.empty()) << c.path << " was read";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.path;
      EXPECT_THROW(base::check_regular_file(c.path, c.limit), std::exception) << c.path;
    }
  }
}

// Every door that reads a named file, as a real process: each answers at once, in
// bounded memory, with the reader's reason.
TEST_F(InputFiles, EveryReaderRefusesWhatIsNoFileOfOurs) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  sparse(dir / "huge.tarvomodel", (off_t{1} << 30));
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path profiles = data / "Tarvo Financial Model" / "profiles";
  const fs::path packs = fs::path(std::getenv("TARVO_ASSET_DIR")) / "i18n";
  fs::create_directories(profiles);
  put(profiles / "good.json", R"({"name":"good","values":{}})");
  ASSERT_EQ(::mkfifo((profiles / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((packs / "xx.json").c_str(), 0600), 0);
  const std::string out = (dir / "out.xlsx").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on standard output or error
  } cases[] = {
      {{"export", (dir / "fifo").string(), out}, 1, "not a regular file: " + (dir / "fifo").string()},
      {{"export", "/dev/zero", out}, 1, "not a regular file: /dev/zero"},
      {{"export", (dir / "huge.tarvomodel").string(), out}, 1, "file too large: " + (dir / "huge.tarvomodel").string()},
      {{"export", dir.string(), out}, 1, "not a regular file: " + dir.string()},
      {{"batch", (dir / "fifo").string()}, 2, "not a regular file: " + (dir / "fifo").string()},
      {{"batch", "/dev/zero"}, 2, "not a regular file: /dev/zero"},
      {{"call", "profiles"}, 0, "\"good\""},
      {{"call", "i18n", R"({"lang":"xx"})"}, 0, "\"fallback\":true"},
  };
  for (const auto& c : cases) {
    Child child(c.args, dir);
    child.limit_memory(rlim_t{1} << 30);
    child.close_input();
    ASSERT_TRUE(child.ends_within(60s)) << c.args[0] << " " << c.args[1] << " still runs";
    const int st = child.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << c.args[0] << " " << c.args[1] << ": " << st << child.err();
    EXPECT_NE((child.out() + child.err()).find(c.says), std::string::npos)
        << c.args[0] << " " << c.args[1] << ": " << child.out() << child.err();
  }
  fs::remove(profiles / "fifo.json");
  fs::remove(profiles / "good.json");
  fs::remove(packs / "xx.json");
}

constexpr const char* kInput = "name,oper_period\na,25\n";

// The old scratch name was OUT.part-PID: a link planted there made the batch write
// over the link's target. The batch reads its first line before it opens the output,
// so the link can be planted once the pid is known.
TEST_F(InputFiles, BatchScratchFileIgnoresAPlantedLink) {
  const fs::path out = dir / "result.csv", victim = dir / "victim.txt";
  put(victim, "keep me\n");
  Child child({"batch", "-", "--out", out.string()}, dir);
  fs::create_symlink(victim, dir / ("result.csv.part-" + std::to_string(child.pid())));
  ASSERT_TRUE(child.write(kInput));
  child.close_input();
  ASSERT_TRUE(child.ends_within(60s));
  EXPECT_EQ(WEXITSTATUS(child.wait()), 0) << child.err();
  EXPECT_EQ(slurp(victim), "keep me\n");
  EXPECT_TRUE(slurp(out).starts_with("name,ok,"));
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(InputFiles, BatchOutputKeepsTheModeOfTheFileItReplaces) {
  const mode_t mask = ::umask(022);
  const fs::path kept = dir / "kept.csv", fresh = dir / "fresh.csv";
  put(kept, "old\n");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  for (const auto& [out, mode] : {std::pair{kept, mode_t{0640}}, std::pair{fresh, mode_t{0644}}}) {
    Child child({"batch", "-", "--out", out.string()}, dir);
    ASSERT_TRUE(child.write(kInput));
    child.close_input();
    ASSERT_TRUE(child.ends_within(60s));
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0) << child.err();
    EXPECT_EQ(mode_of(out), mode) << out;
    EXPECT_TRUE(slurp(out).starts_with("name,ok,")) << out;
  }
  ::umask(mask);
}

// Interrupted while the input is still coming: the scratch file goes with the batch,
// the old output stays as it was, and the batch ends by the signal it was sent.
TEST_F(InputFiles, BatchScratchFileRemovedWhenInterrupted) {
  const fs::path out = dir / "result.csv";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    put(out, "old\n");
    Child child({"batch", "-", "--out", out.string()}, dir);
    // Blank lines are no project: more than one read block of them keeps the batch
    // waiting for the rest of its input, its scratch file open.
    ASSERT_TRUE(child.write(std::string(kInput) + std::string((1u << 20) + 10, '\n')));
    auto scratch_files = [&] {
      std::size_t n = 0;
      for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().starts_with("result.csv.part-");
      return n;
    };
    ASSERT_TRUE(wait_until([&] { return scratch_files() == 1; })) << "no scratch file appeared";
    ::kill(child.pid(), sig);
    ASSERT_TRUE(child.ends_within(60s)) << sig;
    const int st = child.wait();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig << ": " << st;
    EXPECT_EQ(scratch_files(), 0u) << sig;
    EXPECT_EQ(slurp(out), "old\n") << sig;
  }
}

}  // namespace
}  // namespace tarvo::test
