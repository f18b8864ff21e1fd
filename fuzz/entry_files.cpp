// A damaged, hostile or foreign file where the program keeps its inputs: a project
// file picked in the open dialog or uploaded through the browser, a profile and the last-session file.
#include <stdexcept>
#include <string>

#include "base/json_guard.hpp"
#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/cli/json_io.hpp"
#include "shell/window_host.hpp"

namespace tarvo::fuzz {

namespace fs = std::filesystem;
using shell::Json;

namespace {

// The open dialog always picks the file under test; the save dialog is never shown.
class PickingHost : public shell::WindowHost {
 public:
  explicit PickingHost(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> save_dialog(const std::string&, const std::string&,
                                         const std::vector<shell::FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<std::string> open_dialog(const std::string&, const std::vector<shell::FileFilter>&) override {
    return path_;
  }
  void close_after(std::chrono::milliseconds) noexcept override {}

 private:
  std::string path_;
};

// A call that must answer with a reply map whatever the file holds.
Json must_answer(shell::Api& api, std::string_view name, const Json& args) {
  try {
    Json reply = api.call(name, args);
    (void)cli::one_line(reply);  // what a host sends to the page
    return reply;
  } catch (const shell::CallFailed& e) {
    throw std::logic_error(std::string(name) + " ended without a reply: " + e.what());
  }
}

// A JSON object the guarded parse reads (a file past its depth, member or value caps
// is as damaged as one that is no JSON).
bool json_object(std::string_view bytes) {
  try {
    return base::parse_json_guarded(bytes).is_object();
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

void project_file(std::string_view bytes) {
  isolate_process();
  const fs::path project = sandbox_root() / "home" / "Desktop" / "fuzz.tarvomodel";
  const fs::path profiles = sandbox_root() / "data" / "Tarvo Financial Model" / "profiles";
  put_file(project, bytes);
  put_file(profiles / "fuzz.json", bytes);
  put_file(profiles / "_last_session.json", bytes);

  shell::Api api;
  PickingHost host(project.string());
  api.set_window(&host);

  Json opened = must_answer(api, "open_file", Json::object());
  if (opened.value("ok", false)) {
    // A file that opened is rewritten in the project form and opens again.
    Json saved = must_answer(api, "save_current", Json{{"values", opened["values"]}});
    if (!saved.value("ok", false)) throw std::logic_error("save_current failed after open_file");
    Json again = must_answer(api, "open_file", Json::object());
    if (!again.value("ok", false)) throw std::logic_error("a file saved by save_current does not open");
  }

  // The same bytes uploaded through the browser: the same verdict as the open
  // dialog's, and what opened downloads again as a file that opens.
  Json uploaded = api.open_upload(bytes, "fuzz.tarvomodel");
  (void)cli::one_line(uploaded);
  if (uploaded.value("ok", false) != opened.value("ok", false))
    throw std::logic_error("an upload and the open dialog disagree about the same file");
  if (uploaded.value("ok", false)) {
    shell::Api::Download file;
    api.project_download(Json{{"values", uploaded["values"]}, {"name", "fuzz"}}, file);
    if (!api.open_upload(file.bytes, file.file_name).value("ok", false))
      throw std::logic_error("a downloaded project file does not upload again");
  }

  // Every door that takes the document agrees that its values are a map of fields.
  if (opened.value("ok", false) && !opened["values"].is_object()) throw std::logic_error("open_file took values that are no map");
  must_answer(api, "profiles", Json::object());
  Json last = must_answer(api, "last_session", Json::object());
  if (last.value("ok", false) && !last["values"].is_object()) throw std::logic_error("last_session took values that are no map");
  try {
    Json loaded = api.call("load_profile", Json{{"pid", "fuzz"}});
    (void)cli::one_line(loaded);
    if (loaded.value("ok", false) && !loaded["values"].is_object())
      throw std::logic_error("load_profile took values that are no map");
  } catch (const shell::CallFailed& e) {
    // Only a profile that is no JSON object may end the call without a reply.
    if (json_object(bytes)) throw std::logic_error(std::string("load_profile ended without a reply: ") + e.what());
  }
}

}  // namespace tarvo::fuzz
