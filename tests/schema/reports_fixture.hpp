// A hand-made ModelResult for builder tests that need exact, small inputs rather
// than a full model run.
#pragma once

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <map>
#include <optional>

#include "engine/engine.hpp"
#include "schema/wacc_pack.hpp"

namespace tarvo::schema::testing {

// The position in the names list doubles as the row or slot in the result's storage. A misspelt
// name throws, so a test cannot quietly write to the wrong member.
inline int member_index(const std::vector<std::string_view>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  throw std::out_of_range("no result member " + std::string(name));
}

// Every array zero, every metric NaN, the grid of t construction and a operating years.
struct SyntheticRun {
  engine::ModelResult m;

  // With t = 1 and a = 3, yr runs 1, 2, 3, 4 and k runs 0, 1, 2, 3: k is 0 in construction and
  // counts from 1 in operation.
  SyntheticRun(int t, int a) {
    m.t = t;
    m.a = a;
    m.n = t + a;
    m.last = m.n - 1;
    for (int i = 0; i < m.n; ++i) {
      m.yr.push_back(i + 1);
      m.k.push_back(i < t ? 0 : i + 1 - t);
      m.is_constr.push_back(i < t);
      m.is_op.push_back(i >= t);
    }
    // One flat block with n values per named array, row after row. It needs m.n, so the grid is
    // set first.
    m.arrays_.assign(engine::ModelResult::array_names().size() * static_cast<std::size_t>(m.n), 0.0);
    m.scalars_.assign(engine::ModelResult::scalar_names().size(), 0.0);
    m.metrics.values.assign(engine::Metrics::names().size(),
                            std::numeric_limits<double>::quiet_NaN());
  }

  // A writable view into the flat block: row 2 with n = 4 starts at element 8. It is valid only
  // while arrays_ keeps its storage.
  std::span<double> arr(std::string_view name) {
    const auto row = static_cast<std::size_t>(member_index(engine::ModelResult::array_names(), name));
    return {m.arrays_.data() + row * static_cast<std::size_t>(m.n), static_cast<std::size_t>(m.n)};
  }
  void set(std::string_view name, const std::vector<double>& values) {
    auto a = arr(name);
    // Requires a value for each year, construction included.
    if (values.size() != a.size()) throw std::invalid_argument("wrong length for " + std::string(name));
    std::copy(values.begin(), values.end(), a.begin());
  }
  // Leaves the construction years as they were.
  void fill_operating(std::string_view name, double v) {
    auto a = arr(name);
    for (int i = m.t; i < m.n; ++i) a[static_cast<std::size_t>(i)] = v;
  }
  void scalar(std::string_view name, double v) {
    m.scalars_[static_cast<std::size_t>(member_index(engine::ModelResult::scalar_names(), name))] = v;
  }
  void param(std::string_view key, engine::Value v) { m.p.set(key, std::move(v)); }
  void metric(std::string_view name, double v) { m.metrics.set(name, v); }
};

}  // namespace tarvo::schema::testing
