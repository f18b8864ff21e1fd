// Decoding form texts into engine overrides, and engine values back into form texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

using engine::ParamSet;
using engine::Value;
using Raw = std::vector<std::pair<std::string, std::string>>;

// Copies the overrides out in their iteration order, so comparing two lists checks order, keys and
// values at once.
std::vector<std::pair<std::string, Value>> entries(const ParamSet& p) {
  return {p.begin(), p.end()};
}

TEST(CoerceParams, MixedFormKeepsOrderAndDropsUnknownKeys) {
  const ParamSet p = coerce_params(Raw{{"gen_type", "风电"},
                                       {"debt_ratio", "70"},
                                       {"debt_tenor", "12"},
                                       {"project_name", "  Demo  "},
                                       {"tariff", "0.3"}});
  // tariff is not a key of the form and disappears without an error. Value is a variant, so the
  // type counts too: a tenor decoded as the double 12.0 would not equal the integer 12.
  const std::vector<std::pair<std::string, Value>> want{{"gen_type", std::string("wind")},
                                                        {"debt_ratio", 0.7},
                                                        {"debt_tenor", std::int64_t{12}},
                                                        {"project_name", std::string("Demo")}};
  EXPECT_EQ(entries(p), want);
}

// One form value each; the decoded engine value.
struct Decoded {
  const char* key;
  std::string text;
  Value value;
};

TEST(CoerceParams, DecodesEachKind) {
  // Percent fields are shifted by two decimal places, exponent included: "2.9e1" is 29 percent and
  // gives 0.29, as does "290E-1". Whole-number fields take any spelling of a whole number, so
  // "2.0" is 2 and "1e3" is 1000. Most selects decode a label, while wacc_ccy and rd_method take
  // the code as well. Free texts may be empty and are only trimmed.
  const Decoded cases[] = {
      {"debt_ratio", "70", 0.7},
      // The percentage is the decimal number shifted, not 2.9 / 100 (one ulp off).
      {"debt_ratio", "4.75", 0.0475},
      {"owner_mgmt_rate_stn", "2.9", 0.029},
      {"wacc_rd", "9.95", 0.0995},
      {"debt_ratio", "2.9e1", 0.29},
      {"debt_ratio", "290E-1", 0.29},
      {"debt_ratio", "-5", -0.05},
      {"cap_dc_mw", "123.456789", 123.456789},
      {"cap_dc_mw", "+.5", 0.5},
      {"cap_dc_mw", "5.", 5.0},
      {"cap_dc_mw", "1e3", 1000.0},
      {"cap_dc_mw", "2.5E-2", 0.025},
      {"cap_dc_mw", "1e-999", 0.0},  // underflow is zero, not an error
      {"cap_dc_mw", "0010", 10.0},
      {"debt_tenor", "2.0", std::int64_t{2}},
      {"debt_tenor", "-2", std::int64_t{-2}},
      {"debt_tenor", "1e3", std::int64_t{1000}},
      {"oper_period", "25", std::int64_t{25}},
      {"plant_type", "海上", std::int64_t{2}},
      {"tariff_incl_tax", "否", std::int64_t{0}},
      {"scenario", "保守", std::string("保守")},
      {"display_ccy", "美元 USD", std::string("USD")},
      {"ui_lang2", "无（单语言）", std::string("none")},
      {"wacc_ccy", "USD", std::string("USD")},
      {"wacc_ccy", "美元 USD", std::string("USD")},
      {"wacc_ccy", "人民币 RMB", std::string("CNY")},
      {"wacc_ccy", "本国货币 Local", std::string("LOCAL")},
      {"rd_method", "0", std::int64_t{0}},
      {"rd_method", "否", std::int64_t{0}},
      {"rd_method", "是（合成评级法）", std::int64_t{1}},
      {"wacc_country", "", std::string("")},
      {"wacc_country", "  Viet Nam ", std::string("Viet Nam")},
      {"wacc_sector", "Anything at all", std::string("Anything at all")},
      {"project_name", "", std::string("")},
      // Pasted with full-width or no-break spaces.
      {"cap_dc_mw", "\u3000100\u3000", 100.0},
      {"debt_ratio", "\u00a070\u00a0", 0.7},
      {"gen_type", "\u3000风电", std::string("wind")},
      {"wacc_ccy", "USD\u00a0", std::string("USD")},
      {"project_name", "\u3000示范项目\u3000", std::string("示范项目")},
  };
  for (const auto& c : cases) {
    const ParamSet p = coerce_params(Raw{{c.key, c.text}});
    // The entry has to exist before find() is dereferenced below, so a missing one ends the test
    // here.
    ASSERT_EQ(p.size(), 1u) << c.key << " [" << c.text << "]";
    // The comparison is exact, with no tolerance, which is what catches a percentage that is one
    // ulp off.
    EXPECT_EQ(*p.find(c.key), c.value) << c.key << " [" << c.text << "]";
  }
}

// A figure the user must give is refused by its label when left empty, never run as its
// default; only a field whose hint says what empty means is skipped.
TEST(CoerceParams, EmptyRequiredFiguresAreRefusedByLabel) {
  // Four ways of being blank: nothing, plain spaces, a full-width space, and a no-break space with
  // a tab. All of them must count as empty once trimmed.
  for (const char* text : {"", "   ", "\u3000", "\u00a0\t"}) {
    for (const char* key : {"cap_ac_mw", "cap_dc_mw", "actual_gen_hours", "benchmark_tariff", "debt_ratio", "debt_rate",
                            "debt_tenor", "oper_period", "epc_price_station"}) {
      SCOPED_TRACE(std::string(key) + " [" + text + "]");
      try {
        (void)coerce_params(Raw{{key, text}});
        ADD_FAILURE() << "accepted";
      } catch (const ValueError& e) {
        // The error names the field by its key, while the message shows the user its label. The
        // expected text is built with param_label(), so rewording a label does not break this
        // test.
        EXPECT_EQ(e.field, key);
        EXPECT_EQ(std::string(e.what()), "「" + param_label(key) + "」不能为空");
      }
    }
    // An empty own rate means the rate table's, as the page sends it by default.
    for (const char* key : {"storage_elec_price", "fx_rate"})
      EXPECT_EQ(coerce_params(Raw{{key, text}}).size(), 0u) << key << " [" << text << "]";
  }
}

// One text that must not decode, with the complete message expected, including the field's label
// and the text as it is echoed.
struct Refused {
  const char* key;
  std::string text;
  std::string message;
};

// Each text refused with an Error of that kind name and the case's message.
template <class Error, std::size_t N>
void expect_refused(const Refused (&cases)[N], const char* kind) {
  for (const auto& c : cases) {
    try {
      coerce_params(Raw{{c.key, c.text}});
      // Reached only if the text was accepted. It records a failure without throwing, so the
      // remaining cases still run.
      ADD_FAILURE() << c.key << " [" << c.text << "] accepted";
    } catch (const Error& e) {
      // A handler for Error would also take a type derived from it, so the kind name is compared
      // as well.
      EXPECT_STREQ(e.kind(), kind);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(CoerceParams, RefusesOptionTexts) {
  // An ordinary select takes labels only, so engine codes such as "pv" or "2" are refused. Where
  // codes are allowed they must match exactly: "USD" decodes, "usd" does not. A blank text is
  // trimmed first, so nothing follows the colon in its message. "12.7" is a valid number of the
  // wrong sort, hence a ValueError and not a NumberError.
  const Refused cases[] = {
      {"repay_method", "", "「还本方式」取值无效："},
      {"repay_method", "\u3000", "「还本方式」取值无效："},
      {"gen_type", "pv", "「发电类型」取值无效：pv"},
      {"gen_type", "solar", "「发电类型」取值无效：solar"},
      {"plant_type", "2", "「电站类型」取值无效：2"},
      {"wacc_ccy", "", "「WACC 采用币种」取值无效："},
      {"wacc_ccy", "usd", "「WACC 采用币种」取值无效：usd"},
      {"rd_method", "2", "「Rd 确定方式」取值无效：2"},
      {"rd_method", "", "「Rd 确定方式」取值无效："},
      {"display_ccy", "CNY", "「计价货币」取值无效：CNY"},
      {"scenario", "海上", "「情景预设」取值无效：海上"},
      // A whole number is refused rather than truncated to a period nobody typed.
      {"debt_tenor", "12.7", "「借款期限」必须是整数：12.7"},
      {"oper_period", "25.5", "「运营期」必须是整数：25.5"},
      {"debt_tenor", "-2.9", "「借款期限」必须是整数：-2.9"},
  };
  expect_refused<ValueError>(cases, "ValueError");
}

// The offshore preset names a scenario the form's choice does not list; its form still runs.
TEST(CoerceParams, ScenarioOfAPresetOutsideTheFormChoices) {
  EXPECT_EQ(entries(coerce_params(Raw{{"scenario", "海上风电"}})),
            (std::vector<std::pair<std::string, Value>>{{"scenario", std::string("海上风电")}}));
  // A scenario that the choice does list comes back unchanged by the same route.
  EXPECT_EQ(entries(coerce_params(Raw{{"scenario", "保守"}})),
            (std::vector<std::pair<std::string, Value>>{{"scenario", std::string("保守")}}));
}

TEST(CoerceParams, RefusesNumberTexts) {
  // Only plain decimal notation counts as a number, so digit groups, hex, inf, nan, a percent sign
  // and full-width digits are all refused. Overflow is an error although underflow is not: "1e999"
  // is refused while "1e-999" decodes to zero. "1e30" is finite and whole, but a tenor is a 64-bit
  // integer, which ends near 9.2e18.
  const Refused cases[] = {
      {"cap_dc_mw", "1,000", "「直流装机（DC）」不是有效数字：1,000"},
      {"cap_dc_mw", "1e999", "「直流装机（DC）」不是有效数字：1e999"},
      {"cap_dc_mw", "-1e999", "「直流装机（DC）」不是有效数字：-1e999"},
      {"cap_dc_mw", "abc", "「直流装机（DC）」不是有效数字：abc"},
      {"cap_dc_mw", "inf", "「直流装机（DC）」不是有效数字：inf"},
      {"cap_dc_mw", "nan", "「直流装机（DC）」不是有效数字：nan"},
      {"cap_dc_mw", "0x10", "「直流装机（DC）」不是有效数字：0x10"},
      {"cap_dc_mw", "1e", "「直流装机（DC）」不是有效数字：1e"},
      {"cap_dc_mw", ".", "「直流装机（DC）」不是有效数字：."},
      {"cap_dc_mw", "1 000", "「直流装机（DC）」不是有效数字：1 000"},
      {"cap_dc_mw", "１２", "「直流装机（DC）」不是有效数字：１２"},
      {"debt_ratio", "70%", "「债务占比」不是有效数字：70%"},
      {"debt_ratio", "1e999", "「债务占比」不是有效数字：1e999"},
      {"debt_ratio", "e5", "「债务占比」不是有效数字：e5"},
      {"debt_tenor", "1e30", "「借款期限」不是有效数字：1e30"},
      {"debt_tenor", "twelve", "「借款期限」不是有效数字：twelve"},
  };
  expect_refused<NumberError>(cases, "NumberError");
}

TEST(CoerceParams, FirstFailureAbortsTheWholeCall) {
  // Two entries are bad, and they fail with different kinds of error. Getting the one for gen_type
  // shows that entries are decoded in form order and that the first failure ends the call; the
  // good debt_ratio before it is not returned either.
  const Raw raw{{"debt_ratio", "70"}, {"gen_type", "pv"}, {"cap_dc_mw", "x"}};
  // This also guards the block below, which would pass without checking anything if nothing were
  // thrown.
  EXPECT_THROW(coerce_params(raw), ValueError);
  try {
    coerce_params(raw);
  } catch (const CoerceError& e) {
    // Kind and message are read through the base type CoerceError, so a caller can report any of
    // these refusals with one handler.
    EXPECT_EQ(std::string(e.kind()) + ": " + e.what(), "ValueError: 「发电类型」取值无效：pv");
  }
}

TEST(CoerceParams, JsonFormValues) {
  using nlohmann::ordered_json;
  // Numbers and texts may be mixed: 70.5 is read as percent and gives 0.705, and the text "15"
  // becomes an integer. The unknown key ghost is dropped, and a null counts as an empty field,
  // which storage_elec_price permits.
  const ordered_json raw = ordered_json::parse(
      R"({"cap_dc_mw": 120, "debt_ratio": 70.5, "debt_tenor": "15", "ghost": 1,
          "storage_elec_price": null, "project_name": "  x "})");
  const std::vector<std::pair<std::string, Value>> want{{"cap_dc_mw", 120.0},
                                                        {"debt_ratio", 0.705},
                                                        {"debt_tenor", std::int64_t{15}},
                                                        {"project_name", std::string("x")}};
  EXPECT_EQ(entries(coerce_params(raw)), want);
  // A default-constructed JSON value is null, and as a whole form it means no overrides.
  EXPECT_EQ(coerce_params(ordered_json()).size(), 0u);
  // A null is refused wherever an empty text would be, here for a select and next for a required
  // figure.
  EXPECT_THROW(coerce_params(ordered_json::parse(R"({"repay_method": null})")), ValueError);
  EXPECT_THROW(coerce_params(ordered_json::parse(R"({"cap_ac_mw": null})")), ValueError);
  // An array has no keys to decode, so the form itself is refused and not one of its fields.
  EXPECT_THROW(coerce_params(ordered_json::array()), std::invalid_argument);
}

struct Shown {
  const char* key;
  Value value;
  const char* text;
};

TEST(DisplayValue, EachKind) {
  // Fractions go back to percent, so 0.0475 shows as 4.75 and 1e-7 as 1e-05. Numbers are cut to
  // six significant digits in the style of printf's "%g": 123.456789 shows as 123.457, and 1234567
  // turns to an exponent while 999999 does not. Reading a shown text back can therefore lose
  // digits. rd_method and wacc_ccy show their code, as their selects work with codes.
  const Shown cases[] = {
      {"plant_type", std::int64_t{2}, "海上"},
      {"plant_type", std::int64_t{9}, "陆上/光伏储能"},  // unknown code: first label
      {"plant_type", 2.0, "陆上/光伏储能"},              // "2.0" is not the code "2"
      {"gen_type", std::string("wind"), "风电"},
      {"scenario", std::string("乐观"), "乐观"},
      {"display_ccy", std::string("EUR"), "欧元 EUR"},
      {"ui_lang2", std::string("none"), "无（单语言）"},
      {"debt_ratio", 0.7, "70"},
      {"debt_ratio", 0.25, "25"},
      {"debt_ratio", 0.0475, "4.75"},
      {"debt_ratio", 0.07, "7"},
      {"debt_ratio", 1e-7, "1e-05"},
      {"debt_ratio", std::int64_t{0}, "0"},
      {"rd_method", std::int64_t{1}, "1"},
      {"wacc_ccy", std::string("LOCAL"), "LOCAL"},
      {"wacc_country", std::string("Kyrgyzstan"), "Kyrgyzstan"},
      {"oper_period", std::int64_t{25}, "25"},
      {"cap_dc_mw", 123.456789, "123.457"},
      {"cap_dc_mw", 1234567.0, "1.23457e+06"},
      {"cap_dc_mw", 100.0, "100"},
      {"cap_dc_mw", 0.0001, "0.0001"},
      {"cap_dc_mw", 0.00001, "1e-05"},
      {"cap_dc_mw", 999999.0, "999999"},
      {"no_such_key", 2.5, "2.5"},  // treated as a float field
      {"project_name", std::string("\u3000Demo "), "Demo"},
  };
  // The key goes into the failure message because several cases share a key and the table has no
  // names of its own.
  for (const auto& c : cases) EXPECT_EQ(display_value(c.key, c.value), c.text) << c.key;
}

}  // namespace
}  // namespace tarvo::schema
