// Project files, saved profiles and the session autosave. Values are stored and
// returned exactly as the page sent them; nothing here decodes them.
#include <algorithm>
#include <filesystem>

#include "base/clock.hpp"
#include "base/data_dir.hpp"
#include "base/json_guard.hpp"
#include "base/text.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/files.hpp"
#include "shell/report_texts.hpp"
#include "shell/window_host.hpp"

namespace tarvo::shell {
namespace fs = std::filesystem;

namespace {

// Turns the page's form values into JSON documents on disk and reads them back, in three shapes:
// named profiles, one autosaved session and project files. Saving calls pass the values through
// values_arg and scenarios_arg first, so a refused scenario list leaves the disk untouched.
// Reading calls go through the guarded JSON reader and hand back values with any stored scenarios.
// The project calls that use a dialog share one piece of state, the current path: opening or
// saving under a chosen name sets it, and the plain save writes to it. The download and upload
// variants work on bytes and leave that path alone.
constexpr std::string_view kProjectExt = ".tarvomodel";

// A null counts as absent, so a document built from this never holds null values.
Json values_arg(const Json& args) {
  auto it = args.find("values");
  if (it == args.end() || it->is_null()) return Json::object();
  return *it;
}

const std::string NOT_A_PROJECT = "不是本模型的项目文件 · Not a project file of this model";

// The one check of a project document, wherever it is read or written (a project file,
// an upload, a profile, the autosave): an object whose `values` is a map of form values.
// What is wrong with it, or nothing.
struct Damage {
  std::string zh, en;
};
std::optional<Damage> document_damage(const Json& doc) {
  if (!doc.is_object()) return Damage{"不是 JSON 对象", "not a JSON object"};
  auto it = doc.find("values");
  if (it == doc.end()) return Damage{"缺少取值", "no values"};
  if (!it->is_object()) return Damage{"取值不是字段到取值的表", "the values are no map of fields to values"};
  return std::nullopt;
}

// The values a save is asked to write, refused before anything is written when they
// are not a map: the file would be one no open accepts.
std::optional<Json> values_refusal(const Json& args) {
  if (values_arg(args).is_object()) return std::nullopt;
  return Json{{"ok", false}, {"error", "要保存的取值不是字段到取值的表 · The values to save are not a map of fields to values"},
              {"field", "values"}};
}

// A project document from a file's text; parse failures name no library: the text is
// simply no project file of ours.
std::optional<Json> parse_document(std::string_view text) {
  try {
    Json doc = base::parse_json_guarded(text);
    if (!document_damage(doc)) return doc;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The user's own scenarios, kept beside the values: a list of {name, changes} where
// changes maps field keys to texts. Absent (or null) means the page sent none, and
// the file is written exactly as before they existed.
struct Scenarios {
  // At most one of the two is set. With both empty, the document gets no scenarios member; an
  // empty list from the page does set this one and is written as an empty list.
  std::optional<Json> list;
  std::optional<Json> refusal;
};
// The limit is inclusive: 20 scenarios pass, 21 are refused. The refusal text in scenarios_arg
// spells the number out, so the two change together.
constexpr std::size_t kMaxStoredScenarios = 20;

// Checks the shape only and stops at the first fault. Callers must look at refusal before they
// write anything, because list is empty in that case and the scenarios would silently be left out.
Scenarios scenarios_arg(const Json& args) {
  Scenarios out;
  auto it = args.find("scenarios");
  if (it == args.end() || it->is_null()) return out;
  // Fills the outer record and returns a copy of it, so each check below can refuse in a single
  // return.
  auto refuse = [&](std::string why) {
    out.refusal = Json{{"ok", false}, {"error", "自定义情景无效：" + why + " · Invalid scenarios of your own"}, {"field", "scenarios"}};
    return out;
  };
  if (!it->is_array()) return refuse("必须是列表");
  if (it->size() > kMaxStoredScenarios) return refuse("最多 20 个");
  for (const auto& sc : *it) {
    // The order matters: indexing a const object needs the key to exist, and get_ref throws on
    // anything but a text. Trimming serves the test alone; the stored name keeps its spaces.
    if (!sc.is_object() || !sc.contains("name") || !sc["name"].is_string() || base::trim(sc["name"].get_ref<const std::string&>()).empty())
      return refuse("每个情景都要有名称");
    if (sc.contains("changes")) {
      const Json& ch = sc["changes"];
      // A scenario may leave changes out or send an empty object, but a null is refused here.
      if (!ch.is_object()) return refuse(sc["name"].get<std::string>() + " 的变更必须是字段到取值的表");
      for (const auto& [k, v] : ch.items())
        if (!v.is_string()) return refuse(sc["name"].get<std::string>() + " 的「" + k + "」取值必须是文本");
    }
  }
  out.list = *it;
  return out;
}

// A stored list goes back to the page as stored; a file without one answers as before.
void add_stored_scenarios(const Json& doc, Json& reply) {
  if (auto it = doc.find("scenarios"); it != doc.end() && it->is_array()) reply["scenarios"] = *it;
}

// The replace handler puts a substitute character where a text is not valid UTF-8; the default
// handler would throw and lose the whole save.
std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string pretty(const Json& j) { return j.dump(1, ' ', false, Json::error_handler_t::replace); }

// The file of a profile id directly inside the profile folder, or nothing for an
// id that would reach elsewhere.
std::optional<fs::path> profile_file(std::string_view pid) {
  if (pid.find('/') != std::string_view::npos || pid.find('\\') != std::string_view::npos ||
      pid.find('\0') != std::string_view::npos)
    return std::nullopt;
  return profile_dir() / (std::string(pid) + ".json");
}

Json read_json_file(const fs::path& p) {
  return base::parse_json_guarded(read_file(p));
}

// The stored document of a profile or the autosave, or what is wrong with it.
struct Stored {
  Json doc;
  std::optional<Damage> damage;
};
std::string profile_damaged(const Damage& d) {
  return "记录已损坏（" + d.zh + "） · The profile is damaged (" + d.en + ")";
}

Stored read_stored(const fs::path& p) {
  Stored out;
  try {
    out.doc = read_json_file(p);
  } catch (const std::exception&) {
    out.damage = Damage{"无法读取或不是 JSON", "unreadable or not JSON"};
    return out;
  }
  out.damage = document_damage(out.doc);
  return out;
}

std::string project_text(const Json& values, const std::string& saved_at, const std::optional<Json>& scenarios) {
  Json doc = {{"app", APP_NAME()}, {"version", APP_VERSION}, {"savedAt", saved_at}, {"values", values}};
  if (scenarios) doc["scenarios"] = *scenarios;
  return pretty(doc);
}

void write_project(const fs::path& path, const Json& values, const std::string& saved_at,
                   const std::optional<Json>& scenarios) {
  write_file_atomic(path, project_text(values, saved_at, scenarios));
}

// A project document read from a file's text: the open reply without its path
// members, or a failure reply. Same refusals wherever the text came from.
Json project_reply(const Json& doc) {
  if (document_damage(doc)) return Json{{"ok", false}, {"error", NOT_A_PROJECT}};
  Json reply = Json{{"ok", true}, {"values", doc["values"]}, {"savedAt", text_arg(doc, "savedAt", "")}};
  add_stored_scenarios(doc, reply);
  return reply;
}

// What may stand in a downloaded file's name: no folder parts, no control
// characters, no characters file systems refuse; at most 120 characters' worth.
// The proposed name of a project file nobody has named yet.
std::string unnamed_project(const Json& values) {
  return interface_text(values, "Tarvo 测算项目", "Tarvo project", resource_dir());
}

std::string download_stem(std::string name, const Json& values) {
  std::string out;
  for (unsigned char c : base::without_bidi_controls(base::trim(name))) {
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      out += '_';
    else
      out += static_cast<char>(c);
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  if (out.size() > 360) {  // bytes; cut on a character boundary
    std::size_t cut = 360;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.ends_with(kProjectExt)) out.resize(out.size() - kProjectExt.size());
  return out.empty() ? unnamed_project(values) : out;
}

Json file_reply(const std::string& path) {
  return Json{{"ok", true}, {"path", path}, {"name", fs::path(path).filename().string()}};
}

fs::path desktop_dir() { return base::home_dir() / "Desktop"; }

}  // namespace

Json call_profiles(Api&, const Json&) {
  fs::path dir = profile_dir();
  Json items = Json::array();
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string fname = entry.path().filename().string();
    if (!fname.ends_with(".json") || fname.starts_with("_")) continue;
    std::string id = fname.substr(0, fname.size() - 5);
    const Stored stored = read_stored(entry.path());
    // A damaged profile stays in the list, marked, so that it can be deleted or mended.
    if (stored.damage) {
      items.push_back(Json{{"id", id}, {"name", id}, {"savedAt", ""}, {"damaged", true},
                           {"error", profile_damaged(*stored.damage)}});
      continue;
    }
    const Json& doc = stored.doc;
    items.push_back(Json{{"id", id}, {"name", text_arg(doc, "name", id)}, {"savedAt", text_arg(doc, "savedAt", "")}});
  }
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    return a["savedAt"].get_ref<const std::string&>() > b["savedAt"].get_ref<const std::string&>();
  });
  return Json{{"ok", true}, {"items", std::move(items)}};
}

Json call_save_profile(Api&, const Json& args) {
  std::string name(base::trim(text_arg(args, "name")));
  if (name.empty()) return Json{{"ok", false}, {"error", "名称不能为空"}};
  const Scenarios scenarios = scenarios_arg(args);
  if (scenarios.refusal) return *scenarios.refusal;
  if (auto refused = values_refusal(args)) return *refused;
  std::string id = profile_id(name);
  // Names beginning with "_" are the program's own files (the autosave): a profile there
  // would replace the session or never be listed.
  if (id.starts_with("_"))
    return Json{{"ok", false}, {"error", "「" + name + "」是保留名称，请换一个 · \"" + name + "\" is a reserved name; choose another"},
                {"field", "name"}};
  std::error_code ec;
  if (!bool_arg(args, "overwrite") && fs::exists(profile_dir() / (id + ".json"), ec))
    return Json{{"ok", false}, {"exists", true}, {"id", id},
                {"error", "已有同名记录「" + name + "」，确认覆盖吗？ · A profile named \"" + name + "\" exists; replace it?"}};
  std::string saved_at = base::local_time(base::PLAIN_SECONDS);
  Json doc = {{"name", name}, {"savedAt", saved_at}, {"version", APP_VERSION}, {"values", values_arg(args)}};
  if (scenarios.list) doc["scenarios"] = *scenarios.list;
  write_file_atomic(profile_dir() / (id + ".json"), pretty(doc));
  return Json{{"ok", true}, {"id", id}, {"item", {{"id", id}, {"name", name}, {"savedAt", saved_at}}}};
}

Json call_load_profile(Api&, const Json& args) {
  std::string pid = text_arg(args, "pid");
  auto file = profile_file(pid);
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec)) return Json{{"ok", false}, {"error", "记录不存在"}};
  // A damaged profile answers what is wrong with it; one that is no JSON object at all
  // ends the call without a reply.
  Stored stored = read_stored(*file);
  if (stored.damage && !stored.doc.is_object()) throw CallFailed(profile_damaged(*stored.damage));
  if (stored.damage) return Json{{"ok", false}, {"damaged", true}, {"error", profile_damaged(*stored.damage)}};
  const Json& doc = stored.doc;
  Json reply{{"ok", true}, {"name", text_arg(doc, "name", pid)}, {"values", doc["values"]}};
  add_stored_scenarios(doc, reply);
  return reply;
}

Json call_delete_profile(Api&, const Json& args) {
  auto file = profile_file(text_arg(args, "pid"));
  std::error_code ec;
  // A missing profile or a turned-down id also answers ok, so deleting twice is harmless. A
  // removal that fails throws and ends the call.
  if (file && fs::is_regular_file(*file, ec)) fs::remove(*file);
  return Json{{"ok", true}};
}

Json call_autosave(Api&, const Json& args) {
  const Scenarios scenarios = scenarios_arg(args);
  if (scenarios.refusal) return *scenarios.refusal;
  if (auto refused = values_refusal(args)) return *refused;
  try {
    Json doc = {{"savedAt", base::local_time(base::ISO_SECONDS)}, {"values", values_arg(args)}};
    if (scenarios.list) doc["scenarios"] = *scenarios.list;
    write_file_atomic(last_path(), to_text(doc));
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", e.what()}};
  }
  return Json{{"ok", true}};
}

Json call_last_session(Api&, const Json&) {
  // A profile folder that cannot be made is not "no last session": it ends the call.
  const fs::path p = last_path();
  std::error_code ec;
  if (!fs::exists(p, ec)) return Json{{"ok", false}};
  const Stored stored = read_stored(p);
  // The page starts from the defaults either way; a damaged session says so and why.
  if (stored.damage)
    return Json{{"ok", false}, {"damaged", true},
                {"error", "上次会话已损坏（" + stored.damage->zh + "），已显示默认值 · The last session is damaged (" +
                              stored.damage->en + "); the defaults are shown"}};
  const Json& doc = stored.doc;
  Json reply{{"ok", true}, {"values", doc["values"]}, {"savedAt", text_arg(doc, "savedAt", "")}};
  add_stored_scenarios(doc, reply);
  return reply;
}

Json call_save_to_file(Api& api, const Json& args) {
  WindowHost* window = ApiAccess::get(api, &ApiAccess::State::window);
  if (!window) return Json{{"ok", false}, {"error", "窗口未就绪"}};
  const Scenarios scenarios = scenarios_arg(args);
  if (scenarios.refusal) return *scenarios.refusal;
  if (auto refused = values_refusal(args)) return *refused;
  std::optional<std::string> chosen;
  try {
    chosen = window->save_dialog(desktop_dir().string(), unnamed_project(values_arg(args)) + std::string(kProjectExt), {});
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("保存对话框失败：") + e.what()}};
  }
  if (!chosen || chosen->empty()) return Json{{"ok", false}, {"cancelled", true}};
  std::string path = *chosen;
  if (!path.ends_with(kProjectExt)) path += kProjectExt;
  try {
    write_project(path, values_arg(args), base::local_time(base::PLAIN_SECONDS), scenarios.list);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("写入失败：") + e.what()}};
  }
  ApiAccess::put(api, &ApiAccess::State::current_path, path);
  return file_reply(path);
}

Json call_save_current(Api& api, const Json& args) {
  auto current = api.current_path();
  if (!current) return Json{{"ok", false}, {"error", "还没有命名文件，请先「另存为」"}};
  const Scenarios scenarios = scenarios_arg(args);
  if (scenarios.refusal) return *scenarios.refusal;
  if (auto refused = values_refusal(args)) return *refused;
  std::string saved_at = base::local_time(base::PLAIN_SECONDS);
  try {
    write_project(*current, values_arg(args), saved_at, scenarios.list);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("写入失败：") + e.what()}};
  }
  Json reply = file_reply(*current);
  reply["savedAt"] = saved_at;
  return reply;
}

Json call_current_file(Api& api, const Json&) {
  auto current = api.current_path();
  if (!current) return Json{{"ok", true}, {"path", nullptr}, {"name", ""}};
  return file_reply(*current);
}

Json call_open_file(Api& api, const Json& args) {
  WindowHost* window = ApiAccess::get(api, &ApiAccess::State::window);
  if (!window) return Json{{"ok", false}, {"error", "窗口未就绪"}};
  std::optional<std::string> chosen;
  try {
    chosen = window->open_dialog(desktop_dir().string(),
                                 {FileFilter{interface_text(values_arg(args), "Tarvo 项目文件 (*.tarvomodel;*.json)",
                                                            "Tarvo project files (*.tarvomodel;*.json)", resource_dir()),
                                             {"*.tarvomodel", "*.json"}},
                                  FileFilter{interface_text(values_arg(args), "所有文件 (*.*)", "All files (*.*)", resource_dir()),
                                             {"*.*"}}});
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("打开对话框失败：") + e.what()}};
  }
  if (!chosen || chosen->empty()) return Json{{"ok", false}, {"cancelled", true}};
  std::string text;
  try {
    base::check_json_file_size(*chosen);
    text = read_file(*chosen);
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", std::string("读取失败：") + e.what()}};
  }
  const std::optional<Json> doc = parse_document(text);
  if (!doc) return Json{{"ok", false}, {"error", NOT_A_PROJECT}};
  Json read = project_reply(*doc);
  if (!read["ok"].get<bool>()) return read;
  ApiAccess::put(api, &ApiAccess::State::current_path, *chosen);
  Json reply = file_reply(*chosen);
  reply["values"] = std::move(read["values"]);
  reply["savedAt"] = std::move(read["savedAt"]);
  if (read.contains("scenarios")) reply["scenarios"] = std::move(read["scenarios"]);
  return reply;
}

Json Api::project_download(const Json& args, Download& out) {
  const Json& a = args.is_object() ? args : Json::object();
  const Scenarios scenarios = scenarios_arg(a);
  if (scenarios.refusal) return *scenarios.refusal;
  if (auto refused = values_refusal(a)) return *refused;
  out.bytes = project_text(values_arg(a), base::local_time(base::PLAIN_SECONDS), scenarios.list);
  out.file_name = download_stem(text_arg(a, "name"), values_arg(a)) + std::string(kProjectExt);
  return Json{{"ok", true}, {"name", out.file_name}};
}

Json Api::open_upload(std::string_view bytes, std::string_view file_name) {
  if (bytes.size() > base::MAX_JSON_FILE_BYTES)
    return Json{{"ok", false},
                {"error", "读取失败：file too large: " + std::string(file_name) + " (" + std::to_string(bytes.size()) + " bytes)"}};
  const std::optional<Json> doc = parse_document(bytes);
  if (!doc) return Json{{"ok", false}, {"error", NOT_A_PROJECT}};
  Json read = project_reply(*doc);
  if (!read["ok"].get<bool>()) return read;
  Json reply = Json{{"ok", true}, {"path", nullptr}, {"name", fs::path(std::string(file_name)).filename().string()}};
  reply["values"] = std::move(read["values"]);
  reply["savedAt"] = std::move(read["savedAt"]);
  if (read.contains("scenarios")) reply["scenarios"] = std::move(read["scenarios"]);
  return reply;
}

}  // namespace tarvo::shell
