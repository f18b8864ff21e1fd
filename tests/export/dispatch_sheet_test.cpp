// A project with an hourly profile: the Revenue sheet's dispatch lines and the Dispatch
// sheet of typical days, written in every language mode and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "engine/engine.hpp"
#include "engine/hourly.hpp"
#include "export/dispatch_sheet.hpp"
#include "export/export.hpp"
#include "export/languages.hpp"
#include "export/text.hpp"
#include "export/xlsx_reader.hpp"
#include "schema/params.hpp"
#include "schema/tables.hpp"
#include "scratch_books.hpp"

namespace fs = std::filesystem;
using namespace tarvo;
using namespace tarvo::xlsx;

namespace {

struct ProfileRun {
  engine::ParamSet params;
  engine::ModelResult m;
};

engine::ParamSet form_params() {
  std::vector<std::pair<std::string, std::string>> form;
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (const auto* v = engine::DEFAULTS.find(f.key)) form.emplace_back(f.key, schema::display_value(f.key, *v));
  return schema::coerce_params(form);
}

// The default plant with a solar year whose summer is longer than its winter, and prices
// with an evening peak that pays the store to shift the noon output.
const ProfileRun& profile_run() {
  static const ProfileRun run = [] {
    ProfileRun r;
    r.params = form_params();
    std::vector<double> shape, price;
    for (int day = 0; day < 365; ++day) {
      const double season = 0.7 + 0.3 * std::cos(2 * M_PI * (day - 172) / 365.0);
      for (int h = 0; h < 24; ++h) {
        shape.push_back(h >= 6 && h < 18 ? 0.9 * season * std::sin(M_PI * (h - 6 + 0.5) / 12) : 0.0);
        price.push_back(0.25 + (h >= 18 && h <= 21 ? 0.6 : 0.0) + 0.01 * (day % 5));
      }
    }
    const auto profile = engine::hourly_from_values(shape, engine::HourlyKind::profile);
    r.params.set("profile", engine::encode_series(profile));
    r.params.set("prices", engine::encode_series(engine::hourly_from_values(price, engine::HourlyKind::prices)));
    r.params.set("actual_gen_hours", profile.year_sum(0));
    r.m = engine::compute(r.params);
    return r;
  }();
  return run;
}

const tarvo::test::ScratchBooks kBooks("tarvo_dispatch_books");
const fs::path& out_dir() { return kBooks.dir(); }

struct Mode {
  std::string name;
  LangMode mode;
  std::vector<std::string> langs;
  bool no_chinese;  // no Chinese character may show
  std::string month_head, revenue_head;  // the Dispatch sheet's first head, the Revenue sheet's first dispatch line
};
const std::vector<Mode> kModes = {
    {"bi", LangMode::bi, {}, false, "月份\nMonth", "调度上网电量(万kWh)\nDispatched Grid Energy (10k kWh)"},
    {"en", LangMode::en, {}, true, "Month", "Dispatched Grid Energy (10k kWh)"},
    {"zh-CN", LangMode::zh_cn, {}, false, "月份", "调度上网电量(万kWh)"},
    {"zh-TW", LangMode::zh_tw, {}, false, "月份", "調度上網電量(萬kWh)"},
    {"pair", LangMode::pair, {"ru", "en"}, true, "Месяц\nMonth",
     "Отпуск в сеть по графику (10 тыс. kWh)\nDispatched Grid Energy (10k kWh)"},
    {"mono", LangMode::mono, {"vi"}, true, "Tháng", "Sản lượng lên lưới theo điều độ (10 nghìn kWh)"},
};

ReadBook write_and_read(const Mode& mode, const std::vector<std::string>& tables = {}, const ProfileRun& run = profile_run()) {
  const fs::path path = out_dir() / (mode.name + std::to_string(tables.size()) + ".xlsx");
  export_workbook(path, run.m, run.params, nullptr, mode.mode, tables, mode.langs, TARVO_SOURCE_DIR);
  return read_workbook(path);
}

const schema::TableDef& revenue_table() {
  for (const auto& t : schema::TABLE_DEFS)
    if (t.name == "销售收入") return t;
  throw std::logic_error("no revenue table");
}

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

TEST(DispatchSheet, RevenueLinesAndTypicalDaysInEveryMode) {
  const ProfileRun& run = profile_run();
  const engine::DispatchSchedule year = engine::year_schedule(run.m, 1);
  ASSERT_GT(year.totals.discharge, 0.0);
  const int own = static_cast<int>(revenue_table().cols.size());
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ReadBook b = write_and_read(mode);
    const std::vector<std::string> names = b.sheet_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Dispatch");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Revenue"), 1);

    // The profile and the prices stand in the Parameters sheet by their count of values.
    const ReadSheet* params = b.sheet("Parameters");
    ASSERT_NE(params, nullptr);
    int counts = 0;
    for (const auto& [rc, cell] : params->cells)
      if (params->number(rc.first, rc.second) == 8760.0) ++counts;
    EXPECT_EQ(counts, 2);

    // The three energy lines follow the table's own columns, year by year from the run.
    const ReadSheet* rev = b.sheet("Revenue");
    ASSERT_NE(rev, nullptr);
    ASSERT_EQ(rev->max_col, own + 3);
    const char* sources[] = {"e_exported", "e_curtailed", "e_stored"};
    for (int j = 0; j < 3; ++j) {
      EXPECT_FALSE(rev->text(1, own + 1 + j).empty());
      if (j == 0) EXPECT_EQ(rev->text(1, own + 1), mode.revenue_head);
      for (int i = 0; i < run.m.n; ++i) {
        const auto v = rev->number(i + 2, own + 1 + j);
        ASSERT_TRUE(v.has_value()) << sources[j] << " row " << i + 2;
        EXPECT_NEAR(*v, run.m.array(sources[j])[static_cast<std::size_t>(i)], 0.006) << sources[j];
      }
    }
    const int op1 = run.m.t;  // the first operating year's row index
    EXPECT_GT(*rev->number(op1 + 2, own + 1), 0.0);
    EXPECT_GT(*rev->number(op1 + 2, own + 3), 0.0);

    // 12 months × 24 hours under a head row; each month's hours times its days give back
    // the year's energy, and an hour's average is the mean over that month's days.
    const ReadSheet* d = b.sheet("Dispatch");
    ASSERT_NE(d, nullptr);
    int head = 0;
    for (int r = 1; r <= d->max_row && head == 0; ++r)
      if (d->text(r, 1) == mode.month_head) head = r;
    ASSERT_GT(head, 0);
    EXPECT_EQ(d->max_row, head + 12 * 24);
    EXPECT_EQ(d->max_col, 8);
    double exported = 0, discharged = 0, generated = 0;
    for (int m = 0; m < 12; ++m)
      for (int h = 0; h < 24; ++h) {
        const int r = head + 1 + m * 24 + h;
        ASSERT_EQ(d->number(r, 1), m + 1.0);
        ASSERT_EQ(d->number(r, 2), h + 0.0);
        generated += *d->number(r, 3) * kDaysInMonth[m];
        exported += *d->number(r, 4) * kDaysInMonth[m];
        discharged += *d->number(r, 6) * kDaysInMonth[m];
      }
    EXPECT_NEAR(generated, year.totals.generation / 1000, 0.001 * 365 * 24);
    EXPECT_NEAR(exported, year.totals.exported / 1000, 0.001 * 365 * 24);
    EXPECT_NEAR(discharged, year.totals.discharge / 1000, 0.001 * 365 * 24);
    // July at 19:00: the mean of the 31 July evenings, discharging into the peak.
    double july_19 = 0, july_19_price = 0;
    const int july = 181;  // days before 1 July
    for (int day = july; day < july + 31; ++day) {
      july_19 += year.discharge[static_cast<std::size_t>(day * 24 + 19)] / 1000 / 31;
      july_19_price += year.price[static_cast<std::size_t>(day * 24 + 19)] / 31;
    }
    EXPECT_GT(july_19, 0.0);
    EXPECT_NEAR(*d->number(head + 1 + 6 * 24 + 19, 6), july_19, 0.0006);
    EXPECT_NEAR(*d->number(head + 1 + 6 * 24 + 19, 8), july_19_price, 0.00006);

    if (mode.no_chinese) {
      for (const ReadSheet* sh : {d, rev})
        for (const auto& [rc, cell] : sh->cells)
          EXPECT_FALSE(text::has_han(sh->text(rc.first, rc.second)))
              << sh->name << " " << cell_ref(rc.first, rc.second) << ": " << sh->text(rc.first, rc.second);
    }
  }
}

// The Dispatch sheet goes with the Revenue sheet; without a profile neither changes.
TEST(DispatchSheet, OnlyWithAProfileAndTheRevenueSheet) {
  const Mode& bi = kModes.front();
  EXPECT_EQ(write_and_read(bi, {"损益表"}).sheet_names(), std::vector<std::string>{"Income Statement"});
  EXPECT_EQ(write_and_read(bi, {"销售收入"}).sheet_names(), (std::vector<std::string>{"Revenue", "Dispatch"}));
  ProfileRun plain;
  plain.params = form_params();
  plain.m = engine::compute(plain.params);
  const ReadBook b = write_and_read({"plain", LangMode::bi, {}, false, "", ""}, {"销售收入"}, plain);
  EXPECT_EQ(b.sheet_names(), std::vector<std::string>{"Revenue"});
  EXPECT_EQ(b.sheet("Revenue")->max_col, static_cast<int>(revenue_table().cols.size()));
}
