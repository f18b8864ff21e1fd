// Every default (and scenario preset) of a form field survives the trip through the
// form: display_value gives the text the page shows, coerce_params reads it back.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

void expect_round_trip(const engine::ParamSet& values, const std::string& where) {
  for (const auto& [key, v] : values) {
    if (!KNOWN_KEYS.contains(key)) continue;
    const std::string text = display_value(key, v);
    const engine::ParamSet back = coerce_params(std::vector<std::pair<std::string, std::string>>{{key, text}});
    const engine::Value* got = back.find(key);
    ASSERT_NE(got, nullptr) << where << " " << key << " [" << text << "]";
    EXPECT_EQ(*got, v) << where << " " << key << " [" << text << "]";
  }
}

TEST(FormRoundTrip, Defaults) {
  std::size_t form_fields = 0;
  for (const auto& [key, v] : engine::DEFAULTS) form_fields += KNOWN_KEYS.contains(key);
  EXPECT_GT(form_fields, 100u);
  expect_round_trip(engine::DEFAULTS, "DEFAULTS");
}

TEST(FormRoundTrip, Scenarios) {
  for (const auto& [name, overrides] : engine::SCENARIOS) expect_round_trip(overrides, name);
}

}  // namespace
}  // namespace tarvo::schema
