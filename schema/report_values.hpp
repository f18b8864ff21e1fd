// Checked reads of a run for the report builders: a missing member is a fault of
// the caller and is reported, never read past.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "engine/engine.hpp"

namespace tarvo::schema {

// The run's annual array `name` (n values); throws std::out_of_range when the run lacks it.
inline std::span<const double> run_series(const engine::ModelResult& m, std::string_view name) {
  auto s = m.array(name);
  if (s.size() != static_cast<std::size_t>(m.n))
    throw std::out_of_range("ModelResult has no array '" + std::string(name) + "'");
  return s;
}

// The run's scalar `name`; throws std::out_of_range when the run lacks it.
inline double run_scalar(const engine::ModelResult& m, std::string_view name) {
  if (!m.has_scalar(name))
    throw std::out_of_range("ModelResult has no scalar '" + std::string(name) + "'");
  return m.scalar(name);
}

// A numeric parameter, or `fallback` when it is absent or holds a text.
inline double num_or(const engine::ParamSet& p, std::string_view key, double fallback) {
  const engine::Value* v = p.find(key);
  if (!v) return fallback;
  if (const auto* d = std::get_if<double>(v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return fallback;
}

}  // namespace tarvo::schema
