// The input bounds: the inputs that must be bounded are, every row refuses what lies
// just outside it by key, and the plants the program ships with lie inside.
#include <cmath>

#include "engine/bounds.hpp"
#include "support.hpp"

namespace tarvo::engine::test {
namespace {

TEST(InputBounds, InputsThatMakeTheModelMeaninglessAreBounded) {
  const struct {
    const char* key;
    BoundKind kind;
  } cases[] = {
      {"debt_ratio", BoundKind::share},           {"wc_loan_ratio", BoundKind::share},
      {"guarantee_discount", BoundKind::share},   {"line_loss", BoundKind::share},
      {"first_year_haircut", BoundKind::share},   {"annual_degradation", BoundKind::share},
      {"tax_rate", BoundKind::share},             {"vat_rate", BoundKind::share},
      {"sales_tax_rate", BoundKind::share},       {"withholding_rate", BoundKind::share},
      {"actual_gen_hours", BoundKind::hours_per_year}, {"market_trade_hours", BoundKind::hours_per_year},
      {"overgen_hours", BoundKind::hours_per_year},    {"cap_ac_mw", BoundKind::positive},
      {"cap_dc_mw", BoundKind::positive},
      // An interest rate is no part of a whole, but no lender lends at 500 % or below −5 %.
      {"debt_rate", BoundKind::rate},             {"wc_loan_rate", BoundKind::rate},
      {"wacc_rd", BoundKind::rate},               {"cpi", BoundKind::rate},
      {"dsra_months", BoundKind::range},          {"benchmark_tariff", BoundKind::range},
      {"market_price", BoundKind::range},         {"overgen_price", BoundKind::range},
      {"storage_elec_price", BoundKind::range},   {"subsidy_price", BoundKind::range},
      {"epc_price_station", BoundKind::range},    {"storage_unit_price", BoundKind::range},
      {"replace_cost", BoundKind::range},         {"predev_price_per_w", BoundKind::range},
  };
  for (const auto& c : cases) {
    const InputBound* b = input_bound(c.key);
    ASSERT_NE(b, nullptr) << c.key;
    EXPECT_EQ(b->kind, c.kind) << c.key;
  }
}

// The figures that gave confident nonsense: an EPC price of 1e308 (an IRR of 1,000 %),
// a tariff of 1e20, a debt rate of −10 % or 500 %, a negative reserve that lifts the
// equity IRR, a plant of a million MW. Each is refused by its key; the ends run.
TEST(InputBounds, SaneRangesRefuseNonsenseByKey) {
  const struct {
    const char* key;
    double refused, accepted;
  } cases[] = {
      {"epc_price_station", 1e308, 1000.0}, {"benchmark_tariff", 1e20, 1000.0}, {"benchmark_tariff", -0.01, 0.0},
      {"debt_rate", -0.10, -0.05},          {"debt_rate", 5.0, 0.5},            {"wc_loan_rate", 0.51, 0.5},
      {"dsra_months", -6.0, 0.0},           {"dsra_months", 25.0, 24.0},        {"cpi", -0.11, -0.10},
      {"cpi", 0.6, 0.5},                    {"cap_ac_mw", 1e6, 100000.0},       {"cap_dc_mw", 100000.5, 1e-3},
      {"market_price", 1e9, 0.3},           {"replace_cost", -1.0, 0.0},        {"wacc_rd", 0.55, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.refused));
    try {
      (void)run({{c.key, c.refused}});
      ADD_FAILURE() << "accepted";
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.key, c.key);
    }
    EXPECT_NO_THROW((void)run({{c.key, c.accepted}}));
  }
}

TEST(InputBounds, EveryRowRefusesJustOutsideByKeyAndRunsAtItsEnds) {
  for (const InputBound& b : INPUT_BOUNDS) {
    SCOPED_TRACE(std::string(b.key));
    const double step = b.kind == BoundKind::whole_years ? 1.0 : 1e-6;
    for (double outside : {b.lo - step, b.hi + step, b.lo_open ? b.lo : NAN}) {
      if (std::isnan(outside) && !b.lo_open) continue;
      if (std::isinf(outside)) continue;
      ParamSet o;
      o.set(b.key, outside);
      try {
        (void)run(o);
        ADD_FAILURE() << outside << " was accepted";
      } catch (const InvalidInput& e) {
        EXPECT_EQ(e.key, b.key);
        EXPECT_EQ(e.bound, &b);
        EXPECT_EQ(e.value, outside);
      }
    }
    for (double end : {b.lo, b.hi}) {
      if (std::isinf(end) || (end == b.lo && b.lo_open) || (end == b.hi && b.hi_open)) continue;
      ParamSet o;
      o.set(b.key, end);
      // The input a row may not exceed goes with it: a tenor of 100 over 100 years, 1 over 1.
      if (!b.at_most.empty()) o.set(b.at_most, end);
      for (const InputBound& other : INPUT_BOUNDS)
        if (other.at_most == b.key) o.set(other.key, std::max(other.lo, std::min(other.hi, end)));
      EXPECT_NO_THROW((void)run(o)) << end;
    }
  }
}

TEST(InputBounds, TheDefaultsAndEveryPresetLieInside) {
  EXPECT_NO_THROW(check_bounds(DEFAULTS));
  for (const auto& [name, overrides] : SCENARIOS) EXPECT_NO_THROW((void)run(overrides)) << name;
}

}  // namespace
}  // namespace tarvo::engine::test
