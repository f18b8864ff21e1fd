// Storage dispatch against hourly prices: each day's revenue-maximising schedule under
// perfect foresight of that day, a linear programme solved with COIN-OR CLP. The state
// of charge a day ends with is the next day's start.
//
// Energies are kWh per hour (so kW as well), prices the model currency per kWh.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace tarvo::engine {

struct StorageLimits {
  double power_kw = 0.0;       // charge and discharge limit, at the connection
  double energy_kwh = 0.0;     // usable capacity: the state of charge lies in [0, energy]
  double rte = 1.0;            // round-trip efficiency, split evenly: √rte in, √rte out
  double max_cycles = 1.0;     // a day stores at most max_cycles × energy
  bool grid_charge = false;    // may charge from the grid at the hour's price
  double grid_limit_kw = 0.0;  // export limit of the connection (and its import limit)
  bool has_storage() const { return power_kw > 0 && energy_kwh > 0; }
};

// One hour's flows. generation = exported + (charge − grid_charge) + curtailed;
// soc_h = soc_{h−1} + charge·√rte − discharge ÷ √rte; what the grid receives is
// exported + discharge, what it delivers grid_charge.
struct DispatchTotals {
  double generation = 0, exported = 0, curtailed = 0, charge = 0, grid_charge = 0, discharge = 0;
  double revenue = 0;          // Σ price × (exported − grid_charge) + discharge_price × discharge
  double storage_revenue = 0;  // Σ discharge_price × discharge − price × grid_charge
  double plant_revenue = 0;    // Σ price × exported
  double stored = 0;           // Σ charge·√rte: energy into the state of charge
  double cycles = 0;           // stored ÷ energy
};

struct DispatchSchedule {
  std::vector<double> generation, exported, curtailed, charge, grid_charge, discharge, soc, price;
  // What a discharged kWh earns where the store is paid a tariff of its own; empty
  // when it earns the hour's price.
  std::vector<double> discharge_price;
  DispatchTotals totals;
  void resize(std::size_t hours);
};

// Days solved in one programme: they are independent of each other (each its own
// rows), which spares the solver's cost of a call per day.
inline constexpr int DISPATCH_BLOCK_DAYS = 12;

// A solver kept for one storage: a block of days, each with the same rows but for its
// generation, prices and starting charge, so each solve starts from the last basis.
class Dispatcher {
 public:
  explicit Dispatcher(const StorageLimits& store, int days = 1);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  int days() const;  // the block's days
  // The schedules of up to `count` days from hour `from` of `out` (generation and price
  // filled in by the caller), the first starting from `soc`, each later one from empty.
  // Returns how many days hold their schedule: up to the first that ends with charge
  // left, whose end charge is then `soc` (the days after it start from it, not empty).
  // Throws std::runtime_error when the solver fails.
  int solve_days(DispatchSchedule& out, std::size_t from, int count, double& soc);
  // The basis the last solve ended with, and the one the next solve starts from.
  void save_basis(std::vector<unsigned char>& out) const;
  void load_basis(const std::vector<unsigned char>& basis);
  // One day from `soc0`; the charge at its end.
  double solve_day(DispatchSchedule& out, std::size_t from, double soc0) {
    solve_days(out, from, 1, soc0);
    return soc0;
  }

 private:
  struct Lp;
  StorageLimits store_;
  std::unique_ptr<Lp> lp_;
};

// The whole schedule of `generation` against `price` (equal lengths, a whole number of
// days), from an empty store; with totals. Without storage the plant exports up to the
// limit where the price is not negative and curtails the rest. `discharge_price`, when
// not empty, is what the store's discharge earns instead of `price`.
DispatchSchedule dispatch(const StorageLimits& store, std::span<const double> generation, std::span<const double> price,
                          std::span<const double> discharge_price = {});
void dispatch_into(const StorageLimits& store, std::span<const double> generation, std::span<const double> price,
                   DispatchSchedule& out, std::span<const double> discharge_price = {});

// The same for the years of one run, one after the other: each block of days starts
// from the basis the same block of the year before ended with, so that a year that
// differs from the last by its degradation takes few steps. The schedules depend on the
// years given in their order, never on what ran before.
class YearDispatcher {
 public:
  explicit YearDispatcher(const StorageLimits& store) : store_(store) {}
  ~YearDispatcher();
  YearDispatcher(const YearDispatcher&) = delete;
  YearDispatcher& operator=(const YearDispatcher&) = delete;
  void dispatch(std::span<const double> generation, std::span<const double> price, DispatchSchedule& out,
                std::span<const double> discharge_price = {});

 private:
  StorageLimits store_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::vector<std::vector<unsigned char>> basis_by_day_;  // of the block that last started on each day
};

}  // namespace tarvo::engine
