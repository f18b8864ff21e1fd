// ParamSet, the defaults and the named scenarios.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/engine.hpp"
#include "engine/keys.hpp"

namespace tarvo::engine {

namespace {

// A name's position here must equal the integer value of its Key, because key_name and set index
// the array with the cast Key. A key added to either list takes its place in that order.
constexpr std::string_view KEY_NAMES[] = {
#define TARVO_KEY_NAME(name, ...) #name,
    TARVO_DEFAULT_KEYS(TARVO_KEY_NAME) TARVO_DERIVED_KEYS(TARVO_KEY_NAME)
#undef TARVO_KEY_NAME
};
// Catches a wrong number of names only; two names swapped in order would still pass.
static_assert(std::size(KEY_NAMES) == KNOWN_KEY_COUNT);

const std::unordered_map<std::string_view, int>& key_index() {
  // Built on the first call, so the map is ready even when SCENARIOS looks up its text keys during
  // static initialisation. The string_view keys point at string literals, which outlive it.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    m.reserve(KNOWN_KEY_COUNT * 2);
    for (int i = 0; i < KNOWN_KEY_COUNT; ++i) m.emplace(KEY_NAMES[i], i);
    return m;
  }();
  return index;
}

Value real(double v) { return v; }
Value whole(std::int64_t v) { return v; }
Value text(const char* v) { return std::string(v); }

}  // namespace

std::string_view key_name(Key k) { return KEY_NAMES[static_cast<int>(k)]; }

// Returns the Key's integer value, or -1 for a name outside the lists; find and set take -1 as the
// signal to compare names one by one.
int known_key(std::string_view name) {
  const auto& index = key_index();
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

// Goes through set, so a key listed twice keeps its first position and takes the last value.
ParamSet::ParamSet(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

// Copies the live entries only: entries_ and ids_ may be longer than size_, with spare slots left
// by an earlier assignment.
ParamSet::ParamSet(const ParamSet& other)
    : entries_(other.begin(), other.end()),
      size_(other.size_),
      ids_(other.ids_.begin(), other.ids_.begin() + static_cast<std::ptrdiff_t>(other.size_)),
      known_(other.known_) {}

ParamSet::ParamSet(ParamSet&& other) noexcept { *this = std::move(other); }

// Overwrites slots in place to reuse their storage. Slots beyond other.size_ are kept as spares:
// copying 3 entries over 5 leaves five slots and a size_ of 3.
ParamSet& ParamSet::operator=(const ParamSet& other) {
  if (this == &other) return *this;
  const std::size_t kept = std::min(entries_.size(), other.size_);
  for (std::size_t i = 0; i < kept; ++i) {
    Entry& e = entries_[i];
    const Entry& from = other.entries_[i];
    // Most entries are numbers under the same key as before: no string copied, no visit.
    if (ids_[i] < 0 || ids_[i] != other.ids_[i]) e.first = from.first;
    // Must follow the comparison above, which needs the slot's old id.
    ids_[i] = other.ids_[i];
    double* d = std::get_if<double>(&e.second);
    const double* from_d = std::get_if<double>(&from.second);
    if (d != nullptr && from_d != nullptr)
      *d = *from_d;
    else
      e.second = from.second;
  }
  for (std::size_t i = kept; i < other.size_; ++i) {
    entries_.push_back(other.entries_[i]);
    ids_.push_back(other.ids_[i]);
  }
  size_ = other.size_;
  known_ = other.known_;
  return *this;
}

ParamSet& ParamSet::operator=(ParamSet&& other) noexcept {
  if (this == &other) return *this;
  entries_ = std::move(other.entries_);
  size_ = std::exchange(other.size_, 0);
  ids_ = std::move(other.ids_);
  known_ = std::move(other.known_);
  // A moved-from container has unspecified contents; clearing makes other an empty set that agrees
  // with its size_ of 0.
  other.entries_.clear();
  other.ids_.clear();
  other.known_.clear();
  return *this;
}

// Neither looks for a duplicate nor updates known_; both are up to the set overload that calls it.
// A spare slot is reused before the vectors grow, and entries_ and ids_ stay the same length.
void ParamSet::append(std::string_view key, int id, Value&& v) {
  if (size_ < entries_.size()) {
    Entry& e = entries_[size_];
    // A spare slot with the same id already holds this key's text. An id of -1 is shared by all
    // unknown names, so there the text is written each time.
    if (id < 0 || ids_[size_] != id) e.first.assign(key);
    ids_[size_] = id;
    e.second = std::move(v);
  } else {
    entries_.emplace_back(std::string(key), std::move(v));
    ids_.push_back(id);
  }
  ++size_;
}

// known_ stays empty until the first known key is set, then holds a position per known key, -1
// where absent. The pointer may dangle once append grows entries_.
ParamSet::Entry* ParamSet::slot(int id) {
  if (known_.empty()) return nullptr;
  std::int32_t pos = known_[id];
  return pos < 0 ? nullptr : &entries_[pos];
}

void ParamSet::set(Key key, Value v) {
  int id = static_cast<int>(key);
  if (Entry* e = slot(id)) {
    e->second = std::move(v);
    return;
  }
  if (known_.empty()) known_.assign(KNOWN_KEY_COUNT, -1);
  // Taken before append raises size_: with 3 entries present, the new one lands at position 3.
  known_[id] = static_cast<std::int32_t>(size_);
  append(KEY_NAMES[id], id, std::move(v));
}

const Value* ParamSet::find(std::string_view key) const {
  int id = known_key(key);
  if (id >= 0) return find(static_cast<Key>(id));
  for (const auto& e : *this)
    if (e.first == key) return &e.second;
  return nullptr;
}

void ParamSet::set(std::string_view key, Value v) {
  int id = known_key(key);
  if (id >= 0) return set(static_cast<Key>(id), std::move(v));
  // Stops at size_, so a name left in a spare slot is not matched.
  for (std::size_t i = 0; i < size_; ++i)
    if (entries_[i].first == key) {
      entries_[i].second = std::move(v);
      return;
    }
  append(key, -1, std::move(v));
}

namespace {

// A missing key and a text value raise different exceptions; only the second carries the key as a
// separate argument.
double as_number(const Value* v, std::string_view key) {
  if (v == nullptr) throw std::out_of_range("missing parameter '" + std::string(key) + "'");
  if (const double* d = std::get_if<double>(v)) return *d;
  if (const std::int64_t* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  throw InvalidInput("parameter '" + std::string(key) + "' must be a number, not the text \"" +
                         std::get<std::string>(*v) + "\"",
                     std::string(key));
}

}  // namespace

double ParamSet::num(std::string_view key) const { return as_number(find(key), key); }

double ParamSet::num_of_other(Key key) const { return as_number(find(key), key_name(key)); }

// A stored integer is returned exactly, without a detour through double. A double is cut towards
// zero (2.9 gives 2, -2.9 gives -2) and NaN gives 0.
std::int64_t ParamSet::integer(std::string_view key) const {
  const Value* v = find(key);
  if (v != nullptr)
    if (const std::int64_t* i = std::get_if<std::int64_t>(v)) return *i;
  double d = as_number(v, key);
  // Saturate instead of overflowing: out-of-range periods are refused by name later.
  if (!(d > -9.2e18)) return std::isnan(d) ? 0 : INT64_MIN;
  if (d >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(std::trunc(d));
}

// A missing key and a numeric value both give an empty string, so the caller cannot tell them
// apart.
std::string ParamSet::text(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr) return {};
  if (const std::string* s = std::get_if<std::string>(v)) return *s;
  return {};
}

const ParamSet DEFAULTS = [] {
  ParamSet p;
  p.reserve(KNOWN_KEY_COUNT);
#define TARVO_DEFAULT_ROW(name, value) p.set(Key::name, value);
  TARVO_DEFAULT_KEYS(TARVO_DEFAULT_ROW)
#undef TARVO_DEFAULT_ROW
  return p;
}();

// Keys are given as text and resolved by set, so a name outside the key lists raises no error here
// but is stored as an unknown key.
const std::vector<std::pair<std::string, ParamSet>> SCENARIOS = {
    {"基准", {}},
    {"委托方口径（对齐 I-202610-007）",
     {{"replace_cost", 0.0}, {"storage_rev_on", std::int64_t{0}}, {"withholding_rate", 0.0}}},
    {"保守",
     {{"benchmark_tariff", 0.3},
      {"actual_gen_hours", 1470.0},
      {"epc_price_station", 3.4642},
      {"beta_u", 0.53}}},
    {"乐观", {{"benchmark_tariff", 0.4}, {"actual_gen_hours", 1620.0}, {"epc_price_station", 3.1353}}},
    {"电价含税", {{"tariff_incl_tax", std::int64_t{1}}}},
    {"海上风电",
     {{"gen_type", std::string("wind")},
      {"plant_type", std::int64_t{2}},
      {"construct_period", std::int64_t{2}},
      {"actual_gen_hours", 3340.0}}},
};

}  // namespace tarvo::engine
