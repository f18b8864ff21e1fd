// The export call: the kept result written as a workbook, under a proposed name
// in a place the user picks (or straight to a path for the headless host).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>

#include <stdlib.h>

#include "base/data_dir.hpp"
#include "base/lang_code.hpp"
#include "export/export.hpp"
#include "export/languages.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/report_texts.hpp"
#include "shell/files.hpp"
#include "shell/units.hpp"
#include "shell/window_host.hpp"

namespace tarvo::shell {
namespace fs = std::filesystem;

namespace {

struct ExportPlan {
  std::shared_ptr<const LastRun> last;
  xlsx::LangMode mode = xlsx::LangMode::bi;
  std::vector<std::string> tables;
  std::vector<std::string> langs;  // pair mode only
  std::string default_name;
  bool checks = false;
  std::shared_ptr<const risk::RiskReport> risk;  // the Risk sheet's run, when asked for
};

Json fail(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

std::string json_text(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return "";
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Steps before any dialog: the mode, the pair languages and the table list.
// Returns a failure reply, or nothing when the plan is complete.
// The Risk sheet is written only from a risk run this Api has made.
std::optional<Json> plan_risk(Api& api, const Json& args, ExportPlan& plan) {
  if (!bool_arg(args, "risk")) return std::nullopt;
  plan.risk = ApiAccess::get(api, &ApiAccess::State::last_risk);
  if (!plan.risk) return fail("尚未运行风险模拟：请先在「风险」视图运行一次 · No risk run yet: run one in the Risk view first");
  return std::nullopt;
}

std::optional<Json> plan_export(const LastRun& last, const Json& args, ExportPlan& plan) {
  const std::string lang = text_arg(args, "lang", "bi");
  const std::optional<xlsx::LangMode> mode = xlsx::find_lang_mode(lang);
  if (!mode) {
    // A misspelt mode would otherwise write a bilingual workbook without a word.
    std::string known;
    for (std::string_view m : xlsx::LANGS) known += (known.empty() ? "" : ", ") + std::string(m);
    return fail("未知语言模式：" + lang + "（可选 " + known + "）· Unknown language mode: " + lang + " (one of " + known + ")");
  }
  plan.mode = *mode;

  if (plan.mode == xlsx::LangMode::pair) {
    auto it = args.find("langs");
    if (it != args.end() && it->is_array() && !it->empty()) {
      for (const auto& l : *it) plan.langs.push_back(json_text(l));
    } else {
      plan.langs = {lang_code_or(param_text(last.params, "ui_lang"), "zh"),
                    lang_code_or(param_text(last.params, "ui_lang2"), "en")};
    }
  }

  if (plan.mode == xlsx::LangMode::mono) {
    // One language alone, and only one the program can write: English, a Chinese, or
    // a language with a pack. Nothing is assumed when the code is missing.
    auto it = args.find("langs");
    std::vector<std::string> codes;
    if (it != args.end() && it->is_array())
      for (const auto& l : *it)
        if (std::string t = json_text(l); !t.empty() && t != "none") codes.push_back(t);
    if (codes.size() != 1)
      return fail("langs：mono 模式需要且只需要一个语言代码，例如 [\"ru\"] · langs: the mono mode needs exactly one language code, e.g. [\"ru\"]");
    const std::string& code = codes.front();
    if (code != "en" && !base::is_chinese(code) && xlsx::i18n_table(resource_dir(), code).empty())
      return fail("langs：没有语言包 " + code + " · langs: no language pack " + code);
    plan.langs = std::move(codes);
  }

  std::vector<std::string> names;
  if (auto it = args.find("tables"); it != args.end()) {
    if (it->is_array()) {
      for (const auto& t : *it) names.push_back(json_text(t));
    } else if (!it->is_null()) {
      names.push_back(json_text(*it));
    }
  }
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  if (names.empty()) names.assign(xlsx::ALL_SHEETS.begin(), xlsx::ALL_SHEETS.end());

  std::string unknown;
  for (const auto& n : names)
    if (!xlsx::is_sheet(n)) unknown += (unknown.empty() ? "" : "、") + n;
  if (!unknown.empty()) return fail("未知表格：" + unknown);
  plan.tables = std::move(names);
  plan.checks = bool_arg(args, "checks");
  plan.default_name =
      xlsx::default_file_name(plan.tables, plan.mode, plan.langs, xlsx::today_yyyymmdd());
  return std::nullopt;
}

bool ends_with_xlsx(const std::string& p) {
  if (p.size() < 5) return false;
  std::string tail = p.substr(p.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".xlsx";
}

// The run's display currency at the rate the page shows it in, in the page's amount
// scale; a currency without a rate stays CNY with the reply's note, as the page does.
xlsx::WorkbookCurrency workbook_currency(Api& api, const engine::ParamSet& params) {
  const DisplayCurrency shown = ApiAccess::display_currency(api, params);
  xlsx::WorkbookCurrency ccy;
  ccy.code = shown.code;
  ccy.per_cny = shown.scale;
  ccy.amount_scale = shown.amount_scale;
  ccy.note = shown.note;
  ccy.source = shown.source;
  ccy.date = shown.asof;
  ccy.line = rate_line_zh(shown);
  ccy.line_en = rate_line_en(shown);
  return ccy;
}

Json write_workbook(Api& api, const ExportPlan& plan, std::string path) {
  if (!ends_with_xlsx(path)) path += ".xlsx";
  xlsx::WorkbookOptions options;
  options.checks = plan.checks;
  options.risk = plan.risk;
  options.ccy = workbook_currency(api, plan.last->params);
  auto live = ApiAccess::get(api, &ApiAccess::State::live);
  // libxlsxwriter stamps each workbook through gmtime(), whose buffer is shared by
  // the whole process: two exports at once must not run side by side.
  static std::mutex writer;
  std::lock_guard lock(writer);
  try {
    xlsx::export_workbook(path, plan.last->result, plan.last->params, live ? *live : Json(nullptr),
                          plan.mode, plan.tables,
                          plan.mode == xlsx::LangMode::pair || plan.mode == xlsx::LangMode::mono ? plan.langs : std::vector<std::string>{},
                          resource_dir(), options);
  } catch (const xlsx::WriteFailed& e) {
    return fail(std::string("导出失败：WriteFailed: ") + e.what());
  } catch (const std::exception& e) {
    return fail("导出失败：" + failure_text(e));
  }
  return Json{{"ok", true}, {"path", path}, {"lang", xlsx::mode_name(plan.mode)}};
}

}  // namespace

Json call_export(Api& api, const Json& args) {
  ExportPlan plan;
  plan.last = api.last();
  if (!plan.last) return fail("尚未计算");
  WindowHost* window = ApiAccess::get(api, &ApiAccess::State::window);
  if (!window) return fail("窗口未就绪");
  if (auto failed = plan_export(*plan.last, args, plan)) return *failed;
  if (auto failed = plan_risk(api, args, plan)) return *failed;

  std::error_code ec;
  fs::path start = base::home_dir() / "Desktop";
  if (!fs::is_directory(start, ec)) start = base::home_dir();
  std::string path;
  try {
    // The run's own form names the interface language of the dialog.
    Json values = Json::object();
    values["ui_lang"] = plan.last->params.text("ui_lang");
    auto chosen = window->save_dialog(
        start.string(), plan.default_name,
        {FileFilter{interface_text(values, "Excel 工作簿 (*.xlsx)", "Excel workbook (*.xlsx)", resource_dir()), {"*.xlsx"}}});
    if (chosen && !chosen->empty()) path = *chosen;
  } catch (const std::exception&) {
    // A dialog that fails does not fail the export: it goes to the proposed name.
  }
  if (path.empty()) path = (start / plan.default_name).string();
  return write_workbook(api, plan, path);
}

namespace {

// A folder only this user can enter, removed with everything in it when the
// holder goes out of scope.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-export-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

namespace {

// The plan of an export without a dialog, or its failure reply.
std::optional<Json> plan_without_dialog(Api& api, const Json& args, ExportPlan& plan) {
  plan.last = api.last();
  if (!plan.last) return fail("尚未计算");
  static const Json kNoArgs = Json::object();
  const Json& a = args.is_object() ? args : kNoArgs;
  if (auto failed = plan_export(*plan.last, a, plan)) return failed;
  return plan_risk(api, a, plan);
}

}  // namespace

Json Api::export_download(const Json& args, Download& out) {
  ExportPlan plan;
  if (auto failed = plan_without_dialog(*this, args, plan)) return *failed;
  std::optional<PrivateFolder> folder;
  try {
    folder.emplace();
  } catch (const std::exception& e) {
    return fail("导出失败：" + failure_text(e));
  }
  // The proposed name is ours (tables, mode, date), never the client's.
  Json reply = write_workbook(*this, plan, (folder->path() / plan.default_name).string());
  if (!reply["ok"].get<bool>()) return reply;
  try {
    out.bytes = read_file(reply["path"].get<std::string>());
  } catch (const std::exception& e) {
    return fail("导出失败：" + failure_text(e));
  }
  out.file_name = fs::path(reply["path"].get<std::string>()).filename().string();
  return Json{{"ok", true}, {"name", out.file_name}, {"lang", xlsx::mode_name(plan.mode)}};
}

Json Api::export_to_path(const std::string& path, const Json& args) {
  ExportPlan plan;
  if (auto failed = plan_without_dialog(*this, args, plan)) return *failed;
  return write_workbook(*this, plan, path);
}

}  // namespace tarvo::shell
