// The daily storage programme (see dispatch.hpp). Per hour h the columns are
//   e  plant energy exported      cp charge from the plant     cg charge from the grid
//   d  discharge                  s  state of charge at the hour's end
// and the rows
//   e + cp ≤ generation     (the rest is curtailed)
//   e + d ≤ grid limit
//   cp + cg ≤ power         (only with grid charge; else cp ≤ power is cp's bound and cg
//                            is no column)
//   s − s₋₁ − √rte·(cp + cg) + d ÷ √rte = 0   (s₋₁ the day's starting charge at h = 0)
// with one row for the day: √rte·Σ(cp + cg) ≤ cycles × energy.
// Energies are scaled to the larger of power and limit and prices to the day's largest,
// so that the solver's tolerances mean the same for every plant size and currency.
#include "engine/dispatch.hpp"

#include <ClpPrimalColumnSteepest.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvo::engine {

namespace {

constexpr int H = 24;
constexpr int E = 0, CP = 1, D = 2, SOC = 3, CG = 4;
constexpr int X = 0, C = 1;  // the bus form's exchange with the grid and charge
constexpr int ROW_GEN = 0, ROW_GRID = 1, ROW_POWER = 3;
const double INF = COIN_DBL_MAX;
// Ties (a flat price, a lossless store) are broken toward exporting and away from
// storing, by this share of the largest price per unit of energy: no schedule cycles
// the store for nothing, and the revenue moves by less than a millionth.
constexpr double TIE = 1e-6;

// The programme's three forms, each as small as the store allows:
//   plant  without grid charge: no grid-charge column and no power row (the plant's
//          charge alone meets the power, as a column bound);
//   bus    with grid charge and power within the limit: per hour the exchange with the
//          grid x = e + d − cg in [−power, limit], the charge c = cp + cg, the discharge
//          and the charge level, and one ranged row 0 ≤ x + c − d ≤ generation (the
//          plant's energy used). Any such hour splits back into the full form's flows
//          (plant charge first, cp = min(c, plant)), with the same objective;
//   full   with grid charge and power above the limit: every column and row above.
enum class Form { plant, bus, full };
struct Layout {
  Form form = Form::plant;
  int cols_per_hour = 4, rows_per_hour = 3, soc_row = 2;
  Layout() = default;
  explicit Layout(const StorageLimits& s)
      : form(!s.grid_charge ? Form::plant : s.power_kw <= s.grid_limit_kw ? Form::bus : Form::full),
        cols_per_hour(form == Form::full ? 5 : 4),
        rows_per_hour(form == Form::full ? 4 : form == Form::bus ? 2 : 3),
        soc_row(form == Form::bus ? 1 : 2) {}
  int col(int h, int var) const { return h * cols_per_hour + var; }
  int row(int h, int kind) const { return h * rows_per_hour + kind; }
};

}  // namespace

void DispatchSchedule::resize(std::size_t hours) {
  for (auto* v : {&generation, &exported, &curtailed, &charge, &grid_charge, &discharge, &soc, &price})
    v->assign(hours, 0.0);
  discharge_price.clear();
  totals = {};
}

struct Dispatcher::Lp {
  ClpSimplex model;
  bool loaded = false;  // a basis given from outside: the kept factorization is not its
  int days = 1;
  Layout at;
  double unit = 1.0;  // kWh per unit of the programme
  double eta = 1.0;   // √rte
  // Hours of the last solve whose export was no column but the output less the plant
  // charge (see solve_days).
  std::vector<char> exports_all;
};

Dispatcher::Dispatcher(const StorageLimits& store, int days) : store_(store), lp_(std::make_unique<Lp>()) {
  Lp& lp = *lp_;
  lp.days = std::max(1, days);
  lp.at = Layout(store);
  const Layout& at = lp.at;
  const bool grid = at.form == Form::full, bus = at.form == Form::bus;
  const int ROW_SOC = at.soc_row;
  auto col = [&at](int h, int var) { return at.col(h, var); };
  auto row = [&at](int h, int kind) { return at.row(h, kind); };
  lp.eta = std::sqrt(store.rte);
  lp.unit = std::max({store.power_kw, store.grid_limit_kw, 1e-9});
  const double P = store.power_kw / lp.unit, G = store.grid_limit_kw / lp.unit, Emax = store.energy_kwh / lp.unit;
  const double eta = lp.eta;
  const int hours = H * lp.days, cols_n = hours * at.cols_per_hour, rows_n = hours * at.rows_per_hour + lp.days;
  auto cycles_row = [&](int h) { return hours * at.rows_per_hour + h / H; };

  std::vector<int> rows, cols;
  std::vector<double> els;
  auto put = [&](int r, int c, double v) {
    rows.push_back(r);
    cols.push_back(c);
    els.push_back(v);
  };
  for (int h = 0; h < hours && bus; ++h) {
    put(row(h, ROW_GEN), col(h, X), 1);
    put(row(h, ROW_GEN), col(h, C), 1);
    put(row(h, ROW_GEN), col(h, D), -1);
    put(row(h, ROW_SOC), col(h, SOC), 1);
    if (h % H != 0) put(row(h, ROW_SOC), col(h - 1, SOC), -1);
    put(row(h, ROW_SOC), col(h, C), -eta);
    put(row(h, ROW_SOC), col(h, D), 1 / eta);
    put(cycles_row(h), col(h, C), eta);
  }
  for (int h = 0; h < hours && !bus; ++h) {
    put(row(h, ROW_GEN), col(h, E), 1);
    put(row(h, ROW_GEN), col(h, CP), 1);
    put(row(h, ROW_GRID), col(h, E), 1);
    put(row(h, ROW_GRID), col(h, D), 1);
    put(row(h, ROW_SOC), col(h, SOC), 1);
    if (h % H != 0) put(row(h, ROW_SOC), col(h - 1, SOC), -1);
    put(row(h, ROW_SOC), col(h, CP), -eta);
    put(row(h, ROW_SOC), col(h, D), 1 / eta);
    put(cycles_row(h), col(h, CP), eta);
    if (grid) {
      put(row(h, ROW_POWER), col(h, CP), 1);
      put(row(h, ROW_POWER), col(h, CG), 1);
      put(row(h, ROW_SOC), col(h, CG), -eta);
      put(cycles_row(h), col(h, CG), eta);
    }
  }
  const CoinPackedMatrix matrix(true, rows.data(), cols.data(), els.data(), static_cast<CoinBigIndex>(els.size()));

  std::vector<double> col_lo(cols_n, 0.0), col_up(cols_n), obj(cols_n, 0.0), row_lo(rows_n, -INF), row_up(rows_n);
  for (int h = 0; h < hours && bus; ++h) {
    col_lo[col(h, X)] = -P;
    col_up[col(h, X)] = G;
    col_up[col(h, C)] = P;
    col_up[col(h, D)] = P;
    col_up[col(h, SOC)] = Emax;
    row_lo[row(h, ROW_GEN)] = row_up[row(h, ROW_GEN)] = 0.0;
    row_lo[row(h, ROW_SOC)] = row_up[row(h, ROW_SOC)] = 0.0;
  }
  for (int h = 0; h < hours && !bus; ++h) {
    col_up[col(h, E)] = INF;
    col_up[col(h, CP)] = P;
    col_up[col(h, D)] = P;
    col_up[col(h, SOC)] = Emax;
    row_up[row(h, ROW_GEN)] = 0.0;
    row_up[row(h, ROW_GRID)] = G;
    row_lo[row(h, ROW_SOC)] = row_up[row(h, ROW_SOC)] = 0.0;
    if (grid) {
      col_up[col(h, CG)] = std::min(P, G);
      row_up[row(h, ROW_POWER)] = P;
    }
  }
  for (int d = 0; d < lp.days; ++d) row_up[cycles_row(d * H)] = store.max_cycles * Emax;
  lp.model.setLogLevel(0);
  lp.model.loadProblem(matrix, col_lo.data(), col_up.data(), obj.data(), row_lo.data(), row_up.data());
  // Full steepest edge: a day takes a few pivots from the last day's basis, and exact
  // weights choose them better than the devex the solver would switch to.
  ClpPrimalColumnSteepest steepest(1);
  lp.model.setPrimalColumnPivotAlgorithm(steepest);
  lp.model.setOptimizationDirection(-1);  // maximise
}

Dispatcher::~Dispatcher() = default;

int Dispatcher::days() const { return lp_->days; }

void Dispatcher::save_basis(std::vector<unsigned char>& out) const {
  const ClpSimplex& m = lp_->model;
  const unsigned char* status = m.statusArray();
  out.assign(status, status + m.numberColumns() + m.numberRows());
}

void Dispatcher::load_basis(const std::vector<unsigned char>& basis) {
  ClpSimplex& m = lp_->model;
  if (basis.size() != static_cast<std::size_t>(m.numberColumns() + m.numberRows())) return;
  m.copyinStatus(basis.data());
  lp_->loaded = true;
}

int Dispatcher::solve_days(DispatchSchedule& out, std::size_t from, int count, double& soc) {
  Lp& lp = *lp_;
  ClpSimplex& m = lp.model;
  const double unit = lp.unit, eta = lp.eta;
  count = std::clamp(count, 1, lp.days);
  const int hours = H * lp.days, real = H * count;
  const Layout& at = lp.at;
  const bool grid = at.form == Form::full, bus = at.form == Form::bus;
  const int ROW_SOC = at.soc_row;
  auto col = [&at](int h, int var) { return at.col(h, var); };
  auto row = [&at](int h, int kind) { return at.row(h, kind); };
  const double* gen = out.generation.data() + from;
  const double* price = out.price.data() + from;
  const double* paid = out.discharge_price.empty() ? price : out.discharge_price.data() + from;
  double scale = 0.0;
  for (int h = 0; h < real; ++h) scale = std::max({scale, std::fabs(price[h]), std::fabs(paid[h])});
  if (scale == 0.0) scale = 1.0;

  // The days past `count` are idle: no generation, no price.
  double* obj = m.objective();
  double* row_lo = m.rowLower();
  double* row_up = m.rowUpper();
  double* col_up = m.columnUpper();
  const double P = store_.power_kw / unit;
  for (int h = 0; h < hours && bus; ++h) {
    const double p = h < real ? price[h] / scale : 0.0;
    obj[col(h, X)] = p + TIE;
    obj[col(h, C)] = -TIE;
    obj[col(h, D)] = (h < real ? paid[h] / scale : 0.0) - p - TIE;
    row_up[row(h, ROW_GEN)] = h < real ? std::max(0.0, gen[h]) / unit : 0.0;
    if (h % H == 0) row_lo[row(h, ROW_SOC)] = row_up[row(h, ROW_SOC)] = 0.0;
  }
  const double G = store_.grid_limit_kw / unit;
  lp.exports_all.assign(static_cast<std::size_t>(hours), 0);
  for (int h = 0; h < hours && !bus; ++h) {
    const double p = h < real ? price[h] / scale : 0.0;
    const double g = h < real ? std::max(0.0, gen[h]) / unit : 0.0;
    obj[col(h, E)] = p + TIE;
    obj[col(h, CP)] = -TIE;
    if (grid) obj[col(h, CG)] = -p - 2 * TIE;
    obj[col(h, D)] = h < real ? paid[h] / scale : 0.0;
    row_up[row(h, ROW_GEN)] = g;
    // An hour without output can neither export nor charge from the plant: fixed
    // columns, which the solver never prices.
    col_up[col(h, E)] = g > 0 ? INF : 0.0;
    col_up[col(h, CP)] = g > 0 ? P : 0.0;
    // Without grid charge, an hour whose price is not negative and whose output with a
    // full discharge fits the limit exports every kWh it does not store (a curtailed kWh
    // would give up its price and the tie's share): its export g − cp is no column, and
    // the plant charge is worth (p + TIE)·g − (p + 2·TIE)·cp, the constant left out.
    if (!grid && g > 0 && p >= 0 && g + P <= G) {
      lp.exports_all[static_cast<std::size_t>(h)] = 1;
      col_up[col(h, E)] = 0.0;
      col_up[col(h, CP)] = std::min(P, g);
      obj[col(h, CP)] = -p - 2 * TIE;
    }
    if (h % H == 0) row_lo[row(h, ROW_SOC)] = row_up[row(h, ROW_SOC)] = 0.0;
  }
  const double s0 = std::clamp(soc, 0.0, store_.energy_kwh);
  row_lo[row(0, ROW_SOC)] = row_up[row(0, ROW_SOC)] = s0 / unit;
  // The arrays were changed in place; the solver starts from its last basis and keeps
  // its work areas for the next call.
  m.primal(0, lp.loaded ? 1 : 7);
  lp.loaded = false;
  if (!m.isProvenOptimal()) {
    m.allSlackBasis(true);
    m.primal(0, 0);
    if (!m.isProvenOptimal()) throw std::runtime_error("storage dispatch: the solver found no optimum for a day");
  }

  const double* x = m.primalColumnSolution();
  double level = s0;
  for (int h = 0; h < real; ++h) {
    const std::size_t i = from + static_cast<std::size_t>(h);
    const double g = std::max(0.0, gen[h]);
    double e, cp, cg, d = std::max(0.0, x[col(h, D)] * unit);
    if (bus) {
      const double c = std::max(0.0, x[col(h, C)] * unit);
      double plant = std::clamp(x[col(h, X)] * unit + c - d, 0.0, g);
      if (g - plant < 1e-9 * std::max(1.0, g)) plant = g;
      // The plant's output charges first; only what it cannot give comes from the grid.
      cp = std::min(c, plant);
      cg = c > plant ? c - plant : 0.0;
      e = c < plant ? plant - c : 0.0;
    } else {
      cp = std::max(0.0, x[col(h, CP)] * unit);
      e = lp.exports_all[static_cast<std::size_t>(h)] ? std::max(0.0, g - cp) : std::max(0.0, x[col(h, E)] * unit);
      cg = grid ? std::max(0.0, x[col(h, CG)] * unit) : 0.0;
    }
    // Solver tolerances may leave a hair more than the hour has: taken from the export.
    cp = std::min(cp, g);
    e = std::min(e, g - cp);
    // The charge follows the flows exactly; a hair below empty is taken from the discharge.
    double next = level + (cp + cg) * eta - d / eta;
    if (next < 0) {
      d = std::max(0.0, d + next * eta);
      next = std::max(0.0, level + (cp + cg) * eta - d / eta);
    }
    level = std::min(next, store_.energy_kwh);
    out.charge[i] = cp + cg;
    out.grid_charge[i] = cg;
    out.discharge[i] = d;
    double curtailed = g - e - cp;
    // Nor is a hair left over a curtailment: it went to the grid.
    if (curtailed < 1e-9 * std::max(1.0, g)) {
      e += curtailed;
      curtailed = 0.0;
    }
    out.exported[i] = e;
    out.curtailed[i] = curtailed;
    out.soc[i] = level;
    if (h % H == H - 1) {
      // A tolerance's worth of charge left at a day's end is no charge. A day that ends
      // with more starts the next from it, which the programme did not: those days are
      // solved again.
      if (level < 1e-9 * std::max(1.0, store_.energy_kwh)) level = 0.0;
      if (level > 0.0 || h == real - 1) {
        soc = level;
        return h / H + 1;
      }
    }
  }
  soc = level;
  return count;
}

YearDispatcher::~YearDispatcher() = default;

void YearDispatcher::dispatch(std::span<const double> generation, std::span<const double> price, DispatchSchedule& out,
                              std::span<const double> discharge_price) {
  const StorageLimits& store = store_;
  if (generation.size() != price.size() || generation.size() % H != 0 ||
      (!discharge_price.empty() && discharge_price.size() != price.size()))
    throw std::invalid_argument("storage dispatch: generation and prices must cover the same whole days");
  const std::size_t hours = generation.size();
  out.resize(hours);
  std::copy(generation.begin(), generation.end(), out.generation.begin());
  std::copy(price.begin(), price.end(), out.price.begin());
  out.discharge_price.assign(discharge_price.begin(), discharge_price.end());
  const std::span<const double> paid = discharge_price.empty() ? price : discharge_price;
  const double limit = std::max(0.0, store.grid_limit_kw);

  auto plain_hour = [&](std::size_t i) {
    const double g = std::max(0.0, generation[i]);
    out.exported[i] = price[i] < 0 ? 0.0 : std::min(g, limit);
    out.curtailed[i] = g - out.exported[i];
  };
  // A day the store cannot better from an empty start: one price that is not negative
  // and no hour above the limit (storing loses what the round trip loses, and the grid
  // sells at the price it buys).
  auto plain_day = [&](std::size_t from) {
    for (int h = 0; h < H; ++h)
      if (price[from + h] != price[from] || paid[from + h] != price[from] || price[from] < 0 ||
          generation[from + h] > limit)
        return false;
    return true;
  };

  if (!store.has_storage()) {
    for (std::size_t i = 0; i < hours; ++i) plain_hour(i);
  } else {
    const std::size_t days = hours / H;
    if (basis_by_day_.size() < days) basis_by_day_.resize(days);
    double soc = 0.0;
    for (std::size_t day = 0; day < days;) {
      if (soc == 0.0 && plain_day(day * H)) {
        for (int h = 0; h < H; ++h) plain_hour(day * H + h);
        ++day;
        continue;
      }
      if (!dispatcher_) dispatcher_ = std::make_unique<Dispatcher>(store, std::min<std::size_t>(days, DISPATCH_BLOCK_DAYS));
      // The same days of the year before are the likeliest start; else the block before.
      std::vector<unsigned char>& basis = basis_by_day_[day];
      if (!basis.empty()) dispatcher_->load_basis(basis);
      const int solved = dispatcher_->solve_days(
          out, day * H, static_cast<int>(std::min<std::size_t>(days - day, dispatcher_->days())), soc);
      dispatcher_->save_basis(basis);
      day += static_cast<std::size_t>(solved);
    }
  }

  DispatchTotals& t = out.totals;
  const double eta = std::sqrt(store.rte);
  for (std::size_t i = 0; i < hours; ++i) {
    t.generation += std::max(0.0, generation[i]);
    t.exported += out.exported[i];
    t.curtailed += out.curtailed[i];
    t.charge += out.charge[i];
    t.grid_charge += out.grid_charge[i];
    t.discharge += out.discharge[i];
    t.plant_revenue += price[i] * out.exported[i];
    t.storage_revenue += paid[i] * out.discharge[i] - price[i] * out.grid_charge[i];
  }
  t.revenue = t.plant_revenue + t.storage_revenue;
  t.stored = t.charge * eta;
  t.cycles = store.energy_kwh > 0 ? t.stored / store.energy_kwh : 0.0;
}

void dispatch_into(const StorageLimits& store, std::span<const double> generation, std::span<const double> price,
                   DispatchSchedule& out, std::span<const double> discharge_price) {
  YearDispatcher(store).dispatch(generation, price, out, discharge_price);
}

DispatchSchedule dispatch(const StorageLimits& store, std::span<const double> generation, std::span<const double> price,
                          std::span<const double> discharge_price) {
  DispatchSchedule out;
  dispatch_into(store, generation, price, out, discharge_price);
  return out;
}

}  // namespace tarvo::engine
