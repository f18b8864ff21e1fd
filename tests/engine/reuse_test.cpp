// A run reuses the storage of a finished result on its thread: whatever ran before,
// every member, parameter and year flag comes out as from fresh storage.
#include <cstring>

#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

using I = std::int64_t;

// Bit for bit, so that a NaN left over or a stale zero shows.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

void expect_same(const ModelResult& got, const ModelResult& fresh, const std::string& label) {
  ASSERT_EQ(got.n, fresh.n) << label;
  EXPECT_EQ(got.t, fresh.t) << label;
  EXPECT_EQ(got.yr, fresh.yr) << label;
  EXPECT_EQ(got.k, fresh.k) << label;
  EXPECT_EQ(got.is_constr, fresh.is_constr) << label;
  EXPECT_EQ(got.is_op, fresh.is_op) << label;
  ASSERT_EQ(got.p.size(), fresh.p.size()) << label;
  auto g = got.p.begin();
  for (const auto& [key, value] : fresh.p) {
    EXPECT_EQ(g->first, key) << label;
    EXPECT_EQ(g->second.index(), value.index()) << label << ' ' << key;
    if (const double* d = std::get_if<double>(&value))
      EXPECT_TRUE(same_bits(std::get<double>(g->second), *d)) << label << ' ' << key;
    else
      EXPECT_EQ(g->second, value) << label << ' ' << key;
    ++g;
  }
  for (std::string_view name : ModelResult::array_names()) {
    const auto a = got.array(name), b = fresh.array(name);
    ASSERT_EQ(a.size(), b.size()) << label << ' ' << name;
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_TRUE(same_bits(a[i], b[i])) << label << ' ' << name << '[' << i << "] " << a[i] << " vs " << b[i];
  }
  for (std::string_view name : ModelResult::scalar_names())
    EXPECT_TRUE(same_bits(got.scalar(name), fresh.scalar(name))) << label << ' ' << name;
  for (std::string_view name : Metrics::names())
    EXPECT_TRUE(same_bits(got.metrics.get(name), fresh.metrics.get(name))) << label << ' ' << name;
}

struct Case {
  const char* name;
  ParamSet overrides;
};

// Runs of other lengths, other keys (an unknown one among them), other loans and a
// refused input, so that storage of every shape is handed on.
std::vector<Case> cases() {
  return {
      {"defaults", {}},
      {"long", {{"construct_period", I{3}}, {"oper_period", I{35}}}},
      {"short", {{"oper_period", I{2}}, {"debt_tenor", I{5}}}},
      {"sculpted to a DSCR", {{"repay_method", I{3}}, {"debt_sizing", I{2}}}},
      {"offshore wind", scenario("海上风电")},
      {"holiday and extra keys", {{"tax_holiday_mode", I{1}}, {"tariff_incl_tax", I{1}}, {"a_key_of_the_caller", 2.5}}},
      {"outsourced, in US dollars", {{"om_mode", I{2}}, {"wacc_ccy", std::string("USD")}, {"dsra_months", 6.0}}},
      {"flat costs, short lives", {{"om_cost_mode", I{1}}, {"dep_life", I{10}}, {"other_asset_base", 50.0}}},
      {"refused", {{"debt_ratio", 1.5}}},
  };
}

TEST(Reuse, ARunComesOutAsFromFreshStorageWhateverRanBefore) {
  for (const Case& now : cases()) {
    ModelResult fresh;
    {
      // Holding a result takes the storage this thread kept, so the next run starts
      // from new storage.
      const ModelResult held = compute();
      try {
        fresh = compute(now.overrides);
      } catch (const InvalidInput&) {
        continue;
      }
    }
    for (const Case& before : cases()) {
      try {
        compute(before.overrides);
      } catch (const InvalidInput&) {
      }
      expect_same(compute(now.overrides), fresh, std::string(before.name) + " then " + now.name);
    }
  }
}

TEST(Reuse, ACopyAndAMovedResultKeepTheirFigures) {
  const ModelResult fresh = compute(scenario("海上风电"));
  ModelResult copy = fresh;
  const ModelResult moved = std::move(copy);
  compute();  // a run in between may take storage, never the storage of a live result
  expect_same(moved, fresh, "moved copy");
  ParamSet assigned = DEFAULTS;
  assigned = fresh.p;
  EXPECT_EQ(assigned.size(), fresh.p.size());
  EXPECT_EQ(assigned.num("actual_gen_hours"), 3340.0);
}

}  // namespace
}  // namespace tarvo::engine::test
