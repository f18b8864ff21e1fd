// Depreciation, operating costs by method and the VAT credit account.
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// The cost items that only the bottom-up build-up (om_cost_mode 0) fills. In flat mode opex is a
// single figure, and the default test expects zero for each name here in every operating year.
const char* const ITEMS[] = {"payroll", "stor_payroll", "maint", "material", "other", "other_fee",
                             "insurance", "land", "property_tax", "storage_opex", "stor_detail",
                             "stor_other", "sea_fee", "decomm"};

TEST(Costs, DefaultFlatOpexAndDepreciation) {
  ModelResult r = run();
  EXPECT_DOUBLE_EQ(r.scalar("dep_rate"), 0.0475);
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    EXPECT_NEAR(at(r, "opex", i), 524.990454, 1e-6);
    for (const char* item : ITEMS) EXPECT_EQ(at(r, item, i), 0.0) << item;
    for (const char* m : {"input_vat_op", "vat_payable", "surtax", "vat_cash_net"}) EXPECT_EQ(at(r, m, i), 0.0);
    // The plant's, then each set of cells' over the years until the next set: 3,000 万元
    // over years 4–8, 9–12, 13–16, 17–20 and 21–25.
    const double cells = k < 4 ? 0.0 : k <= 8 || k >= 21 ? 600.0 : 750.0;
    // A set's 3,000 is spread evenly over the years it serves: 3,000 / 5 = 600 for the first and
    // last sets, 3,000 / 4 = 750 for the three between.
    EXPECT_NEAR(at(r, "repl_dep", i), cells, 1e-9) << k;
    // The plant's share is 43,499.20452 × 0.0475 = 2,066.212215 for 20 years. That writes off 95
    // %, and the 5 % left is the salvage value of 2,174.960226 checked below.
    EXPECT_NEAR(at(r, "dep", i), (k <= 20 ? 2066.212215 : 0.0) + cells, 1e-6) << k;
  }
  EXPECT_EQ(at(r, "opex", 0), 0.0);
  EXPECT_NEAR(at(r, "nbv", 0), 43499.20452, 1e-9);
  EXPECT_NEAR(r.scalar("salvage_value"), 2174.960226, 1e-6);
  EXPECT_EQ(r.scalar("amort_rate"), 0.1);
}

// Hand-worked figures for single items. The six year 1 items add up to the 620.39165452 expected
// of opex, so an item that wrongly turned nonzero would show there.
TEST(Costs, BottomUpItems) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}});
  struct Case {
    const char* member;
    int k;
    double expected;
  };
  // A k of 0 reads project year 0 instead of an operating year. Maint, material and other grow by
  // 0.1 % a year from year 1 on: 115 × 1.001 = 115.115, then 115.230115. Insurance moves in steps
  // instead, to twice its first amount by year 6 and five times by year 21.
  const Case cases[] = {
      {"payroll", 1, 74.976},           {"maint", 1, 115.115},
      {"material", 1, 125.125},         {"other", 1, 106.35625},
      {"insurance", 1, 43.49920452},    {"land", 1, 155.3202},
      {"opex", 1, 620.39165452},        {"maint", 2, 115.230115},
      {"material", 2, 125.250125},      {"other", 2, 106.46260625},
      {"insurance", 6, 2 * 43.49920452}, {"insurance", 21, 5 * 43.49920452},
      {"insurance", 25, 5 * 43.49920452}, {"ins_rate", 0, 0.001},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(at(r, c.member, c.k == 0 ? 0 : op(r, c.k)), c.expected, 1e-9) << c.member << " " << c.k;
}

TEST(Costs, WarrantyRates) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"warranty_years", std::int64_t{2}}});
  EXPECT_NEAR(at(r, "maint", op(r, 1)), 4.0 * 12.5 * 1.001, 1e-9);
  EXPECT_NEAR(at(r, "maint", op(r, 2)), 4.0 * 12.5 * 1.001 * 1.001, 1e-9);
  // The rate changes from 4.0 to 9.2 after the second year, but growth is not restarted: year 3
  // carries the third power, 115 × 1.003003 = 115.345.
  EXPECT_NEAR(at(r, "maint", op(r, 3)), 9.2 * 12.5 * std::pow(1.001, 3), 1e-9);
}

TEST(Costs, OutsourcedFixedFeeScalesWithCapacity) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"om_mode", std::int64_t{2}}, {"om_out_annual", 3.0}});
  // The fixed fee joins the rate before scaling and growth, so it takes both: 5.081 × 12.5 × 1.001
  // = 63.576.
  EXPECT_NEAR(at(r, "maint", op(r, 1)), (2.081 + 3.0) * 12.5 * 1.001, 1e-9);
  EXPECT_NEAR(at(r, "material", op(r, 1)), 0.47 * 12.5 * 1.001, 1e-9);
}

TEST(Costs, RatioOfNetBookValue) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"cost_method", std::int64_t{2}},
                       {"om_self_other_out", 5.0}, {"storage_self_other_out", 5.0}});
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    // The plant's book value: the cells are maintained under the storage rows.
    EXPECT_DOUBLE_EQ(at(r, "maint", i), (at(r, "nbv", i) - at(r, "repl_nbv", i)) * 0.007);
    // Both 5.0 inputs are set so that these zeros prove something: cost_method 2 ignores them,
    // while under cost_method 3 storage_self_other_out does feed stor_other.
    EXPECT_EQ(at(r, "other_fee", i), 0.0);
    EXPECT_EQ(at(r, "stor_other", i), 0.0);
  }
  // Year 1 is exactly 125, without the first 0.1 % step that gives 125.125 in the bottom-up case.
  EXPECT_NEAR(at(r, "material", op(r, 1)), 10.0 * 12.5, 1e-9);  // e(k), not e1(k)
  // Maintenance tied to book value falls as the plant depreciates, where the other method lets it
  // grow.
  EXPECT_LT(at(r, "maint", op(r, 10)), at(r, "maint", op(r, 1)));
}

TEST(Costs, StorageOnly) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"cost_method", std::int64_t{3}},
                       {"storage_opex", 7.0}, {"storage_staff_per_100mwh", 1.0},
                       {"storage_self_mat_out", 1000.0}, {"storage_self_other_out", 2.0},
                       {"decomm_ratio", 0.02}, {"plant_type", std::int64_t{2}}, {"sea_area_fee", 9.0}});
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    double sum = 0;
    for (const char* item : {"stor_payroll", "storage_opex", "stor_detail", "stor_other"}) sum += at(r, item, i);
    // These four items and the ten checked for zero below make up the whole of ITEMS, so nothing
    // else can slip into opex. The decommissioning and sea area inputs are set on purpose: under
    // the default cost_method they would cost something.
    EXPECT_DOUBLE_EQ(at(r, "opex", i), sum);
    for (const char* item : {"payroll", "maint", "material", "other", "other_fee", "insurance", "land",
                             "property_tax", "sea_fee", "decomm"})
      EXPECT_EQ(at(r, item, i), 0.0) << item;
  }
  // The two amounts come to 6 and 3 in year 1, again without a growth step.
  EXPECT_NEAR(at(r, "stor_detail", op(r, 1)), 1000.0 * 60 / 10000, 1e-12);
  EXPECT_NEAR(at(r, "stor_other", op(r, 1)), 2.0 * 0.15 * 100 / 10, 1e-12);
}

TEST(Costs, StorageStaffRoundsUp) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"storage_staff_per_100mwh", 1.0}});
  // Staff are paid as whole persons at 24.992 each. In om_mode 2 the count comes from
  // storage_outsource_per_100mw instead.
  EXPECT_NEAR(at(r, "stor_payroll", op(r, 1)), 24.992, 1e-9);
  ModelResult out = run({{"om_cost_mode", std::int64_t{0}}, {"om_mode", std::int64_t{2}},
                         {"storage_outsource_per_100mw", 10.0}});
  EXPECT_NEAR(at(out, "stor_payroll", op(out, 1)), 2 * 24.992, 1e-9);  // 1.5 persons -> 2
}

TEST(Costs, DecommissioningAndSeaFee) {
  ModelResult r = run({{"om_cost_mode", std::int64_t{0}}, {"decomm_ratio", 0.02},
                       {"plant_type", std::int64_t{2}}, {"sea_area_fee", 30.0}});
  for (int k = 1; k <= 25; ++k) {
    // Decommissioning falls wholly in the last operating year, 0.02 × 42,458.96 = 849.1792, while
    // the sea fee is the same flat amount each year.
    EXPECT_NEAR(at(r, "decomm", op(r, k)), k == 25 ? 0.02 * 42458.96 : 0.0, 1e-9);
    EXPECT_EQ(at(r, "sea_fee", op(r, k)), 30.0);
  }
  // The same fee with the default plant type costs nothing: plant_type 2 is what switches it on.
  ModelResult onshore = run({{"om_cost_mode", std::int64_t{0}}, {"sea_area_fee", 30.0}});
  EXPECT_EQ(at(onshore, "sea_fee", op(onshore, 1)), 0.0);
}

TEST(Costs, VatCreditAccount) {
  // No exemption: the opening credit absorbs the net output VAT until it is used up.
  ModelResult r = run({{"tariff_incl_tax", std::int64_t{1}}, {"vat_exempt_years", std::int64_t{0}},
                       {"city_constr_tax", 0.07}, {"edu_surcharge", 0.03}});
  // The VAT contained in a gross price of 39,220 at 12 %: 39,220 × 0.12 / 1.12 = 4,202.14.
  const double opening = 39220.0 * 0.12 / 1.12;
  EXPECT_NEAR(at(r, "vat_credit_open", 0), opening, 1e-9);
  EXPECT_NEAR(at(r, "vat_credit_close", 0), opening, 1e-9);
  double credit = opening;
  bool paid = false;
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    EXPECT_NEAR(at(r, "input_vat_op", i), at(r, "opex", i) * 0.12 / 1.12, 1e-9);
    const double net = at(r, "output_vat", i) - at(r, "input_vat_op", i);
    // The account is replayed beside the model, year by year and in order, since each year starts
    // from the credit the last one left. With a credit of 100 and a net VAT of 150, 100 is used
    // and 50 is payable. This minimum matches vat_credit_used only while net is not negative; the
    // next test covers that case.
    const double use = std::min(credit, net);
    credit -= use;
    EXPECT_NEAR(at(r, "vat_credit_used", i), use, 1e-9);
    EXPECT_NEAR(at(r, "vat_payable", i), net - use, 1e-9);
    EXPECT_NEAR(at(r, "vat_credit_close", i), credit, 1e-9);
    // The 0.1 is the two surcharges set above, 0.07 + 0.03, charged on the VAT payable and not on
    // the output VAT.
    EXPECT_NEAR(at(r, "surtax", i), at(r, "vat_payable", i) * 0.1, 1e-9);
    // By the lines above this equals the credit used, so the cash gain ends when the credit runs
    // out.
    EXPECT_NEAR(at(r, "vat_cash_net", i), at(r, "output_vat", i) - at(r, "vat_payable", i) - at(r, "input_vat_op", i), 1e-9);
    EXPECT_DOUBLE_EQ(at(r, "opex_ex_vat", i), at(r, "opex", i) - at(r, "input_vat_op", i));
    paid = paid || at(r, "vat_payable", i) > 0;
  }
  // Together with the zero closing credit, this proves the run reached both phases. Had the credit
  // lasted all 25 years, the loop would have passed without testing a payment.
  EXPECT_TRUE(paid);
  EXPECT_EQ(at(r, "vat_credit_close", r.last), 0.0);
}

TEST(Costs, ExcessInputVatGrowsTheCredit) {
  // Outputs VAT-free for 25 years but input VAT is taken only in taxed years; with a
  // 3-year exemption and a tiny tariff the input VAT outweighs the output VAT.
  ModelResult r = run({{"tariff_incl_tax", std::int64_t{1}}, {"vat_exempt_years", std::int64_t{3}},
                       {"benchmark_tariff", 0.001}, {"market_price", 0.001}});
  // Year 4 is the first taxed year after the three exempt ones.
  const int i = op(r, 4);
  const double net = at(r, "output_vat", i) - at(r, "input_vat_op", i);
  // Stops the test if the tariff no longer makes input VAT the larger, as the checks below would
  // then describe the ordinary case.
  ASSERT_LT(net, 0);
  // Subtracting a negative net adds the excess: a net of −5 turns an opening credit of 100 into
  // 105.
  EXPECT_NEAR(at(r, "vat_credit_close", i), at(r, "vat_credit_open", i) - net, 1e-9);
  EXPECT_EQ(at(r, "vat_payable", i), 0.0);
  EXPECT_EQ(at(r, "vat_credit_used", i), 0.0);
  // VAT-free years take no input VAT out of the cost.
  EXPECT_EQ(at(r, "input_vat_op", op(r, 3)), 0.0);
}

}  // namespace
}  // namespace tarvo::engine::test
