// Speed of the page's calls as a host answers them: the call on a warm Api (market
// data loaded, no network) and the reply serialised to one line of JSON.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/api.hpp"

namespace {

using tarvo::shell::Api;
using tarvo::shell::Json;

// One Api for the whole program, as in a window session: the first call pays for
// loading the market data, the measured ones do not.
Api& warm_api() {
  static Api* api = [] {
    auto* a = new Api;
    a->call("wacc_data", Json::object());  // loads the held market data
    return a;
  }();
  return *api;
}

// The form values the page starts with, sent as {"raw": ...}.
const Json& default_form() {
  static const Json args = Json{{"raw", warm_api().call("defaults", Json::object())["values"]}};
  return args;
}

std::size_t answer(std::string_view name, const Json& args) {
  // As the hosts send it: the kept schema text is part of what is measured.
  const std::string line = warm_api().call_text(name, args);
  benchmark::DoNotOptimize(line.data());
  return line.size();
}

void fail_unless_ok(benchmark::State& state, std::string_view name, const Json& args) {
  const Json reply = warm_api().call(name, args);
  if (reply.contains("ok") && !reply["ok"].get<bool>()) state.SkipWithError(reply.value("error", std::string("not ok")).c_str());
}

void BM_SchemaCall(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = answer("schema", Json::object());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SchemaCall)->Unit(benchmark::kMicrosecond);

void BM_ComputeCall(benchmark::State& state) {
  fail_unless_ok(state, "compute", default_form());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = answer("compute", default_form());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ComputeCall)->Unit(benchmark::kMicrosecond);

void BM_SensitivityCall(benchmark::State& state) {
  fail_unless_ok(state, "sensitivity", default_form());
  for (auto _ : state) answer("sensitivity", default_form());
}
BENCHMARK(BM_SensitivityCall)->Unit(benchmark::kMicrosecond);

// The comparison view asks for both: they are one user step.
void BM_ScenariosAndTermCalls(benchmark::State& state) {
  fail_unless_ok(state, "scenarios", default_form());
  fail_unless_ok(state, "term_sensitivity", default_form());
  for (auto _ : state) {
    answer("scenarios", default_form());
    answer("term_sensitivity", default_form());
  }
}
BENCHMARK(BM_ScenariosAndTermCalls)->Unit(benchmark::kMicrosecond);

// The parts on their own, to tell where the compute call's time goes.
void BM_ScenariosCall(benchmark::State& state) {
  for (auto _ : state) answer("scenarios", default_form());
}
BENCHMARK(BM_ScenariosCall)->Unit(benchmark::kMicrosecond);

void BM_TermSensitivityCall(benchmark::State& state) {
  for (auto _ : state) answer("term_sensitivity", default_form());
}
BENCHMARK(BM_TermSensitivityCall)->Unit(benchmark::kMicrosecond);

void BM_ComputeCallNoDump(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(warm_api().call("compute", default_form()));
}
BENCHMARK(BM_ComputeCallNoDump)->Unit(benchmark::kMicrosecond);

// The break-even people ask for most: the tariff that gives a 10 % project IRR.
void BM_SolveTariffForIrr(benchmark::State& state) {
  Json args = default_form();
  args["target"] = "project_irr";
  args["value"] = 0.10;
  args["vary"] = "benchmark_tariff";
  fail_unless_ok(state, "solve", args);
  int runs = 0;
  for (auto _ : state) runs = warm_api().call("solve", args)["runs"].get<int>();
  state.counters["runs"] = runs;
}
BENCHMARK(BM_SolveTariffForIrr)->Unit(benchmark::kMicrosecond);

// The table people draw first: project IRR over ten tariffs and ten EPC prices.
void BM_DataTable10x10(benchmark::State& state) {
  Json args = default_form();
  Json tariffs = Json::array(), prices = Json::array();
  for (int i = 0; i < 10; ++i) {
    tariffs.push_back(std::to_string(0.30 + 0.02 * i));
    prices.push_back(std::to_string(2.4 + 0.1 * i));
  }
  args["metric"] = "project_irr";
  args["rows"] = Json{{"key", "benchmark_tariff"}, {"values", tariffs}};
  args["cols"] = Json{{"key", "epc_price_station"}, {"values", prices}};
  fail_unless_ok(state, "data_table", args);
  for (auto _ : state) answer("data_table", args);
}
BENCHMARK(BM_DataTable10x10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
