// The derivation chain: the worked default figures and the conditional steps.
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Checks the derived parameters of a run without overrides, from the station and storage costs
// down to the discount rate. Later figures build on earlier ones, so one changed rate can fail
// many rows; the first failing row is the place to start.
TEST(Derive, DefaultFigures) {
  const ParamSet p = run().p;
  struct Case {
    const char* key;
    // A tolerance of 0 demands exact equality; the others leave room for floating-point rounding.
    double expected, tol;
  };
  // The rows can be checked against each other: 36871.96 + 3087 + 2500 gives fixed_asset_capex
  // 42458.96, adding idc 1040.24452 gives dep_base 43499.20452, and adding working capital of 250
  // gives total_investment 43749.20452.
  const Case cases[] = {
      {"epce_station", 36220.0, 1e-9},
      {"station_mgmt_fee", 651.96, 1e-9},
      {"station_invest", 36871.96, 1e-9},
      {"stor_initial_inv", 3000.0, 1e-9},
      {"storage_epc", 3000.0, 1e-9},
      {"storage_mgmt_fee", 87.0, 1e-9},
      {"storage_initial_invest", 3087.0, 1e-9},
      {"owner_mgmt_fee", 738.96, 1e-9},
      {"predev", 2500.0, 1e-9},
      {"fixed_asset_capex", 42458.96, 1e-9},
      {"capex_per_kw", 3396.7168, 1e-9},
      {"working_capital", 250.0, 1e-9},
      {"idc", 1040.24452, 1e-9},
      {"epc_vat_incl", 39220.0, 1e-9},
      {"input_vat_capex", 0.0, 0},
      {"fixed_asset_ex_vat", 42458.96, 1e-9},
      {"dep_base", 43499.20452, 1e-9},
      {"total_investment", 43749.20452, 1e-9},
      {"cf_initial_capex", 42458.96, 1e-9},
      {"debt_base_amt", 43499.20452, 1e-9},
      {"insurance_base", 43499.20452, 1e-9},
      {"property_tax_base", 43499.20452, 1e-9},
      {"storage_hours", 1400.0, 0},
      {"stor_replace_unit", 3000.0, 1e-9},
      {"stor_replace_count", 25.0 / (6000.0 / 1400.0), 1e-12},
      {"op_hours_y1", 1542.0, 0},
      {"staff_count", 3.0, 0},
      {"payroll", 74.976, 1e-9},
      {"land_rent", 155.3202, 1e-9},
      {"land_comp_annual", 0.0, 0},
      {"land_tax", 0.0, 0},
      {"other_y1", 106.35625, 1e-9},
      {"risk_free_rate", 0.01679, 0},
      {"wacc_rd", 0.09949, 1e-12},
      {"beta_l", 1.705, 1e-12},
      {"cost_equity", 0.1730115, 1e-12},
      {"discount_rate", 0.11458215, 1e-12},
  };
  for (const auto& c : cases) EXPECT_NEAR(p.num(c.key), c.expected, c.tol) << c.key;
  // One set lasts 6000 / 1400 = 4.2857 years, so 25 years need 5.8333 sets: the count stays
  // fractional, not rounded to whole replacements.
  EXPECT_NEAR(p.num("stor_replace_count"), 5.8333, 1e-4);
}

TEST(Derive, RiskFreeRateByCurrency) {
  struct Case {
    ParamSet o;
    double expected;
  };
  // A local rate of 0 falls back to the USD figure, while an empty or unknown currency gets
  // 0.01679. The last row shows that a risk_free_rate passed in is overwritten by the derivation.
  const Case cases[] = {
      {{{"wacc_ccy", std::string("USD")}}, 0.0524},
      {{{"wacc_ccy", std::string("LOCAL")}}, 0.16},
      {{{"wacc_ccy", std::string("LOCAL")}, {"risk_free_rate_local", 0.0}}, 0.0524},
      {{{"wacc_ccy", std::string("")}}, 0.01679},
      {{{"wacc_ccy", std::string("EUR")}}, 0.01679},
      {{{"risk_free_rate", 0.5}}, 0.01679},
  };
  for (const auto& c : cases) {
    ModelResult r = run(c.o);
    EXPECT_DOUBLE_EQ(r.p.num("risk_free_rate"), c.expected);
    // The cost of debt moves with the chosen rate plus two fixed add-ons: for USD, 0.0524 + 0.0552
    // + 0.0275 = 0.1351.
    EXPECT_DOUBLE_EQ(r.p.num("wacc_rd"), c.expected + 0.0552 + 0.0275);
  }
}

TEST(Derive, CostOfDebtMethod) {
  // Method 0 keeps wacc_rd as given, or its default 0.0995; method 1 replaces even a given 0.2
  // with the built-up 0.09949.
  EXPECT_EQ(run({{"rd_method", std::int64_t{0}}}).p.num("wacc_rd"), 0.0995);
  EXPECT_EQ(run({{"rd_method", std::int64_t{0}}, {"wacc_rd", 0.2}}).p.num("wacc_rd"), 0.2);
  EXPECT_NEAR(run({{"rd_method", std::int64_t{1}}, {"wacc_rd", 0.2}}).p.num("wacc_rd"), 0.09949, 1e-12);
}

TEST(Derive, GenerationHoursFallBackToTheDefault) {
  // Only a value left empty falls back; 0 hours is a plant that makes nothing.
  EXPECT_EQ(run({{"actual_gen_hours", std::string("")}}).p.num("op_hours_y1"), 1542.0);
  EXPECT_EQ(run({{"actual_gen_hours", 0.0}}).p.num("op_hours_y1"), 0.0);
  // A year has no negative hours: refused, not read as "not set".
  EXPECT_THROW(run({{"actual_gen_hours", -10.0}}), InvalidInput);
  EXPECT_EQ(run({{"actual_gen_hours", 1600.0}}).p.num("op_hours_y1"), 1600.0);
  // Scenario "保守" has 1470 hours; the fallback stays the default.
  EXPECT_EQ(run({{"actual_gen_hours", 1470.0}}).p.num("op_hours_y1"), 1470.0);
}

TEST(Derive, LandFiguresKeepGivenValuesUnlessTheirDriverIsSet) {
  EXPECT_EQ(run({{"land_comp_annual", 12.5}}).p.num("land_comp_annual"), 12.5);
  // The derived amount replaces the given 12.5 and is not added to it.
  EXPECT_NEAR(run({{"land_comp_annual", 12.5}, {"land_compensation", 10.0}}).p.num("land_comp_annual"),
              8.6289, 1e-9);
  EXPECT_EQ(run({{"land_tax", 3.0}}).p.num("land_tax"), 3.0);
  EXPECT_NEAR(run({{"land_tax", 3.0}, {"land_tax_base", 2.0}, {"land_tax_rate", 0.01}}).p.num("land_tax"),
              1232.7 * 2.0 * 0.01, 1e-9);
}

TEST(Derive, TaxInclusiveTariffsMakeCapexVatACredit) {
  ModelResult r = run({{"tariff_incl_tax", std::int64_t{1}}});
  // The VAT is taken out of a price that includes it, hence the division by 1.12: about 4202.14.
  // It lowers the depreciation base but leaves total_investment unchanged.
  const double vat = 39220.0 * 0.12 / 1.12;
  EXPECT_NEAR(r.p.num("input_vat_capex"), vat, 1e-9);
  EXPECT_NEAR(r.p.num("dep_base"), 43499.20452 - vat, 1e-9);
  EXPECT_NEAR(r.p.num("total_investment"), 43749.20452, 1e-9);
}

TEST(Derive, LoanBaseAndConstructionPeriod) {
  // Mode 1 adds the working capital of 250 to the loan base.
  EXPECT_NEAR(run({{"debt_base_mode", std::int64_t{1}}}).p.num("debt_base_amt"), 43749.20452, 1e-9);
  EXPECT_NEAR(run({{"construct_period", std::int64_t{2}}}).p.num("idc"), 2 * 1040.24452, 1e-9);
}

TEST(Derive, NoStorageDurationNoReplacements) {
  ModelResult r = run({{"storage_duration", 0.0}});
  EXPECT_EQ(r.p.num("storage_hours"), 0.0);
  EXPECT_EQ(r.p.num("stor_replace_count"), 0.0);
  EXPECT_EQ(r.p.num("stor_initial_inv"), 0.0);
  EXPECT_EQ(r.p.num("stor_replace_pv"), 0.0);
  // With no replacements to discount, the storage investment is just the initial one.
  EXPECT_EQ(r.p.num("storage_invest"), r.p.num("storage_initial_invest"));
}

TEST(Derive, FullLeverage) {
  ModelResult r = run({{"debt_ratio", 1.0}});
  // With no equity the debt-to-equity ratio has no finite value, so beta stays at the unlevered
  // 0.55. At the default ratio it is 0.55 * (1 + 0.9 * 0.7 / 0.3) = 1.705.
  EXPECT_EQ(r.p.num("beta_l"), 0.55);
  // Only the after-tax cost of debt remains, with no equity term.
  EXPECT_NEAR(r.p.num("discount_rate"), 0.09949 * 0.9, 1e-12);
  EXPECT_EQ(r.scalar("beta_l"), 0.55);
}

}  // namespace
}  // namespace tarvo::engine::test
