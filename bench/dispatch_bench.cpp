// Storage dispatch speed: one year of hourly generation and prices (365 daily
// programmes). Goal: 10 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/dispatch.hpp"

namespace {

using tarvo::engine::StorageSpec;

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
  const StorageSpec spec{.power_kw = 20000, .energy_kwh = 40000, .rte = 0.88, .max_cycles = 1,
                         .grid_charge = state.range(0) != 0, .grid_limit_kw = 100000};
  tarvo::engine::DispatchSchedule out;
  for (auto _ : state) {
    tarvo::engine::dispatch_into(spec, y.gen, y.price, out);
    benchmark::DoNotOptimize(out.totals.revenue);
  }
}
BENCHMARK(BM_DispatchYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
