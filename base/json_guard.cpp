#include "base/json_guard.hpp"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvo::base {
namespace {

using Json = nlohmann::ordered_json;
// The object's list of members itself: ordered_map's own operator[] and emplace search.
using Members = Json::object_t::Container;

Members& members_of(Json& j) { return j.get_ref<Json::object_t&>(); }

// Builds the document from the parser's events. ordered_json finds a key by comparing
// it with every key before it, so an object of n members would cost n²/2 comparisons
// to build: members go straight onto the object's list, and a key is looked up in a
// hash index once the object is past a few members.
class GuardedBuilder {
 public:
  explicit GuardedBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) {
    Json* j = open(Json::object());
    open_.push_back({j, true, {}});
    return true;
  }
  bool key(std::string& k) {
    // A key sits one level inside its object, as its value does.
    deeper_than_allowed(open_.size());
    Open& o = open_.back();
    Members& members = members_of(*o.value);
    std::size_t at = members.size();
    if (o.index) {
      auto [it, fresh] = o.index->try_emplace(k, members.size());
      at = it->second;
    } else {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == k) {
          at = i;
          break;
        }
    }
    if (at == members.size()) {
      if (members.size() >= MAX_JSON_MEMBERS)
        throw std::invalid_argument("JSON object with more than " + std::to_string(MAX_JSON_MEMBERS) + " members");
      count();
      members.emplace_back(std::move(k), nullptr);
      if (!o.index && members.size() > kLinearMembers) index(o);
    }
    slot_ = &members[at].second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* j = open(Json::array());
    open_.push_back({j, false, {}});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw std::invalid_argument(std::string("malformed JSON: ") + e.what());
  }

 private:
  static constexpr std::size_t kLinearMembers = 16;

  struct Open {
    Json* value;
    bool object;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  static void deeper_than_allowed(std::size_t depth) {
    if (depth >= static_cast<std::size_t>(MAX_JSON_DEPTH))
      throw std::invalid_argument("JSON nested too deep: more than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  }
  void count() {
    if (++values_ > MAX_JSON_VALUES)
      throw std::invalid_argument("JSON document with more than " + std::to_string(MAX_JSON_VALUES) + " values");
  }
  static void index(Open& o) {
    const Members& members = members_of(*o.value);
    o.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    o.index->reserve(members.size() * 2);
    for (std::size_t i = 0; i < members.size(); ++i) o.index->emplace(members[i].first, i);
  }

  // Places a value where the parser is: the root, the member whose key came last, or
  // the end of the open array. Returns where it now is.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    if (open_.back().object) {
      *slot_ = std::move(v);
      return slot_;
    }
    count();
    auto& elements = open_.back().value->get_ref<Json::array_t&>();
    elements.push_back(std::move(v));
    return &elements.back();
  }
  bool put(Json&& v) {
    deeper_than_allowed(open_.size());
    place(std::move(v));
    return true;
  }
  Json* open(Json&& container) {
    deeper_than_allowed(open_.size());
    return place(std::move(container));
  }

  Json& root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  std::size_t values_ = 0;
};

}  // namespace

Json parse_json_guarded(std::string_view text) {
  Json root;
  GuardedBuilder builder(root);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    throw std::invalid_argument(std::string("malformed JSON: ") + e.what());
  }
  return root;
}

}  // namespace tarvo::base
