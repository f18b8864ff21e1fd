// The annual model with an hourly profile: today's figures from a flat profile, the
// curtailment above the limit, the storage from the dispatch, and the refusals.
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/hourly.hpp"
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Turns plain numbers into the text form a ParamSet holds for an hourly input, so the tests hand
// the model a series the way any caller does.
std::string encoded(std::vector<double> values, HourlyKind kind) {
  return encode_series(hourly_from_values(std::move(values), kind));
}

// A clear-sky year: zero at night, a sine from 6 to 18 whose peak follows the season.
std::vector<double> sunny_year(double peak) {
  std::vector<double> v(8760, 0.0);
  for (int h = 0; h < 8760; ++h) {
    const int day = h / 24, hod = h % 24;
    // The factor peaks at 1.0 on day 172 and falls to about 0.6 half a year away, so a limit can
    // cut summer noons and leave winter ones whole.
    const double season = 0.8 + 0.2 * std::cos(2 * M_PI * (day - 172) / 365.0);
    // The half-hour shift samples the middle of each hour, which keeps the day symmetric: hours 11
    // and 12 share the top value, sin(pi * 5.5 / 12), about 0.991 of the peak. Hour 6 starts at
    // about 0.13, not at zero.
    if (hod >= 6 && hod < 18) v[h] = peak * season * std::sin(M_PI * (hod - 6 + 0.5) / 12);
  }
  return v;
}

// Rows the flat-profile comparison leaves out; the energy rows among them that matter there are
// checked by hand after the loop.
bool is_hourly_row(std::string_view name) { return name.starts_with("e_") || name == "p_store"; }
// Equal, or both undefined.
bool same(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

// Every row and metric of a flat profile of today's hours without storage is today's.
TEST(HourlyModel, FlatProfileOfTodaysHoursGivesTodaysResults) {
  struct Case {
    std::string name;
    ParamSet overrides;
  };
  const std::vector<Case> cases{
      {"defaults without storage", {{"storage_ratio", 0.0}}},
      {"line loss, market and overgeneration hours",
       {{"storage_ratio", 0.0}, {"line_loss", 0.03}, {"market_trade_hours", 120.0}, {"overgen_hours", 40.0}}},
      {"tax-inclusive tariffs, storage merged", {{"storage_ratio", 0.0}, {"tariff_incl_tax", std::int64_t{1}},
                                                 {"storage_rev_on", std::int64_t{0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelResult today = run(c.overrides);
    ParamSet with = c.overrides;
    // The 8760 equal values add up to 1542 hours. Each is about 0.176, or 22,000 kW on 125,000 kW,
    // far below the limit, so no hour is curtailed.
    with.set("profile", encoded(std::vector<double>(8760, 1542.0 / 8760), HourlyKind::profile));
    const ModelResult hourly = run(with);
    for (std::string_view name : ModelResult::array_names()) {
      if (is_hourly_row(name)) continue;
      // The comparison is exact, with no tolerance: a rounding difference introduced by the hourly
      // path in any compared row fails the test.
      for (int i = 0; i < today.n; ++i)
        EXPECT_TRUE(same(at(hourly, name, i), at(today, name, i)))
            << name << " " << i << ": " << at(hourly, name, i) << " against " << at(today, name, i);
    }
    for (std::string_view name : Metrics::names())
      EXPECT_TRUE(same(hourly.metrics.get(name), today.metrics.get(name))) << name;
    // This figure is a sum over 8760 rounded hours, so it gets a relative tolerance where the rows
    // above get none.
    EXPECT_NEAR(at(hourly, "e_exported", op(hourly, 1)), at(today, "gen", op(today, 1)), 1e-12 * at(today, "gen", op(today, 1)));
    EXPECT_EQ(at(hourly, "e_curtailed", op(hourly, 1)), 0.0);
  }
}

// Without storage, each year curtails exactly what its hours put above the limit, and
// the plant's energy is what is left.
TEST(HourlyModel, CurtailmentAboveTheLimitWithoutStorage) {
  const std::vector<double> shape = sunny_year(0.95);
  // Hourly output per unit of capacity, summed over the year, gives full-load hours. Passing the
  // sum as actual_gen_hours keeps the annual figure and the profile in agreement; otherwise the
  // profile would be scaled in year 1 as well.
  const double first = std::accumulate(shape.begin(), shape.end(), 0.0);
  struct Case {
    std::string name;
    double limit_mw;  // NaN: the AC capacity
  };
  for (const Case& c : std::vector<Case>{{"limit at the AC capacity", NAN}, {"a limit of 80 MW", 80.0}}) {
    SCOPED_TRACE(c.name);
    ParamSet o{{"storage_ratio", 0.0}, {"actual_gen_hours", first}};
    o.set("profile", encoded(shape, HourlyKind::profile));
    // The input is left out for the NaN case, so that run exercises the model's own fallback to
    // 100 MW.
    if (!std::isnan(c.limit_mw)) o.set("grid_limit_mw", c.limit_mw);
    const ModelResult r = run(o);
    const double limit_kw = (std::isnan(c.limit_mw) ? 100.0 : c.limit_mw) * 1000;
    for (int k : {1, 2, 10}) {
      // Year k's planned hours as the annual model degrades them.
      const double planned = k == 1 ? first : first * (1 - 0.01) - 0.004 * first * (k - 2);
      double curtailed = 0, total = 0;
      for (double v : shape) {
        // Degradation scales every hour by the same factor before the limit applies, so
        // curtailment shrinks faster than generation does. It can't be had by scaling the first
        // year's curtailment.
        const double g = v * 125000 * planned / first;
        curtailed += std::max(0.0, g - limit_kw);
        total += g;
      }
      // Guards against an empty check. Even in year 10 the best hour reaches about 117,700 * 0.958
      // = 112,800 kW, above both limits.
      ASSERT_GT(curtailed, 0.0);
      const int i = op(r, k);
      // The sums are in kWh and the rows in units of 10,000 kWh, hence the division by 1e4 here
      // and in the tests below.
      EXPECT_NEAR(at(r, "e_curtailed", i), curtailed / 1e4, 1e-6) << k;
      EXPECT_NEAR(at(r, "gen", i), (total - curtailed) / 1e4, 1e-6) << k;
      EXPECT_NEAR(at(r, "e_exported", i), at(r, "gen", i), 1e-6) << k;
      EXPECT_EQ(at(r, "e_stored", i), 0.0);
    }
  }
}

// With a store, the year's storage line is the dispatch's: its discharge and revenue,
// and what it charged is energy the plant did not export.
TEST(HourlyModel, StorageFromTheDispatch) {
  const std::vector<double> shape = sunny_year(0.95);
  const double first = std::accumulate(shape.begin(), shape.end(), 0.0);
  std::vector<double> prices(8760);
  // The dear hours, 18 to 21, begin just after the last sunny hour, 17. A stored kWh gives up 0.3
  // and returns 0.88 * 0.8 = 0.704, so a daily cycle pays.
  for (int h = 0; h < 8760; ++h) prices[h] = h % 24 >= 18 && h % 24 < 22 ? 0.8 : 0.3;
  ParamSet o{{"actual_gen_hours", first}, {"storage_grid_charge", 1.0}};
  o.set("profile", encoded(shape, HourlyKind::profile));
  o.set("prices", encoded(prices, HourlyKind::prices));
  const ModelResult r = run(o);

  // The first year's dispatch, on its own.
  StorageLimits store{.power_kw = 100000 * 0.15, .energy_kwh = 100000 * 0.15 * 4, .rte = 0.88, .max_cycles = 1,
                   .grid_charge = true, .grid_limit_kw = 100000};
  std::vector<double> gen(8760);
  // Year 1 carries no degradation, so the raw shape times capacity is what the run dispatched. The
  // store above must likewise repeat the run's storage inputs, 15,000 kW and 60,000 kWh, or the
  // rows won't match.
  for (int h = 0; h < 8760; ++h) gen[h] = shape[h] * 125000;
  const DispatchSchedule d = dispatch(store, gen, prices);
  const int i = op(r, 1);
  EXPECT_NEAR(at(r, "gen_storage", i), d.totals.discharge / 1e4, 1e-6);
  EXPECT_NEAR(at(r, "rev_storage_gen", i), d.totals.storage_revenue / 1e4, 1e-6);
  // The charge total includes energy drawn from the grid, which is why the balance below subtracts
  // grid_charge to get the plant's part.
  EXPECT_NEAR(at(r, "e_stored", i), d.totals.charge / 1e4, 1e-6);
  EXPECT_NEAR(at(r, "e_curtailed", i), d.totals.curtailed / 1e4, 1e-6);
  EXPECT_NEAR(at(r, "gen_plant", i), d.totals.exported / 1e4, 1e-6);
  // Generation = export + plant charge + curtailment, summed over the year.
  EXPECT_NEAR(d.totals.generation, d.totals.exported + d.totals.charge - d.totals.grid_charge + d.totals.curtailed,
              1e-6 * d.totals.generation);
  EXPECT_GT(d.totals.cycles, 300.0);
  // One cycle a day caps the year at 365; the small margin absorbs rounding.
  EXPECT_LE(d.totals.cycles, 365.0 + 1e-6);
  EXPECT_GT(at(r, "rev_storage_gen", i), 0.0);
}

// A year's schedule, as the dispatch call answers it, is the one the annual rows came from.
TEST(HourlyModel, YearScheduleIsTheRunsDispatch) {
  const std::vector<double> shape = sunny_year(1.0);
  const double first = std::accumulate(shape.begin(), shape.end(), 0.0);
  // The table is 12 blocks of 24 hours, so c % 24 is the hour of the day.
  std::vector<double> tod(288, 1.0);
  for (int c = 0; c < 288; ++c)
    if (c % 24 >= 18 && c % 24 < 22) tod[c] = 2.0;
  ParamSet o{{"actual_gen_hours", first}, {"storage_elec_price", 0.5}, {"line_loss", 0.02}};
  o.set("profile", encoded(shape, HourlyKind::profile));
  o.set("tod", encoded(tod, HourlyKind::tod));
  const ModelResult r = run(o);
  for (int k : {1, 2, 25}) {
    SCOPED_TRACE(k);
    const DispatchSchedule d = year_schedule(r, k);
    const int i = op(r, k);
    // e_exported counts the plant's export and the store's discharge together, while gen_plant in
    // the test above holds the export alone.
    EXPECT_NEAR((d.totals.exported + d.totals.discharge) / 1e4, at(r, "e_exported", i), 1e-9);
    EXPECT_NEAR(d.totals.curtailed / 1e4, at(r, "e_curtailed", i), 1e-9);
    EXPECT_NEAR(d.totals.charge / 1e4, at(r, "e_stored", i), 1e-9);
    EXPECT_NEAR(d.totals.storage_revenue / 1e4, at(r, "rev_storage_gen", i), 1e-9);
    EXPECT_GT(d.totals.curtailed + d.totals.charge, 0.0);
    // The store earns its own tariff, times the hour's multiplier.
    ASSERT_EQ(d.discharge_price.size(), 8760u);
    // Index 19 falls in the doubled evening hours of the first day, so the store's price is 0.5 *
    // 2.0 = 1.0. The plant's price on the next line takes the same multiplier on its own tariff.
    EXPECT_DOUBLE_EQ(d.discharge_price[19], 0.5 * 2.0);
    EXPECT_DOUBLE_EQ(d.price[19], at(r, "p_guar", i) * 2.0);
    // Degradation scales the year's generation.
    const double expected = at(r, "e_planned", i) * 125000 * 0.98;
    EXPECT_NEAR(d.totals.generation, expected, 1e-6 * expected);
  }
  EXPECT_LT(at(r, "e_planned", op(r, 25)), at(r, "e_planned", op(r, 1)));
  EXPECT_THROW(year_schedule(r, 0), InvalidInput);
  // Years count from 1, and 25 is the last operating year, so 0 and 26 are the nearest values
  // outside.
  EXPECT_THROW(year_schedule(r, 26), InvalidInput);
  // A run without a profile has no hourly schedule to return.
  EXPECT_THROW(year_schedule(run(), 1), InvalidInput);
}

// Time-of-day multipliers weigh the plant's tariff by when it exports.
TEST(HourlyModel, TimeOfDayWeighsThePlantsTariff) {
  // A peak of 0.6 tops out near 74,400 kW, under the 100 MW limit. With no storage either, the
  // multipliers are the one thing that changes revenue.
  const std::vector<double> shape = sunny_year(0.6);
  const double first = std::accumulate(shape.begin(), shape.end(), 0.0);
  struct Case {
    std::string name;
    std::vector<double> tod;
    double weight;  // expected ratio to the first year's guaranteed revenue without tod
  };
  std::vector<double> daylight(288, 1.0);
  for (int c = 0; c < 288; ++c)
    if (c % 24 >= 6 && c % 24 < 18) daylight[c] = 0.5;
  const std::vector<Case> cases{
      {"all ones", std::vector<double>(288, 1.0), 1.0},
      {"all doubled", std::vector<double>(288, 2.0), 2.0},
      {"half price by day, when it all comes", daylight, 0.5},
  };
  ParamSet base{{"storage_ratio", 0.0}, {"actual_gen_hours", first}};
  base.set("profile", encoded(shape, HourlyKind::profile));
  const ModelResult plain = run(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet o = base;
    o.set("tod", encoded(c.tod, HourlyKind::tod));
    const ModelResult r = run(o);
    const int i = op(r, 1);
    EXPECT_NEAR(at(r, "rev_guaranteed", i), c.weight * at(plain, "rev_guaranteed", i), 1e-9);
    // Multipliers change what the energy earns, not how much is sold.
    EXPECT_EQ(at(r, "gen_guar", i), at(plain, "gen_guar", i));
  }
}

TEST(HourlyModel, RefusesWhatTheDispatchCannotRun) {
  // A valid profile, 0.2 * 8760 = 1752 hours, so each case is refused for its own override. The
  // profile cases replace it.
  const std::string profile = encoded(std::vector<double>(8760, 0.2), HourlyKind::profile);
  struct Case {
    std::string name;
    ParamSet overrides;
    std::string key;
  };
  const std::vector<Case> cases{
      {"no efficiency", {{"storage_rte", 0.0}}, "storage_rte"},
      {"more than lossless", {{"storage_rte", 1.2}}, "storage_rte"},
      {"no cycles", {{"storage_max_cycles", 0.0}}, "storage_max_cycles"},
      {"a negative limit", {{"grid_limit_mw", -5.0}}, "grid_limit_mw"},
      {"a charge switch of 2", {{"storage_grid_charge", 2.0}}, "storage_grid_charge"},
      {"prices and a time-of-day table",
       {{"prices", encoded(std::vector<double>(8760, 0.3), HourlyKind::prices)},
        {"tod", encoded(std::vector<double>(288, 1.0), HourlyKind::tod)}},
       "tod"},
      {"a profile of 100 hours", {{"profile", std::string("0.1\n0.2\n")}}, "profile"},
      {"a first year without output", {{"profile", encoded(std::vector<double>(8760, 0.0), HourlyKind::profile)}},
       "profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet o{{"profile", profile}};
    for (const auto& [k, v] : c.overrides) o.set(k, v);
    try {
      run(o);
      // Reached when the run accepts the input. Any exception other than InvalidInput passes the
      // catch and fails the test too.
      ADD_FAILURE() << "ran";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.key, c.key) << e.what();
    }
  }
}

// Joins a common year and a leap year of 366 * 24 = 8784 hours, so the year lengths must survive
// the text form as well as the values.
TEST(HourlySeriesText, EncodingReadsBackExactly) {
  std::vector<double> values = sunny_year(0.9);
  // Thirteen decimals would be lost at a stream's default six digits, so the exact comparison
  // below catches an encoder that rounds.
  std::vector<double> leap(8784, 0.1234567890123);
  values.insert(values.end(), leap.begin(), leap.end());
  const HourlySeries s = hourly_from_years(values, {8760, 8784}, HourlyKind::profile);
  const auto back = decode_series(encode_series(s), HourlyKind::profile);
  EXPECT_EQ(back->values, s.values);
  EXPECT_EQ(back->year_hours, (std::vector<int>{8760, 8784}));
}

}  // namespace
}  // namespace tarvo::engine::test
