// Batch speed: 10,000 projects through `tarvo-cli batch`'s reader, runner and writer
// on every core, timed by the wall clock (the figure a user waits for). Each project is
// the whole default form, as a spreadsheet of projects would give it, in CSV and in
// JSON lines; the output is written to memory.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <thread>

#include "shell/api.hpp"
#include "shell/batch.hpp"

namespace {

using tarvo::shell::Api;
using tarvo::shell::Json;
namespace batch = tarvo::shell::batch;

constexpr int kProjects = 10000;

const Json& default_values() {
  static const Json values = [] {
    Api api;
    return api.call("defaults", Json::object())["values"];
  }();
  return values;
}

std::string csv_cell(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// "p" and the number, appended: GCC 12 misreads a literal + temporary under -Wrestrict.
std::string project_name(int i) {
  std::string name = "p";
  name.append(std::to_string(i));
  return name;
}

const std::string& csv_input() {
  static const std::string text = [] {
    std::string head = "name", row;
    for (const auto& [k, v] : default_values().items()) {
      head.append(",").append(k);
      row.append(",").append(csv_cell(v.get<std::string>()));
    }
    std::string out = head;
    out.push_back('\n');
    for (int i = 0; i < kProjects; ++i) out.append(project_name(i)).append(row).push_back('\n');
    return out;
  }();
  return text;
}

const std::string& jsonl_input() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < kProjects; ++i) {
      Json line = Json{{"name", project_name(i)}};
      for (const auto& [k, v] : default_values().items()) line[k] = v;
      out.append(line.dump()).push_back('\n');
    }
    return out;
  }();
  return text;
}

void run_batch(benchmark::State& state, const std::string& input) {
  const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  Api api;
  std::size_t refused = 0, bytes = 0;
  for (auto _ : state) {
    std::istringstream in(input);
    batch::Reader reader(in);
    std::ostringstream out;
    batch::Progress progress;
    batch::run(api, reader, reader.format(), out, jobs, progress);
    refused = progress.refused.load();
    bytes = out.str().size();
  }
  if (refused) state.SkipWithError("refused projects in the default batch");
  state.counters["projects"] = kProjects;
  state.counters["threads"] = jobs;
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void BM_Batch10kCsv(benchmark::State& state) { run_batch(state, csv_input()); }
BENCHMARK(BM_Batch10kCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Batch10kJsonl(benchmark::State& state) { run_batch(state, jsonl_input()); }
BENCHMARK(BM_Batch10kJsonl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
