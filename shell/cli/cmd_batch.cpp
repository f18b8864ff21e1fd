// tarvo-cli batch INPUT [--jobs N] [--format csv|jsonl] [--out FILE] [--risk RUNS [--seed N]]:
// every project of a CSV or JSON-lines input run as compute runs it, one output line
// each, in input order, with each project's risk figures when --risk asks for them. A refused project gets its error on its line and never stops the batch.
// Exit 0 when every project ran, 1 when some were refused, 2 for a bad command line,
// an unreadable input or an output that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/file_read.hpp"
#include "shell/api.hpp"
#include "shell/batch.hpp"
#include "shell/cli/commands.hpp"

namespace {

namespace batch = tarvo::shell::batch;
namespace fs = std::filesystem;

constexpr const char* USAGE =
    "batch INPUT [--jobs N] [--format csv|jsonl] [--out FILE] [--risk RUNS [--seed N]]  run many projects";
// Far above any machine's cores; a typo of 10000 threads is refused, not obeyed.
constexpr unsigned MAX_JOBS = 1024;

// The scratch file an interrupted batch must not leave behind. The path is kept in a
// plain array, as a signal handler may only read memory and call unlink.
char scratch_to_remove[4096];

extern "C" void remove_scratch_and_die(int sig) {
  if (scratch_to_remove[0]) ::unlink(scratch_to_remove);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The output written beside its destination and renamed over it at the end, so a
// failed or interrupted batch never leaves half a result under the final name. The
// scratch name is random and made with O_EXCL (mkstemp): a link planted in the folder
// under a name worked out in advance cannot turn the write onto another file. The
// result keeps the mode of the file it replaces (a new one gets what the umask gives).
class ScratchOutput {
 public:
  explicit ScratchOutput(const fs::path& dest) : dest_(dest) {
    std::string tmpl = dest.string() + ".part-XXXXXX";
    if (tmpl.size() >= sizeof scratch_to_remove) throw std::runtime_error(std::strerror(ENAMETOOLONG));
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) throw std::runtime_error(std::strerror(errno));
    path_ = tmpl;
    std::memcpy(scratch_to_remove, tmpl.c_str(), tmpl.size() + 1);
    struct sigaction sa {};
    sa.sa_handler = remove_scratch_and_die;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    struct stat old {};
    mode_t mode;
    if (::stat(dest.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0) {
      const int saved = errno;
      discard();
      throw std::runtime_error(std::strerror(saved));
    }
    buf_.emplace(fd_, std::ios::out | std::ios::binary, static_cast<std::size_t>(1) << 16);
    stream_.rdbuf(&*buf_);
  }
  ~ScratchOutput() { discard(); }
  ScratchOutput(const ScratchOutput&) = delete;
  ScratchOutput& operator=(const ScratchOutput&) = delete;

  std::ostream& stream() { return stream_; }

  // Flushes, closes and renames over the destination; the reason when that failed.
  std::optional<std::string> commit() {
    stream_.flush();
    const bool written = stream_ && buf_->close() != nullptr;
    buf_.reset();
    fd_ = -1;
    if (!written) return std::string("writing failed");
    if (::rename(path_.c_str(), dest_.c_str()) != 0) return std::string(std::strerror(errno));
    forget();
    return std::nullopt;
  }

  void discard() {
    if (buf_) buf_.reset();
    else if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    forget();
  }

 private:
  void forget() {
    path_.clear();
    scratch_to_remove[0] = '\0';
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  }

  fs::path dest_;
  std::string path_;
  int fd_ = -1;
  std::optional<__gnu_cxx::stdio_filebuf<char>> buf_;
  std::ostream stream_{nullptr};
};

int usage_error(const std::string& why) {
  std::cerr << "tarvo-cli batch: " << why << "\n"
            << "usage: tarvo-cli " << USAGE << "\n"
            << "  INPUT is a CSV file (a header of form keys and an optional name column,\n"
            << "  one project per row) or a JSON-lines file (one object of form values per line),\n"
            << "  or - for standard input. The output has the input's format unless --format says\n"
            << "  otherwise; --jobs defaults to every core. --risk RUNS adds each project's risk\n"
            << "  run (RUNS from 100 to 100000, the risk call's default drivers, --seed 1 unless given).\n";
  return 2;
}

struct Options {
  std::string input;
  std::optional<batch::Format> format;
  std::string out = "-";
  unsigned jobs = 0;
  batch::RiskColumns risk;
  bool seed_given = false;
};

// A whole number of the option in [lo, hi], or why not.
std::optional<std::string> whole_option(const std::string& name, const std::string& v, std::uint64_t lo,
                                        std::uint64_t hi, std::uint64_t& out) {
  std::uint64_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
    return name + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + v + "'";
  out = n;
  return std::nullopt;
}

std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& o) {
  bool have_input = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) -> bool {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--jobs") {
      if (!value(v)) return "--jobs needs a number";
      unsigned n = 0;
      auto r = std::from_chars(v.data(), v.data() + v.size(), n);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 1 || n > MAX_JOBS)
        return "--jobs must be a whole number from 1 to " + std::to_string(MAX_JOBS) + ", not '" + v + "'";
      o.jobs = n;
    } else if (a == "--format") {
      if (!value(v)) return "--format needs csv or jsonl";
      o.format = batch::format_named(v);
      if (!o.format) return "--format must be csv or jsonl, not '" + v + "'";
    } else if (a == "--risk") {
      if (!value(v)) return "--risk needs the number of runs";
      std::uint64_t n = 0;
      // The risk call's own range of runs.
      if (auto why = whole_option("--risk", v, 100, 100000, n)) return why;
      o.risk.runs = static_cast<std::size_t>(n);
    } else if (a == "--seed") {
      if (!value(v)) return "--seed needs a number";
      std::uint64_t n = 0;
      if (auto why = whole_option("--seed", v, 0, 9007199254740991ull, n)) return why;
      o.risk.seed = n;
      o.seed_given = true;
    } else if (a == "--out") {
      if (!value(o.out) || o.out.empty()) return "--out needs a file name (or - for standard output)";
    } else if (a.starts_with("--")) {
      return "unknown option '" + a + "'";
    } else if (have_input) {
      return "more than one INPUT";
    } else {
      o.input = a;
      have_input = true;
    }
  }
  if (!have_input || o.input.empty()) return "no INPUT";
  if (o.seed_given && o.risk.runs == 0) return "--seed belongs to --risk";
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
  return std::nullopt;
}

// The progress line: only for a person watching a terminal, and only once the batch
// has taken a second, so that short batches and pipelines stay quiet.
class ProgressLine {
 public:
  explicit ProgressLine(const batch::Progress& p) : progress_(p) {
    if (isatty(STDERR_FILENO)) thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
  }
  ~ProgressLine() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      thread_.request_stop();
    }
    wake_.notify_all();
    thread_.join();
    if (shown_) {
      print();
      std::fputc('\n', stderr);
    }
  }

 private:
  void loop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop.stop_requested(); })) return;
    while (!stop.stop_requested()) {
      print();
      shown_ = true;
      wake_.wait_for(lock, std::chrono::milliseconds(250), [&] { return stop.stop_requested(); });
    }
  }
  void print() {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\rtarvo-cli batch: %zu projects, %zu refused, %.1f s", progress_.done.load(),
                 progress_.refused.load(), s);
    std::fflush(stderr);
  }

  const batch::Progress& progress_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mu_;
  std::condition_variable wake_;
  bool shown_ = false;  // written by the thread, read after it is joined
  std::jthread thread_;
};

int run_batch(const std::vector<std::string>& args) {
  Options opt;
  if (auto why = parse_options(args, opt)) return usage_error(*why);

  // Standard input and output are read and written in large blocks; nothing else
  // prints through C's streams meanwhile.
  std::ios::sync_with_stdio(false);
  std::ifstream file;
  std::istream* in = &std::cin;
  if (opt.input != "-") {
    // A FIFO, a device or a folder is no input file: reading one could wait or grow
    // without end. The file is streamed, so its size is not capped.
    try {
      tarvo::base::check_regular_file(opt.input, UINTMAX_MAX);
    } catch (const std::exception& e) {
      std::cerr << "tarvo-cli batch: cannot read " << opt.input << ": " << e.what() << "\n";
      return 2;
    }
    file.open(opt.input, std::ios::binary);
    if (!file) {
      std::cerr << "tarvo-cli batch: cannot read " << opt.input << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    in = &file;
  }

  std::optional<batch::Reader> reader;
  try {
    reader.emplace(*in);
  } catch (const batch::InputError& e) {
    std::cerr << "tarvo-cli batch: " << opt.input << ": " << e.what() << "\n";
    return 2;
  }
  const batch::Format out_format = opt.format.value_or(reader->format());

  std::optional<ScratchOutput> scratch;
  std::ostream* out = &std::cout;
  if (opt.out != "-") {
    try {
      scratch.emplace(fs::path(opt.out));
    } catch (const std::exception& e) {
      std::cerr << "tarvo-cli batch: cannot write " << opt.out << ": " << e.what() << "\n";
      return 2;
    }
    out = &scratch->stream();
  }

  tarvo::shell::Api api;
  batch::Progress progress;
  {
    ProgressLine line(progress);
    batch::run(api, *reader, out_format, *out, opt.jobs, progress, opt.risk);
  }

  if (reader->failed()) {
    std::cerr << "tarvo-cli batch: reading " << opt.input << " failed after " << progress.done.load() << " projects\n";
    if (scratch) scratch->discard();
    return 2;
  }
  if (scratch) {
    if (auto why = scratch->commit()) {
      std::cerr << "tarvo-cli batch: cannot write " << opt.out << ": " << *why << "\n";
      return 2;
    }
  } else if (!std::cout) {
    std::cerr << "tarvo-cli batch: writing the output failed\n";
    return 2;
  }
  return progress.refused.load() == 0 ? 0 : 1;
}

tarvo::cli::Register reg{"batch", USAGE, run_batch};

}  // namespace
