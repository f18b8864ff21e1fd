// Storage dispatch: each day's schedule against an optimum found another way, the
// energy balance of every hour, and the plain plant without a store.
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"

namespace tarvo::engine::test {
namespace {

using Day = std::vector<double>;

// The same day's optimum from a second formulation: the curtailment is a column of its
// own in an equality, and the state of charge is never a column: each hour's charge is
// the running sum of the flows, kept between 0 and the energy by a row of its own.
// Columns per hour: export, plant charge, grid charge, discharge, curtailment.
double reference_optimum(const StorageLimits& s, const Day& gen, const Day& price, double soc0, const Day& paid = {}) {
  const int H = static_cast<int>(gen.size());
  const double eta = std::sqrt(s.rte);
  const int C = 5;
  std::vector<int> rows, cols;
  std::vector<double> els;
  std::vector<double> rlo, rup;
  auto new_row = [&](double lo, double up) {
    rlo.push_back(lo);
    rup.push_back(up);
    return static_cast<int>(rlo.size()) - 1;
  };
  auto put = [&](int r, int c, double v) {
    rows.push_back(r);
    cols.push_back(c);
    els.push_back(v);
  };
  for (int h = 0; h < H; ++h) {
    const int bal = new_row(gen[h], gen[h]);
    for (int v : {0, 1, 4}) put(bal, h * C + v, 1);
    const int grid = new_row(-COIN_DBL_MAX, s.grid_limit_kw);
    put(grid, h * C + 0, 1);
    put(grid, h * C + 3, 1);
    const int charge = new_row(-COIN_DBL_MAX, s.power_kw);
    put(charge, h * C + 1, 1);
    put(charge, h * C + 2, 1);
    const int level = new_row(-soc0, s.energy_kwh - soc0);
    for (int k = 0; k <= h; ++k) {
      put(level, k * C + 1, eta);
      put(level, k * C + 2, eta);
      put(level, k * C + 3, -1 / eta);
    }
  }
  const int cycles = new_row(-COIN_DBL_MAX, s.max_cycles * s.energy_kwh);
  for (int h = 0; h < H; ++h) {
    put(cycles, h * C + 1, eta);
    put(cycles, h * C + 2, eta);
  }
  std::vector<double> lo(H * C, 0.0), up(H * C, COIN_DBL_MAX), obj(H * C, 0.0);
  for (int h = 0; h < H; ++h) {
    up[h * C + 2] = s.grid_charge ? s.grid_limit_kw : 0.0;
    up[h * C + 3] = s.power_kw;
    obj[h * C + 0] = price[h];
    obj[h * C + 2] = -price[h];
    obj[h * C + 3] = paid.empty() ? price[h] : paid[h];
  }
  const CoinPackedMatrix m(true, rows.data(), cols.data(), els.data(), static_cast<CoinBigIndex>(els.size()));
  ClpSimplex lp;
  lp.setLogLevel(0);
  lp.loadProblem(m, lo.data(), up.data(), obj.data(), rlo.data(), rup.data());
  lp.setOptimizationDirection(-1);
  lp.primal();
  EXPECT_TRUE(lp.isProvenOptimal());
  return lp.objectiveValue();
}

Day flat(double v) { return Day(24, v); }
// A clear-sky day: zero at night, a sine from 6 to 18 with this peak.
Day solar(double peak) {
  Day d(24, 0.0);
  for (int h = 6; h < 18; ++h) d[h] = peak * std::sin(M_PI * (h - 6 + 0.5) / 12);
  return d;
}
Day with(Day d, std::initializer_list<std::pair<int, double>> hours) {
  for (auto [h, v] : hours) d[h] = v;
  return d;
}

struct DayCase {
  std::string name;
  StorageLimits store;
  Day gen, price;
  double soc0;
  Day paid = {};  // the store's own tariff; empty: the hour's price
};

StorageLimits store(double rte, double cycles, bool grid, double limit = 100.0) {
  return {.power_kw = 20, .energy_kwh = 40, .rte = rte, .max_cycles = cycles, .grid_charge = grid,
          .grid_limit_kw = limit};
}

std::vector<DayCase> day_cases() {
  const Day evening_peak = with(flat(0.3), {{18, 1.0}, {19, 1.2}, {20, 0.9}});
  const Day two_peaks = with(flat(0.2), {{7, 1.0}, {8, 1.0}, {19, 1.0}, {20, 1.0}});
  const Day negative_noon = with(flat(0.4), {{10, -0.2}, {11, -0.5}, {12, -0.5}, {13, -0.1}});
  std::vector<DayCase> cases;
  for (double rte : {1.0, 0.8, 0.88}) {
    const std::string tag = " rte " + std::to_string(rte);
    cases.push_back({"flat prices" + tag, store(rte, 1, true), solar(60), flat(0.35), 0});
    cases.push_back({"flat prices, output above the limit" + tag, store(rte, 1, false, 40), solar(70), flat(0.35), 0});
    cases.push_back({"one peak, from the grid" + tag, store(rte, 1, true), flat(0), evening_peak, 0});
    cases.push_back({"one peak, from the plant" + tag, store(rte, 1, false), solar(60), evening_peak, 0});
    cases.push_back({"negative prices" + tag, store(rte, 1, false), solar(60), negative_noon, 0});
    cases.push_back({"negative prices, grid charge" + tag, store(rte, 2, true), solar(60), negative_noon, 0});
    cases.push_back({"full battery at dawn" + tag, store(rte, 1, false), solar(30), evening_peak, 40});
    cases.push_back({"full at dawn, flat prices" + tag, store(rte, 1, false), solar(30), flat(0.3), 40});
    cases.push_back({"cycle limit binding" + tag, store(rte, 1, true), flat(0), two_peaks, 0});
    cases.push_back({"two cycles allowed" + tag, store(rte, 2, true), flat(0), two_peaks, 0});
    cases.push_back({"half a cycle" + tag, store(rte, 0.5, true), solar(50), two_peaks, 0});
    cases.push_back({"limit binding at the peak" + tag, store(rte, 1, false, 25), solar(60), evening_peak, 0});
    cases.push_back({"grid charge, limit below the power" + tag, store(rte, 1, true, 15), solar(30), evening_peak, 0});
    cases.push_back({"negative prices, limit below the power" + tag, store(rte, 2, true, 12), solar(60), negative_noon,
                     5});
    cases.push_back({"a storage tariff of its own" + tag, store(rte, 1, false, 40), solar(60), flat(0.3), 0,
                     with(flat(0.3), {{19, 0.8}, {20, 0.8}})});
    cases.push_back({"a storage tariff below the plant's" + tag, store(rte, 1, true), solar(30), evening_peak, 10,
                     flat(0.2)});
  }
  return cases;
}

// The plant's own output charges first: no hour exports the plant's energy while it
// buys from the grid for the store (which would count the same energy as sold and as
// bought). Holds where the store's power is within the limit.
void expect_plant_charges_first(const DispatchSchedule& d, const std::string& name) {
  for (std::size_t h = 0; h < d.exported.size(); ++h)
    EXPECT_TRUE(d.exported[h] == 0.0 || d.grid_charge[h] == 0.0)
        << name << ", hour " << h << ": exported " << d.exported[h] << ", grid charge " << d.grid_charge[h];
}

// generation = export + plant charge + curtailed; the charge follows the flows; every
// flow within its limit.
void expect_balanced(const StorageLimits& s, const DispatchSchedule& d, double soc0, const std::string& name) {
  const double eta = std::sqrt(s.rte), tol = 1e-6 * std::max({s.power_kw, s.grid_limit_kw, 1.0});
  double soc = soc0;
  for (std::size_t h = 0; h < d.generation.size(); ++h) {
    SCOPED_TRACE(name + ", hour " + std::to_string(h));
    const double plant_charge = d.charge[h] - d.grid_charge[h];
    EXPECT_NEAR(d.generation[h], d.exported[h] + plant_charge + d.curtailed[h], tol);
    EXPECT_NEAR(d.soc[h], soc + d.charge[h] * eta - d.discharge[h] / eta, tol);
    soc = d.soc[h];
    for (double v : {d.exported[h], plant_charge, d.grid_charge[h], d.discharge[h], d.curtailed[h], d.soc[h]})
      EXPECT_GE(v, -tol);
    EXPECT_LE(d.soc[h], s.energy_kwh + tol);
    EXPECT_LE(d.charge[h], s.power_kw + tol);
    EXPECT_LE(d.discharge[h], s.power_kw + tol);
    EXPECT_LE(d.exported[h] + d.discharge[h], s.grid_limit_kw + tol);
    if (!s.grid_charge) {
      EXPECT_EQ(d.grid_charge[h], 0.0);
    }
  }
}

TEST(Dispatch, EachDayReachesTheOptimumOfASecondFormulation) {
  for (const DayCase& c : day_cases()) {
    SCOPED_TRACE(c.name);
    DispatchSchedule d;
    d.resize(24);
    d.generation = c.gen;
    d.price = c.price;
    d.discharge_price = c.paid;
    Dispatcher solver(c.store);
    solver.solve_day(d, 0, c.soc0);
    const Day& paid = c.paid.empty() ? c.price : c.paid;
    double revenue = 0;
    for (int h = 0; h < 24; ++h) revenue += c.price[h] * (d.exported[h] - d.grid_charge[h]) + paid[h] * d.discharge[h];
    const double best = reference_optimum(c.store, c.gen, c.price, c.soc0, c.paid);
    EXPECT_NEAR(revenue, best, 1e-5 * std::max(1.0, std::fabs(best)));
    expect_balanced(c.store, d, c.soc0, c.name);
    double stored = 0;
    for (double ch : d.charge) stored += ch * std::sqrt(c.store.rte);
    EXPECT_LE(stored, c.store.max_cycles * c.store.energy_kwh * (1 + 1e-9));
    if (c.store.power_kw <= c.store.grid_limit_kw) expect_plant_charges_first(d, c.name);
  }
}

// Optima worked by hand, so that a fault shared by both formulations shows too.
TEST(Dispatch, OptimaWorkedByHand) {
  struct Case {
    std::string name;
    StorageLimits store;
    Day gen, price;
    double soc0, revenue;
  };
  const Day one_peak = with(flat(0.1), {{19, 1.0}});
  const StorageLimits unit{.power_kw = 1, .energy_kwh = 1, .rte = 0.81, .max_cycles = 1, .grid_charge = true,
                         .grid_limit_kw = 10};
  StorageLimits lossless = unit;
  lossless.rte = 1.0;
  StorageLimits from_plant = unit;
  from_plant.grid_charge = false;
  const std::vector<Case> cases{
      // 1 ÷ 0.9 kWh bought at 0.1 fills the store; 0.9 kWh leave it at 1.0.
      {"grid charge, rte 81 %", unit, flat(0), one_peak, 0, 0.9 - 0.1 / 0.9},
      {"grid charge, lossless", lossless, flat(0), one_peak, 0, 1.0 - 0.1},
      // A full store at dawn with nothing to charge from sells 0.9 kWh at the peak.
      {"full at dawn, no charge", from_plant, flat(0), one_peak, 1, 0.9},
      // 2 kWh an hour all day at 0.1, one of them storable before the peak.
      {"plant surplus shifted", from_plant, flat(2), one_peak, 0, 0.1 * 2 * 23 + 1.0 * 2 - 0.1 / 0.9 + 0.9 * 1.0},
      // All 24 hours pay a negative price: nothing is exported, the store buys what it holds
      // (1 ÷ 0.9 kWh) and ends the day full rather than pay to discharge.
      {"all day negative", unit, flat(3), flat(-0.2), 0, 0.2 / 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispatchSchedule d;
    d.resize(24);
    d.generation = c.gen;
    d.price = c.price;
    Dispatcher(c.store).solve_day(d, 0, c.soc0);
    double revenue = 0;
    for (int h = 0; h < 24; ++h) revenue += c.price[h] * (d.exported[h] + d.discharge[h] - d.grid_charge[h]);
    EXPECT_NEAR(revenue, c.revenue, 1e-6);
    expect_balanced(c.store, d, c.soc0, c.name);
  }
}

// Ten days in one run (more than one block of days): the charge a day ends with
// starts the next, the totals are the sums of the hours and each day is as good as its
// own optimum. Days that end at a negative price end with charge bought for it.
TEST(Dispatch, DaysFollowOneAnother) {
  const StorageLimits s = store(0.88, 2, true, 30);
  Day gen, price;
  const int days = 10;
  for (int day = 0; day < days; ++day) {
    const Day g = solar(40 + 5 * day);
    Day p = day % 2 ? with(flat(0.25), {{18, 0.9}, {19, 1.1}}) : with(flat(0.3), {{20, 0.8}, {23, 1.5}});
    if (day % 3 == 1) p = with(p, {{22, -0.3}, {23, -0.3}});
    gen.insert(gen.end(), g.begin(), g.end());
    price.insert(price.end(), p.begin(), p.end());
  }
  const DispatchSchedule d = dispatch(s, gen, price);
  expect_balanced(s, d, 0, "ten days");
  double soc = 0, revenue = 0, curtailed = 0;
  int started_charged = 0;
  for (int day = 0; day < days; ++day) {
    const Day g(gen.begin() + 24 * day, gen.begin() + 24 * day + 24);
    const Day p(price.begin() + 24 * day, price.begin() + 24 * day + 24);
    double mine = 0;
    for (int h = 24 * day; h < 24 * day + 24; ++h) mine += price[h] * (d.exported[h] + d.discharge[h] - d.grid_charge[h]);
    EXPECT_NEAR(mine, reference_optimum(s, g, p, soc), 1e-5 * std::fabs(mine)) << "day " << day;
    if (soc > 1) ++started_charged;
    soc = d.soc[24 * day + 23];
  }
  EXPECT_GE(started_charged, 2);
  for (std::size_t h = 0; h < gen.size(); ++h) {
    revenue += price[h] * (d.exported[h] + d.discharge[h] - d.grid_charge[h]);
    curtailed += d.curtailed[h];
  }
  EXPECT_NEAR(d.totals.revenue, revenue, 1e-9 * revenue);
  EXPECT_NEAR(d.totals.curtailed, curtailed, 1e-9);
  EXPECT_NEAR(d.totals.stored, d.totals.charge * std::sqrt(0.88), 1e-9);
  EXPECT_NEAR(d.totals.cycles, d.totals.stored / 40, 1e-12);
  EXPECT_NEAR(d.totals.generation, std::accumulate(gen.begin(), gen.end(), 0.0), 1e-9);
  EXPECT_GT(d.totals.cycles, 0.0);
}

// Without a store, each hour above the limit is curtailed by its excess, and the rest
// exported while the price is not negative.
TEST(Dispatch, CurtailmentWithoutStorage) {
  struct Case {
    std::string name;
    StorageLimits store;
  };
  const std::vector<Case> cases{
      {"no power", {.power_kw = 0, .energy_kwh = 40, .rte = 0.88, .max_cycles = 1, .grid_charge = false, .grid_limit_kw = 35}},
      {"no energy", {.power_kw = 20, .energy_kwh = 0, .rte = 0.88, .max_cycles = 1, .grid_charge = true, .grid_limit_kw = 35}},
  };
  Day gen, price;
  for (int day = 0; day < 3; ++day) {
    const Day g = solar(30 + 10 * day);
    gen.insert(gen.end(), g.begin(), g.end());
    const Day p = with(flat(0.3), {{12, day == 2 ? -0.1 : 0.3}});
    price.insert(price.end(), p.begin(), p.end());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DispatchSchedule d = dispatch(c.store, gen, price);
    double curtailed = 0;
    for (std::size_t h = 0; h < gen.size(); ++h) {
      const double excess = price[h] < 0 ? gen[h] : std::max(0.0, gen[h] - 35);
      EXPECT_NEAR(d.curtailed[h], excess, 1e-12) << "hour " << h;
      EXPECT_EQ(d.charge[h], 0.0);
      EXPECT_EQ(d.discharge[h], 0.0);
      curtailed += excess;
    }
    EXPECT_GT(curtailed, 0.0);
    EXPECT_NEAR(d.totals.curtailed, curtailed, 1e-9);
    EXPECT_NEAR(d.totals.exported + d.totals.curtailed, d.totals.generation, 1e-9);
  }
}

// What the limit turns away is stored first: with a store and one flat price, the
// store takes the excess and sells it later, and only the excess it cannot hold is
// curtailed.
TEST(Dispatch, ExcessIsStoredBeforeItIsCurtailed) {
  const StorageLimits s = store(0.9, 1, false, 30);
  const Day g = solar(60), p = flat(0.3);
  const DispatchSchedule d = dispatch(s, g, p);
  double excess = 0;
  for (double v : g) excess += std::max(0.0, v - 30);
  ASSERT_GT(excess, 40 / std::sqrt(0.9));
  EXPECT_NEAR(d.totals.charge, 40 / std::sqrt(0.9), 1e-6);
  EXPECT_NEAR(d.totals.curtailed, excess - 40 / std::sqrt(0.9), 1e-6);
  expect_balanced(s, d, 0, "excess");
}

// Weeks of a solar plant above its limit, with prices that peak morning and evening and
// dip below zero at noon on clear days, a store that may charge from the grid: every
// hour balances, and where the plant's output is exported none is bought for the store.
TEST(Dispatch, GridChargeComesAfterThePlantsOwnOutput) {
  const StorageLimits s{.power_kw = 20, .energy_kwh = 40, .rte = 0.88, .max_cycles = 1, .grid_charge = true,
                      .grid_limit_kw = 100};
  Day gen, price;
  for (int day = 0; day < 60; ++day) {
    const double cloud = day % 5 == 0 ? 0.35 : 1.0;
    for (int h = 0; h < 24; ++h) {
      const double sun = h >= 6 && h < 18 ? std::sin(M_PI * (h - 6 + 0.5) / 12) : 0.0;
      gen.push_back(110 * cloud * sun);
      double p = 0.30 + 0.25 * std::exp(-0.5 * (h - 8) * (h - 8)) + 0.45 * std::exp(-0.3 * (h - 19) * (h - 19));
      if (cloud == 1.0 && h >= 11 && h <= 13) p = -0.05;
      price.push_back(p + 0.02 * ((day * 31 + h * 17) % 7));
    }
  }
  const DispatchSchedule d = dispatch(s, gen, price);
  expect_balanced(s, d, 0, "weeks");
  expect_plant_charges_first(d, "weeks");
  EXPECT_GT(d.totals.grid_charge, 0.0);
  EXPECT_GT(d.totals.charge, d.totals.grid_charge);
}

TEST(Dispatch, RefusesUnevenSeries) {
  const StorageLimits s = store(0.88, 1, false);
  EXPECT_THROW(dispatch(s, Day(24, 1.0), Day(23, 0.3)), std::invalid_argument);
  EXPECT_THROW(dispatch(s, Day(25, 1.0), Day(25, 0.3)), std::invalid_argument);
}

}  // namespace
}  // namespace tarvo::engine::test
