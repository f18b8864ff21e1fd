// tarvo-cli batch INPUT [--jobs N] [--format csv|jsonl] [--out FILE] [--risk RUNS [--seed N]]:
// every project of a CSV or JSON-lines input run as compute runs it, one output line
// each, in input order, with each project's risk figures when --risk asks for them. A refused project gets its error on its line and never stops the batch.
// Exit 0 when every project ran, 1 when some were refused, 2 for a bad command line,
// an unreadable input or an output that cannot be written.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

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
    std::error_code ec;
    if (fs::is_directory(opt.input, ec)) {
      std::cerr << "tarvo-cli batch: " << opt.input << " is a folder, not an input file\n";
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

  // A file is written beside its destination and renamed over it at the end, so a
  // failed or interrupted batch never leaves half a result under the final name.
  std::ofstream out_file;
  fs::path scratch;
  std::ostream* out = &std::cout;
  if (opt.out != "-") {
    const fs::path dest(opt.out);
    scratch = dest;
    scratch += ".part-" + std::to_string(::getpid());
    out_file.open(scratch, std::ios::binary | std::ios::trunc);
    if (!out_file) {
      std::cerr << "tarvo-cli batch: cannot write " << opt.out << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    out = &out_file;
  }

  tarvo::shell::Api api;
  batch::Progress progress;
  {
    ProgressLine line(progress);
    batch::run(api, *reader, out_format, *out, opt.jobs, progress, opt.risk);
  }

  if (reader->failed()) {
    std::cerr << "tarvo-cli batch: reading " << opt.input << " failed after " << progress.done.load() << " projects\n";
    if (!scratch.empty()) fs::remove(scratch);
    return 2;
  }
  if (!scratch.empty()) {
    out_file.close();
    std::error_code ec;
    if (!out_file) {
      std::cerr << "tarvo-cli batch: writing " << opt.out << " failed\n";
      fs::remove(scratch, ec);
      return 2;
    }
    fs::rename(scratch, opt.out, ec);
    if (ec) {
      std::cerr << "tarvo-cli batch: cannot write " << opt.out << ": " << ec.message() << "\n";
      fs::remove(scratch, ec);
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
