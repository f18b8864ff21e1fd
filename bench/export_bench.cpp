// Speed of the workbook export: the kept result of a default compute written with
// all 18 sheets in the "bi" mode to a real file, as the export call does after its dialog.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/heap.hpp"
#include "shell/api.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo::shell::Api;
using tarvo::shell::Json;

fs::path scratch_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

Api& computed_api() {
  static Api* api = [] {
    auto* a = new Api;
    Json values = a->call("defaults", Json::object())["values"];
    a->call("compute", Json{{"raw", values}});
    return a;
  }();
  return *api;
}

void export_mode(benchmark::State& state, const char* mode, bool checks = false) {
  const std::string path = (scratch_dir() / (std::string("bench_") + mode + (checks ? "_checks" : "") + ".xlsx")).string();
  Json args{{"lang", mode}};
  if (checks) args["checks"] = true;
  Json first = computed_api().export_to_path(path, args);  // fills the process-wide caches once
  if (!first.value("ok", false)) {
    state.SkipWithError(first.value("error", std::string("export failed")).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(computed_api().export_to_path(path, args));
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(fs::file_size(path, ec));
  fs::remove(path, ec);
}

void BM_ExportAllBi(benchmark::State& state) { export_mode(state, "bi"); }
BENCHMARK(BM_ExportAllBi)->Unit(benchmark::kMillisecond);

// The same with the opt-in Checks sheet of live formulas.
void BM_ExportAllBiChecks(benchmark::State& state) { export_mode(state, "bi", true); }
BENCHMARK(BM_ExportAllBiChecks)->Unit(benchmark::kMillisecond);

void BM_ExportAllEn(benchmark::State& state) { export_mode(state, "en"); }
BENCHMARK(BM_ExportAllEn)->Unit(benchmark::kMillisecond);

void BM_ExportAllZhTw(benchmark::State& state) { export_mode(state, "zh-TW"); }
BENCHMARK(BM_ExportAllZhTw)->Unit(benchmark::kMillisecond);

}  // namespace

// As the hosts do: the figure is the export a user of tarvo or tarvo-cli waits for.
int main(int argc, char** argv) {
  tarvo::base::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch_dir(), ec);
  return 0;
}
