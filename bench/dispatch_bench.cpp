// Storage dispatch speed: one year of hourly generation and prices (365 daily
// programmes), goal 10 ms on one core; a 25-year run of the model with a profile and
// prices, goal 150 ms; and the memory of a 30-year profile run, goal 64 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "engine/dispatch.hpp"
#include "engine/hourly.hpp"

namespace {

using tarvo::engine::StorageLimits;

// A plant of 100 MW AC (130 MW DC) behind a 100 MW connection, a 20 MW × 2 h store,
// a solar year with a cloudy spell every few days, and prices with a morning and an
// evening peak that dip below zero at noon on sunny spring days.
struct Year {
  std::vector<double> gen, price;
  Year() {
    for (int day = 0; day < 365; ++day) {
      const double season = 0.75 + 0.25 * std::cos(2 * M_PI * (day - 172) / 365.0);
      const double cloud = (day * 7919) % 5 == 0 ? 0.35 : 1.0;
      for (int h = 0; h < 24; ++h) {
        const double sun = h >= 6 && h < 18 ? std::sin(M_PI * (h - 6 + 0.5) / 12) : 0.0;
        gen.push_back(130000 * 0.85 * season * cloud * sun);
        double p = 0.30 + 0.25 * std::exp(-0.5 * (h - 8) * (h - 8)) + 0.45 * std::exp(-0.3 * (h - 19) * (h - 19));
        if (cloud == 1.0 && day > 60 && day < 150 && h >= 11 && h <= 13) p = -0.05;
        price.push_back(p + 0.02 * ((day * 31 + h * 17) % 7));
      }
    }
  }
};

void BM_DispatchYear(benchmark::State& state) {
  const Year y;
  const StorageLimits store{.power_kw = 20000, .energy_kwh = 40000, .rte = 0.88, .max_cycles = 1,
                         .grid_charge = state.range(0) != 0, .grid_limit_kw = 100000};
  tarvo::engine::DispatchSchedule out;
  for (auto _ : state) {
    tarvo::engine::dispatch_into(store, y.gen, y.price, out);
    benchmark::DoNotOptimize(out.totals.revenue);
  }
}
BENCHMARK(BM_DispatchYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The model's parameters for a profile of `years` measured years (each a little off the
// first) and the year's prices; the store of the default plant (15 MW × 4 h).
tarvo::engine::ParamSet hourly_params(int years) {
  using namespace tarvo::engine;
  const Year y;
  std::vector<double> shape;
  for (int k = 0; k < years; ++k)
    for (double g : y.gen) shape.push_back(g / 130000 * (1 + 0.03 * std::sin(k)));
  ParamSet p;
  p.set("profile", encode_series(hourly_from_values(shape, HourlyKind::profile)));
  p.set("prices", encode_series(hourly_from_values(y.price, HourlyKind::prices)));
  p.set("actual_gen_hours", hourly_from_values(std::vector<double>(shape.begin(), shape.begin() + 8760), HourlyKind::profile).year_sum(0));
  return p;
}

// Every iteration moves the first-year hours a little, so that no run is found in the
// per-thread memo of an earlier iteration (or repetition): each run dispatches all its years.
double next_nudge() {
  static double nudge = 0;
  return nudge += 1e-9;
}

void BM_ComputeWithProfile25(benchmark::State& state) {
  tarvo::engine::ParamSet p = hourly_params(1);
  const double hours = p.num("actual_gen_hours");
  for (auto _ : state) {
    p.set("actual_gen_hours", hours * (1 + next_nudge()));
    benchmark::DoNotOptimize(tarvo::engine::compute(p));
  }
}
BENCHMARK(BM_ComputeWithProfile25)->Unit(benchmark::kMillisecond);

// A 30-year run on a 30-year profile; the counter is the process's peak resident memory.
void BM_ComputeWithProfile30Memory(benchmark::State& state) {
  tarvo::engine::ParamSet p = hourly_params(30);
  p.set("oper_period", std::int64_t{30});
  const double hours = p.num("actual_gen_hours");
  for (auto _ : state) {
    p.set("actual_gen_hours", hours * (1 + next_nudge()));
    benchmark::DoNotOptimize(tarvo::engine::compute(p));
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ComputeWithProfile30Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
