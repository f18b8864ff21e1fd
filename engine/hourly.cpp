// The hourly side of a run (see hourly.hpp).
#include "engine/hourly.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/units.hpp"

namespace tarvo::engine {

namespace {

// encode_series writes this tag and decode_any tests for it; a text without it goes to the CSV
// reader.
constexpr std::string_view SERIES_HEAD = "#hourly";
constexpr int DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A missing key, a value that is not text and an empty text all come back as null, so callers have
// one case for an absent series.
const std::string* text_of(const ParamSet& p, std::string_view key) {
  const Value* v = p.find(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s && !s->empty() ? s : nullptr;
}

// A number that may be absent or empty (then `dflt`); a text is refused by ParamSet::num.
double optional_num(const ParamSet& p, std::string_view key, double dflt) {
  const Value* v = p.find(key);
  if (v == nullptr) return dflt;
  if (const std::string* s = std::get_if<std::string>(v); s && s->empty()) return dflt;
  return p.num(key);
}

// Null when the parameter is absent. The text is looked up again on each call, which stays cheap
// because decode_series keeps the parsed series.
std::shared_ptr<const HourlySeries> series_of(const ParamSet& p, HourlyKind kind) {
  const std::string* s = text_of(p, kind_key(kind));
  return s ? decode_series(*s, kind) : nullptr;
}

// The encoded form: the years on the first line, then the values.
HourlySeries decode_any(std::string_view text, HourlyKind kind) {
  if (text.substr(0, SERIES_HEAD.size()) != SERIES_HEAD) return read_hourly_csv(text, kind);
  const std::size_t nl = text.find('\n');
  // Without a newline the whole remainder is the head and the body stays empty.
  std::string_view head = text.substr(SERIES_HEAD.size(), nl == std::string_view::npos ? std::string_view::npos
                                                                                       : nl - SERIES_HEAD.size());
  std::string_view body = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  // Takes one number off the front of the view it is given, so the loops below advance through
  // head and body. Only spaces and newlines are skipped; anything else that is not a number
  // throws.
  auto read = [kind](std::string_view& s, double& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{}) throw HourlyRefused("逐时序列「" + std::string(kind_key(kind)) + "」的编码已损坏", kind, 0, 0);
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
  };
  double v = 0;
  // A year length that is not finite or reaches 1e9 becomes -1, because casting a double outside
  // the int range is undefined behaviour.
  std::vector<int> years;
  while (read(head, v)) years.push_back(std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : -1);
  std::vector<double> values;
  values.reserve(body.size() / 4);
  while (read(body, v)) values.push_back(v);
  return hourly_from_years(std::move(values), std::move(years), kind);
}

struct DecodedEntry {
  HourlyKind kind;
  std::string text;
  std::shared_ptr<const HourlySeries> series;
};

// What decides a run's dispatch, for the per-thread memo of runs.
struct RunKey {
  // Series are compared by address, the rest by value. Whatever fill or the dispatcher comes to
  // depend on must join this key, or the memo returns years computed from other inputs. A NaN
  // never equals itself, so such a run is simply computed again.
  const HourlySeries *profile, *prices, *tod;
  double kw_dc, gross;
  double power, energy, rte, cycles, limit;
  bool grid_charge;
  std::vector<HourlyYearArgs> years;
  bool operator==(const RunKey&) const = default;
};

struct RunEntry {
  RunKey key;
  // Holds the series the key points at, so that no other series can take their address.
  std::shared_ptr<const HourlySeries> held[3];
  std::vector<HourlyYear> years;
};

}  // namespace

// Takes whole days off month by month. Hour 1416 is day 59: in an 8760-hour year January and
// February use up all 59 and the answer is 2 (March); in an 8784-hour year February has 29 days
// and the answer is 1.
int month_of(std::size_t h, std::size_t hours) {
  int day = static_cast<int>(h / HOURS_PER_DAY);
  for (int m = 0; m < 12; ++m) {
    const int len = DAYS_IN_MONTH[m] + (m == 1 && hours == static_cast<std::size_t>(HOURS_PER_LEAP_YEAR) ? 1 : 0);
    if (day < len) return m;
    day -= len;
  }
  // Hours past the end of the year count as December, so the result is always a valid month index.
  return 11;
}

std::string encode_series(const HourlySeries& s) {
  std::string out(SERIES_HEAD);
  for (int y : s.year_hours) out += " " + std::to_string(y);
  out.reserve(out.size() + s.values.size() * 8);
  char buf[32];
  for (double v : s.values) {
    // Without a precision to_chars writes the shortest text that reads back to the same double,
    // which fits easily in 32 characters.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out += '\n';
    out.append(buf, end);
  }
  return out;
}

std::shared_ptr<const HourlySeries> decode_series(std::string_view text, HourlyKind kind) {
  // A run reads at most three series, a loop the same ones again; a 30-year profile
  // is some 4 MB with its text, and every thread of a batch keeps its own.
  constexpr std::size_t KEPT = 3;
  thread_local std::vector<DecodedEntry> kept;
  for (const DecodedEntry& e : kept)
    if (e.kind == kind && e.text == text) return e.series;
  // Decoding comes before the cache is touched, so a text that throws leaves it unchanged.
  auto series = std::make_shared<const HourlySeries>(decode_any(text, kind));
  // The oldest insertion goes first; a hit does not renew an entry. Holders of the dropped series
  // keep it alive through their shared_ptr.
  if (kept.size() >= KEPT) kept.erase(kept.begin());
  kept.push_back({kind, std::string(text), series});
  return series;
}

bool has_profile(const ParamSet& p) { return text_of(p, "profile") != nullptr; }

void check_hourly(const ParamSet& p) {
  // Decodes every series just for its errors, so a malformed text is refused here rather than in
  // the middle of a run.
  for (HourlyKind kind : {HourlyKind::profile, HourlyKind::prices, HourlyKind::tod}) (void)series_of(p, kind);
  // The years' energy is the profile's shape scaled to the plant's hours: a first year
  // without output has no shape to scale.
  if (const auto profile = series_of(p, HourlyKind::profile); profile && !(profile->year_sum(0) > 0))
    throw InvalidInput("「逐时发电曲线」第一年的发电量为 0：无法按曲线分配年发电量", "profile");
  if (text_of(p, "prices") && text_of(p, "tod"))
    throw InvalidInput("「逐时电价」与「分时电价系数」只能给出其一：有逐时电价时不再按分时系数调整电价", "tod");
  const double rte = optional_num(p, "storage_rte", DEFAULT_STORAGE_RTE);
  // The range checks here are written as negations so that NaN, which fails every comparison, is
  // refused as well.
  if (!(rte > 0 && rte <= 1)) throw InvalidInput("「储能往返效率」应大于 0% 且不超过 100%", "storage_rte");
  const double cycles = optional_num(p, "storage_max_cycles", DEFAULT_STORAGE_MAX_CYCLES);
  if (!(cycles > 0 && cycles <= HOURS_PER_DAY))
    throw InvalidInput("「储能每日最大循环次数」应大于 0 且不超过 24", "storage_max_cycles");
  const double limit = optional_num(p, "grid_limit_mw", 0.0);
  if (!(limit >= 0 && std::isfinite(limit))) throw InvalidInput("「并网容量上限」应为不小于 0 的 MW 数", "grid_limit_mw");
  const double grid = optional_num(p, "storage_grid_charge", 0.0);
  if (grid != 0 && grid != 1) throw InvalidInput("「储能可从电网充电」应为是或否", "storage_grid_charge");
}

HourlyPlant::HourlyPlant(const ParamSet& p, double gross)
    : profile_(series_of(p, HourlyKind::profile)),
      prices_(series_of(p, HourlyKind::prices)),
      tod_(series_of(p, HourlyKind::tod)),
      gross_(gross) {
  // Callers must test has_profile first; reaching this is a programming error, not bad user input.
  if (!profile_) throw std::logic_error("HourlyPlant of a run without a profile");
  const double kw_ac = p.num("cap_ac_mw") * KW_PER_MW;
  kw_dc_ = p.num("cap_dc_mw") * KW_PER_MW;
  first_year_hours_ = profile_->year_sum(0);
  // Storage is sized from AC capacity: 100 MW with a ratio of 0.2 and a duration of 2 gives 20,000
  // kW and 40,000 kWh.
  store_.power_kw = kw_ac * p.num("storage_ratio");
  store_.energy_kwh = store_.power_kw * p.num("storage_duration");
  store_.rte = optional_num(p, "storage_rte", DEFAULT_STORAGE_RTE);
  store_.max_cycles = optional_num(p, "storage_max_cycles", DEFAULT_STORAGE_MAX_CYCLES);
  store_.grid_charge = optional_num(p, "storage_grid_charge", 0.0) == 1;
  // NaN marks an absent limit, because 0 is a valid one and must not fall back to the AC capacity.
  const double limit_mw = optional_num(p, "grid_limit_mw", NAN);
  store_.grid_limit_kw = std::isnan(limit_mw) ? kw_ac : limit_mw * KW_PER_MW;
}

void HourlyPlant::fill(DispatchSchedule& s, std::vector<double>& multiplier, int k, double planned_hours,
                       double loss_factor, double plant_price, double storage_price) const {
  // Operating years past the end of the profile start it again: with 3 profile years, year 4 uses
  // the first.
  const int yi = (k - 1) % profile_->years();
  const std::span<const double> shape = profile_->year(yi);
  const std::size_t hours = shape.size();
  // Every year is divided by the first year's sum, not its own, so good and poor years keep their
  // difference. With 1000 kW, factor 0.98, 1500 planned hours and a first-year sum of 1000 the
  // scale is 1470; a year summing to 900 then yields 1,323,000 kWh against 1,470,000.
  const double scale = first_year_hours_ > 0 ? kw_dc_ * loss_factor * planned_hours / first_year_hours_ : 0.0;
  s.generation.resize(hours);
  s.price.resize(hours);
  // The buffers are reused from year to year, so both optional vectors must be emptied here. An
  // empty multiplier means hourly prices were used; an empty discharge_price means the store has
  // no separate price.
  s.discharge_price.clear();
  multiplier.clear();
  for (std::size_t h = 0; h < hours; ++h) s.generation[h] = shape[h] * scale;
  // Hourly prices replace both the plant's and the store's price. A series shorter than the year
  // starts again: with 8760 prices, the last day of a leap year takes the first day's.
  if (prices_) {
    const std::size_t n = prices_->values.size();
    for (std::size_t h = 0; h < hours; ++h) s.price[h] = prices_->values[h % n] / gross_;
    return;
  }
  multiplier.assign(hours, 1.0);
  // The table holds 24 values for each month in turn, so 17:00 in March reads index 2 × 24 + 17 =
  // 65.
  if (tod_)
    for (std::size_t h = 0; h < hours; ++h)
      multiplier[h] = tod_->values[static_cast<std::size_t>(month_of(h, hours) * HOURS_PER_DAY) + h % HOURS_PER_DAY];
  for (std::size_t h = 0; h < hours; ++h) s.price[h] = plant_price * multiplier[h];
  if (storage_price != plant_price) {
    s.discharge_price.resize(hours);
    for (std::size_t h = 0; h < hours; ++h) s.discharge_price[h] = storage_price * multiplier[h];
  }
}

DispatchSchedule HourlyPlant::schedule(std::span<const HourlyYearArgs> args) const {
  DispatchSchedule in, out;
  std::vector<double> multiplier;
  // One dispatcher serves all the years because each starts from where the last ended; the earlier
  // years must run even though only the last schedule is returned.
  YearDispatcher dispatcher(store_);
  for (std::size_t j = 0; j < args.size(); ++j) {
    const HourlyYearArgs& a = args[j];
    fill(in, multiplier, static_cast<int>(j) + 1, a.planned_hours, a.loss_factor, a.plant_price, a.storage_price);
    dispatcher.dispatch(in.generation, in.price, out, in.discharge_price);
  }
  return out;
}

std::vector<HourlyYear> HourlyPlant::years(std::span<const HourlyYearArgs> args) const {
  const RunKey key{profile_.get(), prices_.get(), tod_.get(), kw_dc_, gross_, store_.power_kw, store_.energy_kwh,
                   store_.rte, store_.max_cycles, store_.grid_limit_kw, store_.grid_charge,
                   std::vector<HourlyYearArgs>(args.begin(), args.end())};
  // The rounds that settle a loan run the same years again; a sweep or a risk run moves
  // them. An entry holds its series alive, so only a few are kept.
  constexpr std::size_t KEPT = 4;
  // Being per thread, the memo needs no lock. The result is returned by copy, so a caller may
  // change it freely.
  thread_local std::vector<RunEntry> memo;
  for (const RunEntry& e : memo)
    if (e.key == key) return e.years;

  // Kept between calls only to save allocations; fill resets its part of them for each year.
  thread_local DispatchSchedule in, out;
  thread_local std::vector<double> multiplier;
  YearDispatcher dispatcher(store_);
  std::vector<HourlyYear> years;
  years.reserve(args.size());
  for (std::size_t j = 0; j < args.size(); ++j) {
    const int k = static_cast<int>(j) + 1;
    const HourlyYearArgs& a = args[j];
    fill(in, multiplier, k, a.planned_hours, a.loss_factor, a.plant_price, a.storage_price);
    dispatcher.dispatch(in.generation, in.price, out, in.discharge_price);
    const DispatchTotals& t = out.totals;
    HourlyYear y;
    y.generation = t.generation;
    y.exported = t.exported;
    y.curtailed = t.curtailed;
    y.charge = t.charge;
    y.grid_charge = t.grid_charge;
    y.discharge = t.discharge;
    y.stored = t.stored;
    y.storage_revenue = t.storage_revenue;
    y.cycles = t.cycles;
    const int yi = (k - 1) % profile_->years();
    y.year_ratio = yi == 0 ? 1.0 : profile_->year_sum(yi) / first_year_hours_;
    // fill sets every multiplier to 1 when there is no time-of-day series, so the weights can keep
    // their default of 1 and the loop is skipped.
    if (!multiplier.empty() && tod_) {
      double w = 0, w_all = 0, all = 0;
      for (std::size_t h = 0; h < out.exported.size(); ++h) {
        const double net = out.exported[h] + out.discharge[h] - out.grid_charge[h];
        w += multiplier[h] * out.exported[h];
        w_all += multiplier[h] * net;
        all += net;
      }
      // An export of 60 kWh at 1.2 and 40 kWh at 0.5 weighs (72 + 20) / 100 = 0.92. Without any
      // export there is nothing to weigh and the tariff stays as it is.
      y.tariff_weight = t.exported > 0 ? w / t.exported : 1.0;
      // Grid charging counts against delivery, so the net total can be zero or negative; the
      // weight is then 1 rather than a meaningless quotient.
      y.tariff_weight_all = all > 0 ? w_all / all : 1.0;
    }
    years.push_back(y);
  }
  if (memo.size() >= KEPT) memo.erase(memo.begin());
  memo.push_back({key, {profile_, prices_, tod_}, years});
  return years;
}

}  // namespace tarvo::engine

namespace tarvo::engine {

std::optional<double> profile_iav(const ParamSet& p) {
  const auto profile = series_of(p, HourlyKind::profile);
  if (!profile || profile->years() < MIN_MEASURED_YEARS) return std::nullopt;
  const int n = profile->years();
  std::vector<double> sums(static_cast<std::size_t>(n));
  for (int y = 0; y < n; ++y) sums[static_cast<std::size_t>(y)] = profile->year_sum(y);
  double mean = 0;
  for (double s : sums) mean += s;
  mean /= n;
  // Guards the division by the mean below, and refuses a NaN mean too.
  if (!(mean > 0)) return std::nullopt;
  double ss = 0;
  for (double s : sums) ss += (s - mean) * (s - mean);
  // Dividing by n - 1 is sound because the check above leaves at least MIN_MEASURED_YEARS sums.
  return std::sqrt(ss / (n - 1)) / mean;
}

DispatchSchedule year_schedule(const ModelResult& r, int k) {
  if (!has_profile(r.p)) throw InvalidInput("没有「逐时发电曲线」：逐时调度需要逐时发电曲线", "profile");
  if (k < 1 || k > r.a)
    throw InvalidInput("「year」应为 1 至 " + std::to_string(r.a) + " 的运营年份：" + std::to_string(k), "year");
  // The years before it too, in their order: each year's dispatch starts from the last.
  const HourlyPlant plant(r.p, r.scalar("tax_gross"));
  std::vector<HourlyYearArgs> args;
  for (int j = 1; j <= k; ++j) {
    // Year 1 sits at index r.t, hence the - 1. The check on k above keeps j within the operating
    // years.
    const int i = r.t + j - 1;
    args.push_back({r.array("e_planned")[i], 1 - r.p.num("line_loss"), r.array("p_guar")[i], r.array("p_store")[i]});
  }
  return plant.schedule(args);
}

}  // namespace tarvo::engine
