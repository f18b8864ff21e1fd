// What JSON from outside costs: an object of the size a project file holds, and the
// largest file a reader takes when it is no project file at all. A refusal must come
// as fast as the reading, not after a search per member.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json_guard.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"

namespace {

namespace fs = std::filesystem;

// {"k0":"0.5","k1":"1.5",…}: members as the form writes its values.
std::string object_of(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"" + std::to_string(i) + ".5\"";
  return s + "}";
}

void BM_ParseObject1000Members(benchmark::State& state) {
  const std::string text = object_of(1000);
  for (auto _ : state) {
    auto doc = tarvo::base::parse_json_guarded(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseObject1000Members)->Unit(benchmark::kMicrosecond);

// A file of just under 64 MiB whose `values` is one object of millions of members, or
// one array of millions of values: read from disk and opened as an upload is.
fs::path huge_project(bool members) {
  const fs::path p = fs::temp_directory_path() / ("tarvo-bench-" + std::to_string(::getpid()) + (members ? "-members" : "-values"));
  std::string s = members ? "{\"values\":{" : "{\"values\":[";
  const std::size_t size = (64u << 20) - 32;
  for (std::size_t i = 0; s.size() < size; ++i) {
    if (members) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    else s += i ? ",0" : "0";
  }
  s += members ? "}}" : "]}";
  std::ofstream(p, std::ios::binary) << s;
  return p;
}

void refused_file(benchmark::State& state, bool members) {
  const fs::path file = huge_project(members);
  tarvo::shell::Api api;
  for (auto _ : state) {
    const tarvo::shell::Json reply = api.open_upload(tarvo::shell::read_file(file), "big.tarvomodel");
    if (reply.value("ok", true)) state.SkipWithError("the file was not refused");
  }
  fs::remove(file);
}
void BM_RefusedProjectFile64MiBMembers(benchmark::State& state) { refused_file(state, true); }
void BM_RefusedProjectFile64MiBValues(benchmark::State& state) { refused_file(state, false); }
BENCHMARK(BM_RefusedProjectFile64MiBMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedProjectFile64MiBValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
