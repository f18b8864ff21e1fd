// Hours, energy, prices, revenue and the revenue taxes.
#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Runs the model on default inputs or a few overrides and checks yearly arrays and scalars against
// hand-worked figures. Operating years are addressed through op(r, k), with k = 1 the first one,
// while index 0 is a construction year with no output. The figures follow one path: yearly hours
// are split into buckets, hours become energy, energy times price becomes revenue, and the levy
// and taxes are taken from revenue. By default 1542 h less 210 h of storage leaves 1332 h, which
// at 12.5 gives 16650; storage adds 2100, and 18750 × 0.4015 = 7528.125.
TEST(Revenue, DefaultFirstYears) {
  ModelResult r = run();
  EXPECT_EQ(r.scalar("stor_eq_hours"), 210.0);
  EXPECT_EQ(at(r, "hours", 0), 0.0);
  EXPECT_NEAR(at(r, "hours", op(r, 1)), 1542.0, 1e-9);
  EXPECT_NEAR(at(r, "h_guar", op(r, 1)), 1332.0, 1e-9);
  // Degradation takes 1% off in year 2 and then 0.4 points of the first-year figure a year: 1332 ×
  // 0.99, 1332 × 0.986, down to 1332 × 0.898 in year 25.
  EXPECT_NEAR(at(r, "h_guar", op(r, 2)), 1318.68, 1e-9);
  EXPECT_NEAR(at(r, "h_guar", op(r, 3)), 1313.352, 1e-9);
  EXPECT_NEAR(at(r, "h_guar", op(r, 25)), 1196.136, 1e-9);
  // Storage hours do not degrade, so year 25 still has the full 210.
  EXPECT_NEAR(at(r, "h_storage", op(r, 25)), 210.0, 1e-9);
  EXPECT_NEAR(at(r, "gen_guar", op(r, 1)), 16650.0, 1e-9);
  EXPECT_NEAR(at(r, "gen_storage", op(r, 1)), 2100.0, 1e-9);
  EXPECT_NEAR(at(r, "gen", op(r, 1)), 18750.0, 1e-9);
  EXPECT_NEAR(at(r, "revenue", op(r, 1)), 7528.125, 1e-9);
  EXPECT_NEAR(at(r, "local_levy", op(r, 1)), 75.28125, 1e-9);
  EXPECT_NEAR(at(r, "gen_lease", op(r, 1)), 6.0, 1e-12);
  EXPECT_EQ(at(r, "gen_lease", 0), 0.0);
  EXPECT_EQ(r.scalar("tax_gross"), 1.0);
  for (int i = 0; i < r.n; ++i) {
    EXPECT_EQ(at(r, "output_vat", i), 0.0);
    EXPECT_EQ(at(r, "sales_tax", i), 0.0);
    EXPECT_EQ(at(r, "p_guar", i), 0.4015);  // defined in construction years too
    EXPECT_DOUBLE_EQ(at(r, "revenue_incl", i), at(r, "revenue", i));
  }
}

TEST(Revenue, StorageMergedIntoThePlant) {
  ModelResult r = run({{"storage_rev_on", std::int64_t{0}}});
  EXPECT_EQ(at(r, "gen_storage", op(r, 1)), 0.0);
  // The 210 storage hours return to the plant and are converted at its 12.5 instead of the store's
  // 10: 1542 × 12.5 = 19275.
  EXPECT_NEAR(at(r, "gen_guar", op(r, 1)), 19275.0, 1e-9);
  EXPECT_NEAR(at(r, "revenue", op(r, 1)), 7738.9125, 1e-9);
}

TEST(Revenue, TaxInclusiveTariffs) {
  ModelResult r = run({{"tariff_incl_tax", std::int64_t{1}}});
  EXPECT_DOUBLE_EQ(r.scalar("tax_gross"), 1.13);
  // The price is stripped of tax by division, 0.4015 / 1.13, or about 0.3553, so revenue is net of
  // tax.
  EXPECT_DOUBLE_EQ(at(r, "p_guar", op(r, 1)), 0.4015 / 1.13);
  EXPECT_DOUBLE_EQ(r.scalar("p_mkt"), 0.4015 / 1.13);
  EXPECT_NEAR(at(r, "revenue", op(r, 1)), 7528.125 / 1.13, 1e-9);
  for (int k = 1; k <= 25; ++k) {
    EXPECT_EQ(at(r, "output_vat", op(r, k)), 0.0);
    // Sales tax is 1% of net revenue and is due even in years whose output VAT is zero.
    EXPECT_DOUBLE_EQ(at(r, "sales_tax", op(r, k)), at(r, "revenue", op(r, k)) * 0.01);
  }
}

TEST(Revenue, TaxHolidayOverridesVatExemptYears) {
  ModelResult r = run({{"tariff_incl_tax", std::int64_t{1}}, {"tax_holiday_mode", std::int64_t{1}}});
  for (int k = 1; k <= 25; ++k) {
    const double full = at(r, "revenue", op(r, k)) * 0.12;
    // Years 1 to 3 pay nothing, 4 to 6 half and later years the full 12%, where the run without
    // the holiday pays no VAT in all 25 years.
    const double expected = k <= 3 ? 0.0 : k <= 6 ? full * 0.5 : full;
    EXPECT_DOUBLE_EQ(at(r, "output_vat", op(r, k)), expected) << k;
  }
}

TEST(Revenue, SubsidyPeriod) {
  ModelResult r = run({{"subsidy_years", std::int64_t{10}}, {"subsidy_price", 0.05}, {"guarantee_discount", 0.1}});
  for (int k = 1; k <= 25; ++k) {
    const int i = op(r, k);
    if (k <= 10) {
      // The discount applies before the subsidy is added: 0.4015 × 0.9 + 0.05 = 0.41135. Both end
      // after year 10.
      EXPECT_DOUBLE_EQ(at(r, "p_guar", i), 0.4015 * 0.9 + 0.05);
      EXPECT_DOUBLE_EQ(at(r, "rev_subsidy", i), at(r, "gen_guar", i) * 0.05);
    } else {
      EXPECT_DOUBLE_EQ(at(r, "p_guar", i), 0.4015);
      EXPECT_EQ(at(r, "rev_subsidy", i), 0.0);
    }
  }
}

TEST(Revenue, StorageHasItsOwnPrice) {
  ModelResult r = run({{"storage_elec_price", 0.3}, {"subsidy_years", std::int64_t{10}}, {"grid_fee", 0.05}});
  // The store's own price holds only through the subsidy years: 630 in year 10, then 843.15 in
  // year 11.
  EXPECT_DOUBLE_EQ(at(r, "rev_storage_gen", op(r, 10)), 2100.0 * 0.3);
  EXPECT_DOUBLE_EQ(at(r, "rev_storage_gen", op(r, 11)), 2100.0 * 0.4015);  // PPA tariff, no fees
  EXPECT_DOUBLE_EQ(at(r, "p_guar", op(r, 11)), 0.4015 - 0.05);
}

TEST(Revenue, OversubscribedHoursLeaveNoPlantHours) {
  // The market takes every hour the plant makes: none is left for storage to sell.
  ModelResult r = run({{"market_trade_hours", 1542.0}, {"market_price", 0.3}});
  for (int k = 1; k <= 25; ++k) {
    EXPECT_EQ(at(r, "h_guar", op(r, k)), 0.0);
    // Market hours are a fixed yearly quantity, so they stay at 1542 while the plant degrades.
    EXPECT_DOUBLE_EQ(at(r, "gen_mkt", op(r, k)), 1542.0 * 12.5);
    EXPECT_EQ(at(r, "gen_storage", op(r, k)), 0.0);
  }
  EXPECT_NEAR(at(r, "revenue", op(r, 1)), 1542.0 * 12.5 * 0.3, 1e-9);
}

TEST(Revenue, BucketsComeOutOfThePhysicalHoursMarketFirst) {
  struct Case {
    double hours, market, excess;
    bool storage_sold;                          // the default 210 storage hours
    double mkt, over, storage, guaranteed;      // first-year hours, before line loss
  };
  // Hours are handed out in order: market, excess, storage, then guaranteed, each capped by what
  // is left. With 1542 h, market 1000 and excess 400 leave 142, so storage gets 142 of its 210 and
  // guaranteed gets none.
  const Case cases[] = {
      {1542, 0, 0, true, 0, 0, 210, 1332},
      {300, 500, 0, true, 300, 0, 0, 0},        // once billed 500 + 210 of a physical 300
      {1542, 1000, 400, true, 1000, 400, 142, 0},
      {1542, 1000, 0, true, 1000, 0, 210, 332},
      {1542, 0, 1600, true, 0, 1542, 0, 0},
      {1542, 1000, 400, false, 1000, 400, 0, 142},
      {1542, 1400, 400, true, 1400, 142, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hours) + " h, market " + std::to_string(c.market) + ", excess " +
                 std::to_string(c.excess) + (c.storage_sold ? ", storage sold" : ", storage kept"));
    const ModelResult r = run({{"actual_gen_hours", c.hours}, {"market_trade_hours", c.market},
                               {"overgen_hours", c.excess}, {"line_loss", 0.1},
                               {"storage_rev_on", std::int64_t{c.storage_sold ? 1 : 0}}});
    const int i = op(r, 1);
    // Line loss applies after the split, so a bucket of 142 h is billed as 127.8.
    EXPECT_NEAR(at(r, "h_mkt", i), c.mkt * 0.9, 1e-9);
    EXPECT_NEAR(at(r, "h_over", i), c.over * 0.9, 1e-9);
    EXPECT_NEAR(at(r, "h_storage", i), c.storage * 0.9, 1e-9);
    EXPECT_NEAR(at(r, "h_guar", i), c.guaranteed * 0.9, 1e-9);
    // This array stays at the physical hours, before line loss.
    EXPECT_NEAR(at(r, "hours", i), c.hours, 1e-9);
    // Later years degrade the plant's share only, so never bill more either.
    for (int k = 1; k <= 25; ++k)
      EXPECT_LE(at(r, "h_plant", op(r, k)) + at(r, "h_storage", op(r, k)), c.hours * 0.9 * (1 + 1e-12)) << k;
  }
}

TEST(Revenue, LineLossAndBucketsLeaseAndLevyAmount) {
  ModelResult r = run({{"line_loss", 0.1},
                       {"overgen_hours", 100.0},
                       {"overgen_price", 0.2},
                       {"storage_lease_price", 50.0},
                       {"local_levy_mode", std::int64_t{1}},
                       {"local_levy_amount", 50.0}});
  const int i = op(r, 1);
  EXPECT_NEAR(at(r, "h_guar", i), (1542.0 - 210 - 100) * 0.9, 1e-9);
  EXPECT_NEAR(at(r, "h_over", i), 90.0, 1e-9);
  EXPECT_NEAR(at(r, "h_storage", i), 189.0, 1e-9);
  // The plant's hours include the excess bucket but not storage: 1108.8 + 90 = 1198.8.
  EXPECT_NEAR(at(r, "h_plant", i), 1232.0 * 0.9 + 90.0, 1e-9);
  EXPECT_NEAR(at(r, "rev_overgen", i), 90.0 * 12.5 * 0.2, 1e-9);
  EXPECT_NEAR(at(r, "rev_storage_lease", i), 6.0 * 50.0, 1e-9);
  EXPECT_NEAR(at(r, "rev_storage", i), at(r, "rev_storage_gen", i) + 300.0, 1e-9);
  EXPECT_EQ(at(r, "local_levy", 0), 0.0);
  // In this mode the levy is a flat 50 per operating year, independent of revenue, and nothing
  // during construction.
  for (int k = 1; k <= 25; ++k) EXPECT_EQ(at(r, "local_levy", op(r, k)), 50.0);
}

}  // namespace
}  // namespace tarvo::engine::test
