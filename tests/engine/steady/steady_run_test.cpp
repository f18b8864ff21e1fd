// Once a stream of runs is going, a run allocates nothing: this program counts every
// allocation through its own global operator new, so it is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/engine.hpp"

namespace {
thread_local long allocations = 0;

void* counted(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tarvo::engine {
namespace {

using I = std::int64_t;

long allocations_of_one_run(const ParamSet& overrides) {
  const long before = allocations;
  ModelResult r = compute(overrides);
  const long during = allocations - before;
  EXPECT_GT(r.n, 0);
  return during;
}

TEST(SteadyRun, ARunAfterTheSameRunAllocatesNothing) {
  // The counter counts: one plain allocation shows.
  const long before = allocations;
  delete new double(1.0);
  ASSERT_EQ(allocations - before, 1);

  const ParamSet cases[] = {
      {},
      {{"construct_period", I{3}}, {"oper_period", I{35}}},
      {{"repay_method", I{3}}, {"debt_sizing", I{2}}},
      SCENARIOS.back().second,
      {{"tax_holiday_mode", I{1}}, {"tariff_incl_tax", I{1}}, {"om_mode", I{2}}, {"a_key_of_the_caller", 1.0}},
  };
  for (const ParamSet& o : cases) {
    compute(o);
    compute(o);
    EXPECT_EQ(allocations_of_one_run(o), 0) << "after " << o.size() << " overrides";
  }
}

}  // namespace
}  // namespace tarvo::engine
