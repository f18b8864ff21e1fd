// A language pack as a translator's editor, a broken download or a prank might
// leave it: the i18n call, the unit map and the export's reference decoding read it.
#include <stdexcept>
#include <string>

#include "export/languages.hpp"
#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"
#include "shell/i18n.hpp"
#include "shell/units.hpp"

namespace tarvo::fuzz {

using shell::Json;

void language_pack(std::string_view bytes) {
  isolate_process();
  put_file(sandbox_root() / "res" / "web" / "i18n" / "ru.json", bytes);

  shell::Api api;
  Json reply;
  try {
    reply = api.call("i18n", Json{{"lang", " RU "}});
  } catch (const shell::CallFailed& e) {
    throw std::logic_error(std::string("i18n ended without a reply: ") + e.what());
  }
  (void)cli::one_line(reply);

  const Json pack = shell::i18n_dict("ru");
  if (!pack.is_object()) throw std::logic_error("i18n_dict gave no object");
  static const std::vector<std::string> units = shell::all_units();
  (void)cli::one_line(shell::build_unit_map(units, "ru", "en", "USD", "美元"));
  (void)cli::one_line(shell::build_unit_map(units, "zh", "ru", "EUR", "欧元"));
  for (const auto& [k, v] : pack.items()) {
    if (v.is_string()) (void)xlsx::unesc(v.get_ref<const std::string&>());
  }
}

}  // namespace tarvo::fuzz
