// The financial engine: parameters, defaults, scenarios and the annual model.
// Public surface only; the blocks live in their own files beside this one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/timeline.hpp"

namespace tarvo::engine {

enum class Key : int;  // the engine's ids of known keys (engine/keys.hpp)

// A parameter value: a real number, an integer (periods, choice codes) or a text.
using Value = std::variant<double, std::int64_t, std::string>;

// Flat map key -> Value that keeps the order of writing (DEFAULTS first, then
// new override keys, then derived keys). Setting an existing key keeps its place.
class ParamSet {
 public:
  using Entry = std::pair<std::string, Value>;

  ParamSet() = default;
  ParamSet(std::initializer_list<Entry> entries);
  // A copy takes the live entries; assigning over a set reuses the storage of its
  // entries, spare ones included, so a run that copies DEFAULTS into the set of an
  // earlier run allocates nothing.
  ParamSet(const ParamSet& other);
  ParamSet(ParamSet&& other) noexcept;
  ParamSet& operator=(const ParamSet& other);
  ParamSet& operator=(ParamSet&& other) noexcept;
  ~ParamSet() = default;

  void set(std::string_view key, Value v);
  const Value* find(std::string_view key) const;  // nullptr when absent
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Numeric view: double or integer as double. Throws std::out_of_range when the
  // key is missing and InvalidInput (a std::invalid_argument naming the key) when it
  // holds a text.
  double num(std::string_view key) const;
  // Integer view: an integer, or a double truncated toward zero.
  std::int64_t integer(std::string_view key) const;
  // Text view: the text, or "" when absent or not a text.
  std::string text(std::string_view key) const;

  std::size_t size() const { return size_; }
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cbegin() + static_cast<std::ptrdiff_t>(size_); }

  // The same by known-key id, without a name look-up (the engine's hot path, so the
  // common case of a number is read inline).
  const Value* find(Key key) const {
    if (known_.empty()) return nullptr;
    const std::int32_t pos = known_[static_cast<int>(key)];
    return pos < 0 ? nullptr : &entries_[pos].second;
  }
  void set(Key key, Value v);
  double num(Key key) const {
    const Value* v = find(key);
    if (const double* d = v ? std::get_if<double>(v) : nullptr) return *d;
    return num_of_other(key);
  }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    ids_.reserve(n);
  }

 private:
  Entry* slot(int id);
  double num_of_other(Key key) const;  // an integer, a text or a missing key
  void append(std::string_view key, int id, Value&& v);
  // entries_[0, size_) are the set; the rest are spare entries kept for their storage.
  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  // The known-key id of each entry of entries_ (-1 for a key the engine does not know),
  // so that a copy over an entry of the same key leaves its name alone.
  std::vector<std::int32_t> ids_;
  // Position in entries_ of every known key (-1 when absent); empty until one is set.
  std::vector<std::int32_t> known_;
};

struct InputBound;

// An input the engine cannot run with, refused before the run; the message names the
// parameter. The accepted ranges are the rows of INPUT_BOUNDS (engine/bounds.hpp);
// a text under a key that the run reads as a number is refused the same way.
// `key` is the refused parameter ("" when no single one is at fault); `bound` its
// row and `value` the refused number when a range refused it, for callers that
// word the refusal for a person.
struct InvalidInput : std::invalid_argument {
  explicit InvalidInput(const std::string& what, std::string key = {}, const InputBound* bound = nullptr,
                        double value = 0.0)
      : std::invalid_argument(what), key(std::move(key)), bound(bound), value(value) {}
  std::string key;
  const InputBound* bound;
  double value;
};

// A loan sized or sculpted on the cash flow that a run cannot give, never a result:
// the project cannot carry it over the tenor (a sculpting DSCR below 1), or the rounds
// that settle it ran out. `key` names the input to change first.
struct LoanTerms {
  double debt_ratio, target_dscr;
  std::int64_t repay_method, debt_sizing;
  int years;  // repayment years
};
struct LoanRefused : InvalidInput {
  enum class Why { cannot_carry, unsettled };
  LoanRefused(const std::string& what, Why why, std::string key, LoanTerms terms, double debt, double cover,
              int rounds)
      : InvalidInput(what, std::move(key)), why(why), terms(terms), debt(debt), cover(cover), rounds(rounds) {}
  Why why;
  LoanTerms terms;
  double debt;   // 万元
  double cover;  // the sculpting DSCR reached; NaN when there is none
  int rounds;    // rounds run
};

// The key metrics, in their fixed order; NaN where undefined.
struct Metrics {
  static const std::vector<std::string_view>& names();  // "project_irr" … "total_opex"
  double get(std::string_view name) const;              // NaN for an unknown name
  void set(std::string_view name, double v);
  std::vector<double> values;                           // in names() order
};

// The record `compute` returns. Arrays have length n; consumers look members up
// by the names of the blocks' member lists.
struct ModelResult {
  ModelResult() = default;
  ModelResult(const ModelResult&) = default;
  ModelResult(ModelResult&&) = default;
  ModelResult& operator=(const ModelResult&) = default;
  ModelResult& operator=(ModelResult&&) = default;
  // Leaves its storage to the next run on the same thread, so that a stream of runs (a
  // sweep, a risk run) allocates nothing once it is going.
  ~ModelResult();

  ParamSet p;
  int n = 0, t = 0, a = 0, last = 0;  // n years: t construction, then a operating; last = n − 1
  std::vector<int> yr, k;
  std::vector<bool> is_constr, is_op;
  // The run's periods; yr, k and the two flags are its years.
  Timeline timeline;
  Metrics metrics;

  // Annual array by name (member lists of the blocks, in their order); empty when unknown.
  std::span<const double> array(std::string_view name) const;
  bool has_array(std::string_view name) const;
  // Scalar member by name (e.g. "debt", "salvage_value", "wacc_capm"); NaN when unknown.
  double scalar(std::string_view name) const;
  bool has_scalar(std::string_view name) const;

  // Names of every array and scalar member in the order the blocks add them.
  static const std::vector<std::string_view>& array_names();
  static const std::vector<std::string_view>& scalar_names();
  // Arrays and scalars together, in the order the blocks list them (scalars sit where
  // their block names them, e.g. "stor_eq_hours" before "hours").
  static const std::vector<std::string_view>& member_names();

  // The debt schedule by period (timeline.size() values): "year", "cfads", "interest",
  // … "dsra_bal"; empty when unknown. With one period a year they repeat the annual rows.
  std::span<const double> period_array(std::string_view name) const;
  static const std::vector<std::string_view>& period_names();
  // The construction draws by month ("month", "capex", "debt", "equity", "interest"; 万元)
  // where the capital cost is drawn along the monthly S-curve; empty otherwise.
  std::span<const double> draw_array(std::string_view name) const;
  static const std::vector<std::string_view>& draw_names();
  int draw_months = 0;

  // Storage is the engine's business; see model_result.cpp.
  std::vector<double> arrays_;   // array_names().size() rows of n values
  std::vector<double> scalars_;  // scalar_names() order
  std::vector<double> periods_;  // period_names().size() rows of timeline.size() values
  std::vector<double> draws_;    // draw_names().size() rows of draw_months values
};

extern const ParamSet DEFAULTS;
// The six named override sets, in order ("基准" first).
extern const std::vector<std::pair<std::string, ParamSet>> SCENARIOS;

// Lays overrides over DEFAULTS, derives, runs every block. Throws InvalidInput for
// inputs outside the engine's assumptions; std::runtime_error for an impossible step.
ModelResult compute(const ParamSet& overrides = {});

}  // namespace tarvo::engine
