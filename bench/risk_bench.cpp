// Risk runs as the page asks for them: 10,000 full-model runs of the default
// project with the default drivers, the reply serialised, on every core (measured by
// the wall clock, as the user waits) and on one, with the default loan and with one
// sculpted to a target DSCR; and the yield's P-cases.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/api.hpp"

namespace {

using tarvo::shell::Api;
using tarvo::shell::Json;

Api& warm_api() {
  static Api* api = [] {
    auto* a = new Api;
    a->call("wacc_data", Json::object());  // loads the held market data
    return a;
  }();
  return *api;
}

const Json& form() {
  static const Json raw = warm_api().call("defaults", Json::object())["values"];
  return raw;
}

void answer(benchmark::State& state, const Json& args, std::string_view call = "risk") {
  const Json first = warm_api().call(call, args);
  if (!first["ok"].get<bool>()) {
    state.SkipWithError(first.value("error", std::string("not ok")).c_str());
    return;
  }
  for (auto _ : state) {
    const std::string line = warm_api().call(call, args).dump(-1, ' ', false, Json::error_handler_t::replace);
    benchmark::DoNotOptimize(line.data());
  }
}

void BM_Risk10kAllCores(benchmark::State& state) { answer(state, Json{{"raw", form()}, {"runs", 10000}}); }
BENCHMARK(BM_Risk10kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Risk10kOneCore(benchmark::State& state) {
  answer(state, Json{{"raw", form()}, {"runs", 10000}, {"threads", 1}});
}
BENCHMARK(BM_Risk10kOneCore)->Unit(benchmark::kMillisecond);

// The same with the loan sized and sculpted to a target DSCR: each run settles the
// loan in rounds, so it may take up to ten times as long.
const Json& sculpted_form() {
  static const Json raw = [] {
    Json v = form();
    v["repay_method"] = "按目标 DSCR 雕塑";
    v["debt_sizing"] = "按目标 DSCR（债务比例为上限）";
    v["target_dscr"] = "1.6";
    return v;
  }();
  return raw;
}

void BM_Risk10kSculptedAllCores(benchmark::State& state) { answer(state, Json{{"raw", sculpted_form()}, {"runs", 10000}}); }
BENCHMARK(BM_Risk10kSculptedAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Risk10kSculptedOneCore(benchmark::State& state) {
  answer(state, Json{{"raw", sculpted_form()}, {"runs", 10000}, {"threads", 1}});
}
BENCHMARK(BM_Risk10kSculptedOneCore)->Unit(benchmark::kMillisecond);

// The default project with its loan serviced and tested on half-years.
const Json& semi_annual_form() {
  static const Json raw = [] {
    Json v = form();
    v["debt_periods"] = "每半年";
    return v;
  }();
  return raw;
}

void BM_Risk10kSemiAnnualAllCores(benchmark::State& state) {
  answer(state, Json{{"raw", semi_annual_form()}, {"runs", 10000}});
}
BENCHMARK(BM_Risk10kSemiAnnualAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YieldCasesCall(benchmark::State& state) { answer(state, Json{{"raw", form()}}, "yield_cases"); }
BENCHMARK(BM_YieldCasesCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
