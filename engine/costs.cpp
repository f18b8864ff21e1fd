// Battery-cell replacements, depreciation and amortisation, operating costs by item
// (or one flat share of the investment), the input VAT inside them and the VAT credit
// account.
#include <algorithm>
#include <cmath>

#include "engine/blocks.hpp"
#include "engine/finance.hpp"
#include "engine/units.hpp"

namespace tarvo::engine {

namespace {

// The unit costs of one O&M table, within and after the warranty years: material,
// repairs and other costs.
struct OmRates {
  double mat_in, mat_out, rep_in, rep_out, oth_in, oth_out;
};
struct OmKeys {
  Key mat_in, mat_out, rep_in, rep_out, oth_in, oth_out;
};

constexpr OmKeys STATION_SELF{Key::om_self_mat_in,   Key::om_self_mat_out,   Key::om_self_rep_in,
                              Key::om_self_rep_out,  Key::om_self_other_in,  Key::om_self_other_out};
constexpr OmKeys STATION_OUT{Key::om_out_mat_in,     Key::om_out_mat_out,    Key::om_out_rep_in,
                             Key::om_out_rep_out,    Key::om_out_other_in,   Key::om_out_other_out};
constexpr OmKeys STORAGE_SELF{Key::storage_self_mat_in,  Key::storage_self_mat_out,  Key::storage_self_rep_in,
                              Key::storage_self_rep_out, Key::storage_self_other_in, Key::storage_self_other_out};
constexpr OmKeys STORAGE_OUT{Key::storage_out_mat_in,  Key::storage_out_mat_out,  Key::storage_out_rep_in,
                             Key::storage_out_rep_out, Key::storage_out_other_in, Key::storage_out_other_out};

// The in-house table or the outsourced one, as the O&M mode chooses.
OmRates om_rates(const ParamSet& p, bool in_house, const OmKeys& self, const OmKeys& out) {
  const OmKeys& k = in_house ? self : out;
  return {p.num(k.mat_in), p.num(k.mat_out), p.num(k.rep_in), p.num(k.rep_out), p.num(k.oth_in), p.num(k.oth_out)};
}

// Index of the j-th replacement: t + round-half-even(j * interval) - 1.
double replacement_index(int t, double j, double interval) {
  return t + std::nearbyint(j * interval) - 1;
}

// Adds -unit to repl_cf at every replacement j = 1..count that lands in an operating
// year. The indices never decrease with j, so each year's replacements are one run of
// j; finding the runs by bisection keeps absurdly short cell lives from looping for ever.
void place_replacements(Run& run, double count, double interval, double unit) {
  double* repl = run[A::repl_cf];
  const int t = run.t, last = run.last;
  // First j in [1, count + 1] whose index reaches at least `index`.
  auto first_j = [&](double index) {
    double lo = 1, hi = count + 1;
    if (replacement_index(t, lo, interval) >= index) return lo;
    while (hi - lo > 1) {
      double mid = std::floor((lo + hi) / 2);
      if (replacement_index(t, mid, interval) >= index)
        hi = mid;
      else
        lo = mid;
    }
    return hi;
  };
  if (count <= 64) {
    for (double j = 1; j <= count; ++j) {
      double idx = replacement_index(t, j, interval);
      if (idx > last) break;
      if (idx >= t) repl[static_cast<int>(idx)] -= unit;
    }
    return;
  }
  for (int i = t; i <= last; ++i) {
    double hits = first_j(i + 1) - first_j(i);
    repl[i] -= unit * hits;
  }
}

}  // namespace

void cost_block(Run& run) {
  using K = Key;
  const ParamSet& p = run.p();
  const int t = run.t, n = run.n, a = run.a;

  // Cell replacements, placed before depreciation because they are capitalised.
  run.clear(A::repl_cf);
  const double storage_hours = p.num(K::storage_hours);
  const double interval = storage_hours != 0 ? p.num(K::storage_usable_hours) / storage_hours : 0.0;
  if (p.num(K::storage_duration) != 0 && interval > 0) {
    // Beyond 2^50 the count has no whole-number steps left to bisect.
    const double count = std::min(std::trunc(p.num(K::stor_replace_count)), 0x1p50);
    if (count >= 1) place_replacements(run, count, interval, p.num(K::stor_replace_unit));
  }
  const double* repl_cf = run[A::repl_cf];
  const double stor_replace_pv = -npv(p.num(K::discount_rate), {repl_cf, static_cast<std::size_t>(n)});
  run.r.p.set(K::stor_replace_pv, stor_replace_pv);
  run.r.p.set(K::storage_invest, p.num(K::storage_initial_invest) + stor_replace_pv);

  // Depreciation and amortisation.
  const double dep_life = p.num(K::dep_life);
  const double dep_rate = dep_life == 0 ? 0.0 : (1 - p.num(K::salvage_rate)) / dep_life;
  run.s(S::dep_rate) = dep_rate;
  const double dep_base = p.num(K::dep_base);
  const double life = p.num(K::other_asset_life);
  const double amort_rate = life == 0 ? 0.0 : 1 / life;
  run.s(S::amort_rate) = amort_rate;
  const double other_asset_base = p.num(K::other_asset_base);
  // Items of a method or a mode that is not chosen stay 0, like the construction years.
  run.clear(A::dep, A::opex);
  run.clear(A::vat_credit_used);
  run.clear(A::vat_payable);
  double *dep = run[A::dep], *nbv = run[A::nbv], *amort = run[A::amort];
  double *repl_dep = run[A::repl_dep], *repl_nbv = run[A::repl_nbv];
  // Each year's cells are a component of their own, written off straight-line from
  // the year they go in until the next cells replace them or the operation ends, in the
  // books and for tax alike; so none is left to retire early or to outlive the plant.
  for (int i = n, next = n; i-- > t;) {
    if (repl_cf[i] < 0) {
      const double charge = -repl_cf[i] / (next - i);
      for (int y = i; y < next; ++y) repl_dep[y] += charge;
      next = i;
    }
  }
  double plant = dep_base, cells = 0.0;
  for (int i = 0; i < n; ++i) {
    const int k = i < t ? 0 : i - t + 1;
    double plant_dep = i >= t && k <= dep_life ? dep_base * dep_rate : 0.0;
    plant -= plant_dep;
    cells += -repl_cf[i] - repl_dep[i];
    // The last set's book value is nothing at the end but what rounding leaves.
    if (i == run.last) cells = 0.0;
    repl_nbv[i] = cells;
    dep[i] = plant_dep + repl_dep[i];
    nbv[i] = plant + cells;
    if (i >= t && k <= life) amort[i] = other_asset_base * amort_rate;
  }
  run.s(S::salvage_value) = plant;

  // Operating-cost inputs.
  const bool in_house = code(p, K::om_mode, 1) == 1;
  const std::int64_t method = code(p, K::cost_method, 1);
  const double kw_dc = p.num(K::cap_dc_mw) * KW_PER_MW;
  const double warranty = p.num(K::warranty_years);
  const double cpi = p.num(K::cpi);
  const auto [mat_in, mat_out, rep_in, rep_out, oth_in, oth_out] = om_rates(p, in_house, STATION_SELF, STATION_OUT);
  const double ratio_in = p.num(in_house ? K::self_rep_rate_in : K::out_rep_rate_in);
  const double ratio_out = p.num(in_house ? K::self_rep_rate_out : K::out_rep_rate_out);
  // The outsourced fixed fee is a per-kW rate like the others, not a lump sum.
  const double out_annual = code(p, K::om_mode, 1) == 2 ? p.num(K::om_out_annual) : 0.0;
  const double payroll_y = p.num(K::payroll), other_y1 = p.num(K::other_y1);
  const double sea_fee_y = code(p, K::plant_type, 1) == 2 ? p.num(K::sea_area_fee) : 0.0;
  const double insurance_base = p.num(K::insurance_base);
  const bool ins_fixed = code(p, K::insurance_method, 2) == 1;
  const double ins_fixed_rate = p.num(K::insurance_fixed_rate);
  const double tiers[5] = {p.num(K::insurance_rate), p.num(K::ins_rate2), p.num(K::ins_rate3),
                           p.num(K::ins_rate4), p.num(K::ins_rate5)};
  const double land_y = p.num(K::land_rent) + p.num(K::land_comp_annual) + p.num(K::land_tax);
  const double property_tax_y = p.num(K::property_tax_base) * p.num(K::property_tax_rate);
  const double decomm_y = p.num(K::decomm_ratio) * p.num(K::fixed_asset_capex);

  // Storage inputs.
  const double cap_ac = p.num(K::cap_ac_mw), s_ratio = p.num(K::storage_ratio);
  const double mwh_eq = cap_ac * s_ratio * p.num(K::storage_duration);
  const double staff_raw =
      in_house ? p.num(K::storage_staff_per_100mwh) * mwh_eq / 100
               : p.num(K::storage_outsource_per_100mw) *
                     (cap_ac * s_ratio * p.num(K::storage_efficiency) / 100);
  // A fraction of a person is a whole person.
  const double stor_payroll_y =
      std::ceil(staff_raw) * p.num(K::avg_salary) * (1 + p.num(K::benefits_ratio));
  const auto [s_mat_in, s_mat_out, s_rep_in, s_rep_out, s_oth_in, s_oth_out] =
      om_rates(p, in_house, STORAGE_SELF, STORAGE_OUT);
  const double storage_opex_y = p.num(K::storage_opex);

  const bool flat = code(p, K::om_cost_mode, 0) == 1;
  const double flat_opex = p.num(K::total_investment) * p.num(K::om_cost_pct);

  double *payroll = run[A::payroll], *stor_payroll = run[A::stor_payroll], *maint = run[A::maint],
         *material = run[A::material], *other = run[A::other], *other_fee = run[A::other_fee],
         *insurance = run[A::insurance], *ins_rate = run[A::ins_rate], *land = run[A::land],
         *property_tax = run[A::property_tax], *storage_opex = run[A::storage_opex],
         *stor_detail = run[A::stor_detail], *stor_other = run[A::stor_other],
         *sea_fee = run[A::sea_fee], *decomm = run[A::decomm], *opex = run[A::opex];

  double e = 1.0;  // (1 + cpi)^(k - 1)
  for (int i = 0; i < n; ++i) {
    const int k = i < t ? 0 : i - t + 1;
    ins_rate[i] = k <= 5 ? tiers[0] : k <= 10 ? tiers[1] : k <= 15 ? tiers[2] : k <= 20 ? tiers[3] : tiers[4];
    if (i < t) continue;
    if (k > 1) e *= 1 + cpi;
    if (flat) {
      opex[i] = flat_opex;
      continue;
    }
    const double e1 = e * (1 + cpi);
    const bool w = k <= warranty;
    if (method != 3) {
      payroll[i] = payroll_y;
      const double mat = w ? mat_in : mat_out, rep = w ? rep_in : rep_out;
      if (method == 1) {
        maint[i] = rep * kw_dc / YUAN_PER_WAN * e1 + out_annual * kw_dc / YUAN_PER_WAN * e1;
        material[i] = mat * kw_dc / YUAN_PER_WAN * e1;
      } else {
        material[i] = mat * kw_dc / YUAN_PER_WAN * e;
        // Repairs at a rate of the plant's book value; the cells have their own O&M rows.
        maint[i] = (nbv[i] - repl_nbv[i]) * (w ? ratio_in : ratio_out);
      }
      other[i] = other_y1 * e;
      other_fee[i] = method != 2 ? (w ? oth_in : oth_out) * kw_dc / YUAN_PER_WAN * e : 0.0;
      sea_fee[i] = sea_fee_y;
      insurance[i] = insurance_base * (ins_fixed ? ins_fixed_rate : ins_rate[i]);
      land[i] = land_y;
      property_tax[i] = property_tax_y;
      decomm[i] = k == a ? decomm_y : 0.0;
    }
    storage_opex[i] = storage_opex_y;
    stor_payroll[i] = stor_payroll_y;
    stor_detail[i] = ((w ? s_mat_in : s_mat_out) + (w ? s_rep_in : s_rep_out)) * mwh_eq / YUAN_PER_WAN;
    stor_other[i] = method != 2 ? (w ? s_oth_in : s_oth_out) * s_ratio * cap_ac / PER_KW_ON_MW : 0.0;
    opex[i] = payroll[i] + stor_payroll[i] + maint[i] + material[i] + other[i] + other_fee[i] +
              insurance[i] + land[i] + property_tax[i] + storage_opex[i] + stor_detail[i] +
              stor_other[i] + sea_fee[i] + decomm[i];
  }

  // Input VAT inside the operating cost, and the credit account.
  const bool incl_tax = code(p, K::tariff_incl_tax, 0) != 0;
  const double vat_rate = p.num(K::vat_rate);
  const double surtax_rate = p.num(K::city_constr_tax) + p.num(K::edu_surcharge);
  const double* f = run.vat_relief.data();
  const double* output_vat = run[A::output_vat];
  double *input_vat_op = run[A::input_vat_op], *opex_ex_vat = run[A::opex_ex_vat],
         *open = run[A::vat_credit_open], *used = run[A::vat_credit_used],
         *close = run[A::vat_credit_close], *payable = run[A::vat_payable],
         *surtax = run[A::surtax], *cash_net = run[A::vat_cash_net];
  double credit = p.num(K::input_vat_capex);
  for (int i = 0; i < n; ++i) {
    input_vat_op[i] = incl_tax ? opex[i] * vat_rate / (1 + vat_rate) * f[i] : 0.0;
    open[i] = credit;
    if (i >= t) {
      const double net = output_vat[i] - input_vat_op[i];
      if (net <= 0) {
        credit -= net;
      } else {
        const double use = std::min(credit, net);
        credit -= use;
        used[i] = use;
        payable[i] = net - use;
      }
    }
    close[i] = credit;
    surtax[i] = payable[i] * surtax_rate;
    opex_ex_vat[i] = opex[i] - input_vat_op[i];
    cash_net[i] = output_vat[i] - payable[i] - input_vat_op[i];
  }
}

}  // namespace tarvo::engine
