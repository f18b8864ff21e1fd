// Member names of ModelResult and Metrics, and the look-up by name.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/blocks.hpp"
#include "engine/engine.hpp"
#include "engine/members.hpp"

namespace tarvo::engine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Index = std::unordered_map<std::string_view, int>;

// A name's position in the list becomes its row number. emplace keeps the first entry if a name
// occurs twice, so a duplicate would resolve to the earlier row.
Index make_index(const std::vector<std::string_view>& names) {
  Index m;
  for (std::size_t i = 0; i < names.size(); ++i) m.emplace(names[i], static_cast<int>(i));
  return m;
}

int lookup(const Index& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

const Index& array_index() {
  static const Index index = make_index(ModelResult::array_names());
  return index;
}
const Index& scalar_index() {
  static const Index index = make_index(ModelResult::scalar_names());
  return index;
}
const Index& metric_index() {
  static const Index index = make_index(Metrics::names());
  return index;
}

// The storage of one finished result per thread. Only `compute` creates the keeper; a
// result that ends on a thread without one, or after its keeper, frees its storage.
struct Keeper {
  Keeper();
  ~Keeper();
  ModelResult kept;
  bool full = false;
};

// A plain pointer with constant initialisation can be read at any point of a thread's life, even
// after the Keeper is gone, and reading it never creates one.
constinit thread_local Keeper* keeper = nullptr;

Keeper::Keeper() { keeper = this; }
// This body runs before the member `kept` is destroyed. ~ModelResult of `kept` then finds a null
// pointer and frees its storage instead of moving into itself.
Keeper::~Keeper() { keeper = nullptr; }

}  // namespace

ModelResult::~ModelResult() {
  Keeper* k = keeper;
  // A result without array storage has nothing worth keeping, and would block the single slot for
  // one that has.
  if (k == nullptr || k->full || arrays_.capacity() == 0) return;
  k->full = true;
  k->kept = std::move(*this);
}

// The result comes back as the previous run left it, old values and sizes included, so the caller
// must set everything it relies on. Clearing `full` reopens the slot for the next result to end on
// this thread.
ModelResult reuse_result() {
  thread_local Keeper own;
  if (!own.full) return {};
  own.full = false;
  return std::move(own.kept);
}

#define TARVO_MEMBER_NAME(name) #name,

const std::vector<std::string_view>& Metrics::names() {
  static const std::vector<std::string_view> names = {TARVO_METRICS(TARVO_MEMBER_NAME)};
  return names;
}

const std::vector<std::string_view>& ModelResult::array_names() {
  static const std::vector<std::string_view> names = {TARVO_ARRAY_MEMBERS(TARVO_MEMBER_NAME)};
  return names;
}

const std::vector<std::string_view>& ModelResult::scalar_names() {
  static const std::vector<std::string_view> names = {TARVO_SCALAR_MEMBERS(TARVO_MEMBER_NAME)};
  return names;
}

const std::vector<std::string_view>& ModelResult::period_names() {
  static const std::vector<std::string_view> names = {TARVO_PERIOD_MEMBERS(TARVO_MEMBER_NAME)};
  return names;
}

const std::vector<std::string_view>& ModelResult::draw_names() {
  static const std::vector<std::string_view> names = {TARVO_DRAW_MEMBERS(TARVO_MEMBER_NAME)};
  return names;
}

#undef TARVO_MEMBER_NAME

const std::vector<std::string_view>& ModelResult::member_names() {
  // Each scalar goes before the array named beside it ("" = after the statements, "+" =
  // after the lender's arrays, which came later and keep every earlier member in place).
  static constexpr std::pair<std::string_view, std::string_view> PLACES[] = {
      {"stor_eq_hours", "hours"}, {"tax_gross", "p_guar"}, {"p_over", "rev_guaranteed"},
      {"p_mkt", "rev_guaranteed"}, {"dep_rate", "dep"},     {"salvage_value", "amort"},
      {"amort_rate", "amort"},    {"debt", "draw"},         {"wc_loan", "draw"},
      {"equity", "draw"},         {"loss_pool", "taxable"}, {"wacc_capm", ""},
      {"beta_l", ""},             {"cost_equity", ""},      {"debt_cap_binds", "+"},
      {"debt_rounds", "+"},      {"debt_gap", "+"},
  };
  // Catches a scalar added without a place, but not a misspelt one. A place must be "", "+" or an
  // array before llcr; otherwise its scalar silently drops out of the list.
  static_assert(std::size(PLACES) == SCALAR_COUNT);
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    const auto& arrays = array_names();
    const std::size_t late = static_cast<std::size_t>(A::llcr);
    auto scalars_at = [&](std::string_view before) {
      for (const auto& [scalar, place] : PLACES)
        if (place == before) out.push_back(scalar);
    };
    // The list starts stor_eq_hours, hours, h_guar. Scalars sharing a place keep their order in
    // PLACES: p_over, p_mkt, then rev_guaranteed.
    for (std::size_t i = 0; i < late; ++i) {
      scalars_at(arrays[i]);
      out.push_back(arrays[i]);
    }
    scalars_at("");
    for (std::size_t i = late; i < arrays.size(); ++i) out.push_back(arrays[i]);
    scalars_at("+");
    return out;
  }();
  return names;
}

double Metrics::get(std::string_view name) const {
  int i = lookup(metric_index(), name);
  return i < 0 || static_cast<std::size_t>(i) >= values.size() ? NaN : values[i];
}

void Metrics::set(std::string_view name, double v) {
  int i = lookup(metric_index(), name);
  if (i < 0) return;
  // The first set makes room for the whole table, so a metric not yet set reads as NaN, not zero.
  if (values.size() < names().size()) values.resize(names().size(), NaN);
  values[i] = v;
}

// Rows lie end to end, n values each. With n = 26, h_guar is row 1 and covers values 26 to 51, so
// storage must hold at least 52. An unknown name or short storage gives an empty span. The span
// views this result's storage and must not outlive it.
std::span<const double> ModelResult::array(std::string_view name) const {
  int row = lookup(array_index(), name);
  std::size_t len = static_cast<std::size_t>(n);
  if (row < 0 || arrays_.size() < (static_cast<std::size_t>(row) + 1) * len) return {};
  return {arrays_.data() + static_cast<std::size_t>(row) * len, len};
}

// Rows here are timeline.size() long, not n, so an index into an annual array does not fit once a
// year has several periods.
std::span<const double> ModelResult::period_array(std::string_view name) const {
  const auto& names = period_names();
  const std::size_t len = static_cast<std::size_t>(timeline.size());
  for (std::size_t row = 0; row < names.size(); ++row)
    if (names[row] == name) {
      if (periods_.size() < (row + 1) * len) return {};
      return {periods_.data() + row * len, len};
    }
  return {};
}

std::span<const double> ModelResult::draw_array(std::string_view name) const {
  const auto& names = draw_names();
  const std::size_t len = static_cast<std::size_t>(draw_months);
  for (std::size_t row = 0; row < names.size(); ++row)
    if (names[row] == name) {
      if (draws_.size() < (row + 1) * len) return {};
      return {draws_.data() + row * len, len};
    }
  return {};
}

// Asks the member table, not this run: it can be true while array() still returns an empty span.
bool ModelResult::has_array(std::string_view name) const { return lookup(array_index(), name) >= 0; }

// NaN may mean an unknown name, missing storage or a stored NaN; has_scalar settles only the
// first.
double ModelResult::scalar(std::string_view name) const {
  int i = lookup(scalar_index(), name);
  return i < 0 || static_cast<std::size_t>(i) >= scalars_.size() ? NaN : scalars_[i];
}

bool ModelResult::has_scalar(std::string_view name) const { return lookup(scalar_index(), name) >= 0; }

}  // namespace tarvo::engine
