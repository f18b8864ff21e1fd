// The input bounds: the inputs that must be bounded are, every row refuses what lies
// just outside it by key, and the plants the program ships with lie inside.
#include <cmath>

#include "engine/bounds.hpp"
#include "support.hpp"

namespace tarvo::engine::test {
namespace {

// Checks the table of input bounds from three sides: that chosen keys have a row of the right
// kind, that runs refuse values beyond a row's ends and accept its closed ends, and that the
// defaults and presets pass. The later tests walk INPUT_BOUNDS and SCENARIOS themselves, so a new
// row or preset is covered without an edit here.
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
  };
  for (const auto& c : cases) {
    const InputBound* b = input_bound(c.key);
    ASSERT_NE(b, nullptr) << c.key;
    EXPECT_EQ(b->kind, c.kind) << c.key;
  }
  EXPECT_EQ(input_bound("debt_rate"), nullptr);  // an interest rate is no part of a whole
}

TEST(InputBounds, EveryRowRefusesJustOutsideByKeyAndRunsAtItsEnds) {
  for (const InputBound& b : INPUT_BOUNDS) {
    SCOPED_TRACE(std::string(b.key));
    // Whole-year rows step by a full year, so the value tried is still a whole number and is
    // refused for its range alone.
    const double step = b.kind == BoundKind::whole_years ? 1.0 : 1e-6;
    // An open lower end is itself outside, so it is tried too. For a closed one NaN fills the slot
    // and is skipped below, as are infinite ends, which have nothing beyond them.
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
        // Compares addresses: the error must point at the row in INPUT_BOUNDS, which `b` refers to
        // without copying.
        EXPECT_EQ(e.bound, &b);
        EXPECT_EQ(e.value, outside);
      }
    }
    for (double end : {b.lo, b.hi}) {
      if (std::isinf(end) || (end == b.lo && b.lo_open) || (end == b.hi && b.hi_open)) continue;
      ParamSet o;
      o.set(b.key, end);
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
