// Small helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine.hpp"

namespace tarvo::engine::test {

inline ModelResult run(const ParamSet& overrides = {}) { return compute(overrides); }

// Array member by name at index i; fails the test when the member is unknown.
inline double at(const ModelResult& r, std::string_view name, int i) {
  auto a = r.array(name);
  EXPECT_EQ(a.size(), static_cast<std::size_t>(r.n)) << name;
  if (i < 0 || static_cast<std::size_t>(i) >= a.size()) return NAN;
  return a[i];
}

// Index of operating year k.
inline int op(const ModelResult& r, int k) { return r.t + k - 1; }

inline ParamSet scenario(std::string_view name) {
  for (const auto& [n, o] : SCENARIOS)
    if (n == name) return o;
  ADD_FAILURE() << "no scenario " << name;
  return {};
}

}  // namespace tarvo::engine::test
