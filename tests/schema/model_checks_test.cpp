// The master check: every test holds on sound runs, and each one catches the fault it
// is there for when a real run's statements are made to disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "schema/model_checks.hpp"

namespace tarvo::schema {
namespace {

using engine::ModelResult;
using engine::ParamSet;

// The order matters: failing() compares the keys of a run with this list as a sequence, so a new
// check has to be entered here at its place.
const std::vector<std::string_view> KEYS = {"balance_sheet", "cash_flow",   "sources_uses", "debt_repaid",
                                            "cash_non_negative", "dsra_funded", "lockup", "model_converged"};

// Returns the keys of the checks that failed, in order. Every call also verifies the shape of the
// whole list, so each test using it covers labels, keys and all_pass() as well.
std::vector<std::string_view> failing(const ModelResult& m) {
  const auto checks = model_checks(m);
  std::vector<std::string_view> keys, out;
  for (const auto& c : checks) {
    keys.push_back(c.key);
    EXPECT_FALSE(c.label.empty());
    EXPECT_FALSE(c.label_en.empty());
    if (!c.ok) out.push_back(c.key);
  }
  EXPECT_EQ(keys, KEYS);
  // all_pass() must be true exactly when nothing failed, so a lock-up alone already makes it
  // false.
  EXPECT_EQ(all_pass(checks), out.empty());
  return out;
}

// Gives a reference into the run so that a case can overwrite one number. The arrays lie one after
// another with n values each: for n = 30, index 5 of the third array is element 2 * 30 + 5 = 65.
// The name must be one of array_names() and i below n, for nothing here checks either.
double& cell(ModelResult& m, std::string_view name, int i) {
  const auto& names = ModelResult::array_names();
  const auto row = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  return m.arrays_[row * static_cast<std::size_t>(m.n) + static_cast<std::size_t>(i)];
}

double& scalar(ModelResult& m, std::string_view name) {
  const auto& names = ModelResult::scalar_names();
  return m.scalars_[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin())];
}

TEST(ModelChecks, SoundRunsPassEveryCheck) {
  using I = std::int64_t;
  const ParamSet runs[] = {
      {},
      {{"dsra_months", 12.0}},
      {{"repl_funding", I{2}}},
      {{"repay_method", I{3}}, {"debt_sizing", I{2}}},
      {{"gen_type", std::string("wind")}, {"plant_type", I{2}}, {"construct_period", I{2}}},
  };
  for (const ParamSet& o : runs) EXPECT_TRUE(failing(engine::compute(o)).empty());
  // A lock-up is no fault of the model, but the lender must see it.
  EXPECT_EQ(failing(engine::compute({{"lockup_dscr", 5.0}})), (std::vector<std::string_view>{"lockup"}));
}

TEST(ModelChecks, EachCatchesItsFault) {
  struct Case {
    std::string_view fails;
    std::function<void(ModelResult&)> spoil;
  };
  // Each case disturbs a single number. The NaN case matters because NaN compares false with any
  // limit, so a check that only asks whether the gap is too large would let it through.
  const Case cases[] = {
      {"balance_sheet", [](ModelResult& m) { cell(m, "bs_check", 7) = 0.5; }},
      {"balance_sheet", [](ModelResult& m) { cell(m, "bs_check", 7) = NAN; }},
      // Cash the statement never saw: the old check subtracted a number from itself.
      {"cash_flow", [](ModelResult& m) { cell(m, "cash_cf_check", 3) = -0.01; }},
      {"sources_uses", [](ModelResult& m) { cell(m, "draw", 0) += 1.0; }},
      {"debt_repaid", [](ModelResult& m) { cell(m, "closing", m.t + 9) = 12.5; }},
      {"cash_non_negative", [](ModelResult& m) { cell(m, "cash", 4) = -1887.6; }},
      {"dsra_funded", [](ModelResult& m) { cell(m, "dsra_bal", 2) -= 100.0; }},
      {"model_converged", [](ModelResult& m) { scalar(m, "debt_gap") = 1e-6; }},
  };
  const ModelResult sound = engine::compute({{"dsra_months", 6.0}});
  // The starting run has to pass everything, or a failure below could not be put down to the
  // spoiled number.
  ASSERT_TRUE(failing(sound).empty());
  for (const auto& c : cases) {
    // A new copy for each case keeps one fault from carrying over into the next.
    ModelResult m = sound;
    c.spoil(m);
    // The list must hold this one key, so a fault that also trips a second check fails the test.
    EXPECT_EQ(failing(m), (std::vector<std::string_view>{c.fails})) << c.fails;
  }
}

}  // namespace
}  // namespace tarvo::schema
