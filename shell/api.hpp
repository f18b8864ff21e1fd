// The page-facing API object. Every call takes a JSON object of named arguments
// and returns a reply map; `call` is the one door every host uses.
#pragma once

#include <nlohmann/json.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::shell {

using Json = nlohmann::ordered_json;
class WindowHost;
struct DisplayCurrency;

// A call that ended without a reply map (a failure the call does not answer with a
// reply of its own). Hosts report it to the page as a failed call with what() as
// the error text.
struct CallFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The result and the parameters of the last successful compute, kept for export.
struct LastRun {
  engine::ModelResult result;
  engine::ParamSet params;  // decoded form values completed by the market inputs
};

// One run of the model on form values, decoded and completed by the market inputs
// as the compute call does it: what a compute reply is built from.
struct FormRun {
  Json raw;                            // the form values decoded (an unlisted display currency as CNY)
  engine::ParamSet params;             // decoded form values completed by the market inputs
  engine::ModelResult result;
  std::shared_ptr<const Json> market;  // the market data the run was injected from
  double seconds = 0.0;                // decoding and running, wall clock
};

// A run, or the failure reply compute gives for the same form values.
struct RunOutcome {
  std::shared_ptr<const FormRun> run;  // null when refused
  Json failure;                        // {"ok": false, "error": …} when refused, else null
};

// Exchange-rate cache: the three fields always travel together.
struct FxCache {
  std::shared_ptr<const Json> table;  // currency code -> units per USD; null before the first lookup
  double ts = 0.0;                    // epoch seconds of the last successful live fetch
  std::string src;                    // "live", "fallback" or "" before the first lookup
};

class Api {
 public:
  Api();
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Dispatches one page call. Returns the reply map (NaN/inf already turned into
  // null). Throws CallFailed when the call ends without a reply, and
  // std::invalid_argument for an unknown call name.
  Json call(std::string_view name, const Json& args);
  // The same call's reply as the one line of JSON a host sends (invalid UTF-8
  // replaced): the bytes of serialising `call`'s reply. The schema reply is kept as
  // that text until the market data or the build stamp changes.
  std::string call_text(std::string_view name, const Json& args);

  // The compute call in its two halves, for hosts that run many projects (batch runs,
  // the Python module) from several threads at once: `run` decodes the form values and
  // runs the model without keeping the run as `last`; `compute_reply` builds the reply
  // the page would get for it (NaN and infinities as null).
  RunOutcome run(Json raw);
  Json compute_reply(const FormRun& run);

  // Names of every page call, in the order of the call table.
  static const std::vector<std::string>& call_names();

  // The window host, set by the desktop program right after the window exists;
  // null for tarvo-cli and in self-check mode.
  void set_window(WindowHost* host);
  // What `quit` does in a host without a window (tarvo-cli serve and session): end the
  // host's loop `delay` from now, the time its reply needs to reach the page, so that
  // the host returns normally. Without a window or this, `quit` only replies.
  using EndLoop = std::function<void(std::chrono::milliseconds delay)>;
  void set_end_loop(EndLoop end);

  // The export call without the save dialog: writes the kept result to `path`
  // (".xlsx" appended when missing). `args` as for `export`. Used by tarvo-cli.
  Json export_to_path(const std::string& path, const Json& args);

  // ---- files through a browser, for hosts without native dialogs ----
  // What the page receives as a download: the bytes and the name it proposes.
  struct Download {
    std::string bytes;
    std::string file_name;
  };
  // The export call answered as the workbook's bytes: written into a private
  // temporary folder that is gone again when this returns. `args` as for `export`.
  // The reply is the export's failure reply, or {ok, name, lang} with `out` filled.
  Json export_download(const Json& args, Download& out);
  // The project file of `args.values` (the file Save As writes), named after
  // `args.name` (the page's proposal) with the project extension.
  Json project_download(const Json& args, Download& out);
  // A project file the user uploaded, read with the same checks as `open_file`;
  // the reply is open_file's without a path, since the file has none here.
  Json open_upload(std::string_view bytes, std::string_view file_name);

  // ---- state, read whole (each field is replaced, never changed in place) ----
  std::shared_ptr<const LastRun> last() const;
  std::optional<std::string> current_path() const;
  FxCache fx_cache() const;

 private:
  struct State;  // defined in api_internal.hpp

  // ---- internal operations, shared by the calls and the self-check (through ApiAccess) ----
  // The held MarketData, loaded from the snapshot or the embedded tables on first need.
  std::shared_ptr<const Json> live();
  // Writes the market inputs into `params` and runs the engine on them.
  engine::ModelResult compute_with_live(engine::ParamSet& params);
  // Exchange-rate table (code -> units per USD), cached for 1800 s.
  std::shared_ptr<const Json> fx_table(bool force);
  // The currency a reply (or a workbook) of a run is in: its `display_ccy` at its
  // `fx_rate` or the table's rate, or CNY with a note when no rate is known; amounts
  // in its `amount_scale` (shell/units.hpp).
  DisplayCurrency display_currency(const engine::ParamSet& params);

  // `call`, with the pass that turns NaN and infinities into null left to the caller.
  Json reply(std::string_view name, const Json& args, bool null_pass);

  std::unique_ptr<State> state_;

  friend struct ApiAccess;  // the call implementations in api_*.cpp
};

}  // namespace tarvo::shell
