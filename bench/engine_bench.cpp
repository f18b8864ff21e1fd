// Engine speed: a default run, a long run (3 construction + 35 operating years), the
// default project with its loan sized to the target DSCR and sculpted (which iterates),
// the default loan on one, two and four periods a year, and the IRR of a 26-year series.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine.hpp"
#include "engine/finance.hpp"

namespace {

using tarvo::engine::ParamSet;

void BM_ComputeDefaults(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::engine::compute());
}
BENCHMARK(BM_ComputeDefaults);

void BM_ComputeLong(benchmark::State& state) {
  const ParamSet o{{"construct_period", std::int64_t{3}}, {"oper_period", std::int64_t{35}}};
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::engine::compute(o));
}
BENCHMARK(BM_ComputeLong);

void BM_ComputeSculptedDscrSized(benchmark::State& state) {
  const ParamSet o{{"repay_method", std::int64_t{3}}, {"debt_sizing", std::int64_t{2}}};
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::engine::compute(o));
}
BENCHMARK(BM_ComputeSculptedDscrSized);

// The default loan serviced on half-years and on quarters: the debt schedule has two or
// four times the periods, the rest of the model its years.
void BM_ComputeDebtPeriods(benchmark::State& state) {
  const ParamSet o{{"debt_periods", std::int64_t{state.range(0)}}, {"dsra_months", 6.0}};
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::engine::compute(o));
}
BENCHMARK(BM_ComputeDebtPeriods)->Arg(1)->Arg(2)->Arg(4);

void BM_Irr26(benchmark::State& state) {
  std::vector<double> cfs(26, 6900.0);
  cfs[0] = -43749.2;
  cfs[25] += 2425.0;
  for (auto _ : state) benchmark::DoNotOptimize(tarvo::engine::irr(cfs));
}
BENCHMARK(BM_Irr26);

}  // namespace

BENCHMARK_MAIN();
