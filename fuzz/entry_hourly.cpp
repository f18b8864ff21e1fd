// An hourly CSV as an analyst's tool (or a damaged file) might give it: read as each
// of the three kinds, directly and through the import_profile call, and the values it
// gives read back as a list under the same rules.
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/profile.hpp"
#include "fuzz/entries.hpp"
#include "shell/api.hpp"

namespace tarvo::fuzz {

namespace {

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::logic_error(what);
}

}  // namespace

void hourly_csv(std::string_view bytes) {
  isolate_process();
  shell::Api api;
  for (engine::HourlyKind kind : {engine::HourlyKind::profile, engine::HourlyKind::prices, engine::HourlyKind::tod}) {
    const std::string key(engine::kind_key(kind));
    bool read = false;
    try {
      const engine::HourlySeries s = engine::read_hourly_csv(bytes, kind);
      read = true;
      std::size_t hours = 0;
      for (int y : s.year_hours) hours += static_cast<std::size_t>(y);
      expect(hours == s.values.size() && s.years() >= 1, "hourly_csv: years that do not add up to the values");
      for (double v : s.values) expect(std::isfinite(v), "hourly_csv: a value that is not finite");
      // A list of what a file gave holds under the list's rules too, save where the
      // file's timestamps alone could place its leap years.
      if (s.years() == 1 || s.values.size() % engine::HOURS_PER_YEAR == 0) (void)engine::hourly_from_values(s.values, kind);
    } catch (const engine::HourlyRefused& e) {
      expect(e.key == key && e.line >= 0, "hourly_csv: a refusal that names no series");
    }
    const shell::Json reply =
        api.call("import_profile", shell::Json{{"text", std::string(bytes)}, {"kind", key}});
    expect(reply.value("ok", false) == read, "hourly_csv: the call and the reader disagree");
  }
}

}  // namespace tarvo::fuzz
