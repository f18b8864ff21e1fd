// Profiles, the last session and project files through the Api.
#include <map>

#include "base/text.hpp"
#include "shell/files.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Exercises the calls that store and reopen form values, checking both the reply and the bytes on
// disk. Profiles are one JSON file each in profiles(), and the autosave lies beside them as
// _last_session.json, which is why names with a leading underscore are refused. Project files go
// where the scripted dialog answers, and the Api remembers the last one saved or opened as the
// current file for save_current. Tests write files by hand where they need a state the calls
// refuse to produce.
class Files : public Sandbox {};

// The keys are out of alphabetical order, so a container that sorts them would show, and one value
// is not ASCII, so escaped output would show too.
Json values_ab() { return Json{{"b_second", "2"}, {"a_first", "一"}}; }

TEST_F(Files, ProfileIdsFollowTheNameRule) {
  struct Case {
    std::string name, id;
  } cases[] = {
      {"a/b:c", "abc"}, {"  规划 A  ", "规划 A"}, {"/:*?\"<>|\\", "记录"}, {" x ? ", "x"},
  };
  Api api;
  for (const auto& c : cases) {
    Json r = api.call("save_profile", {{"name", c.name}, {"values", values_ab()}});
    ASSERT_TRUE(r["ok"].get<bool>()) << c.name;
    EXPECT_EQ(r["id"], c.id) << c.name;
    EXPECT_EQ(r["item"]["id"], c.id);
    // The stored name loses only its outer spaces; the characters dropped from the id stay in it,
    // as "a/b:c" shows when loaded by its id abc.
    EXPECT_EQ(r["item"]["name"], std::string(base::trim(c.name)));
    EXPECT_TRUE(fs::exists(profiles() / (c.id + ".json"))) << c.name;
  }
  Json loaded = api.call("load_profile", {{"pid", "abc"}});
  EXPECT_EQ(loaded["name"], "a/b:c");
  EXPECT_EQ(keys_of(loaded["values"]), (std::vector<std::string>{"b_second", "a_first"}));
}

TEST_F(Files, ProfileFileIsPrettyUtf8WithMembersInOrder) {
  Api api;
  api.call("save_profile", {{"name", "方案"}, {"values", values_ab()}});
  std::string text = read_text(profiles() / "方案.json");
  // The indent is one space, so the member follows a newline and a single blank.
  EXPECT_NE(text.find("\n \"name\": \"方案\""), std::string::npos) << text;
  Json doc = Json::parse(text);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"name", "savedAt", "version", "values"}));
  EXPECT_EQ(doc["version"], "3.7.7");
  // A time such as "2025-03-01 14:05:09" has 10 + 1 + 8 = 19 characters.
  EXPECT_EQ(doc["savedAt"].get<std::string>().size(), 19u);
  // Nothing but the profile is left behind by the write.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(profiles())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, BlankNameIsRefusedAndWritesNothing) {
  Api api;
  // A null name counts as blank, like spaces alone.
  for (Json name : {Json("   "), Json(""), Json(nullptr)}) {
    Json r = api.call("save_profile", {{"name", name}, {"values", values_ab()}});
    EXPECT_EQ(r, (Json{{"ok", false}, {"error", "名称不能为空"}}));
  }
  // The refusal may come before the folder is made, so a missing folder passes as well as an empty
  // one.
  EXPECT_TRUE(!fs::exists(profiles()) || fs::is_empty(profiles()));
}

TEST_F(Files, ListingSkipsHiddenEntriesAndMarksDamagedOnesNewestFirst) {
  Api api;
  write_text(profiles() / "old.json", R"({"name":"Old","savedAt":"2025-01-01 10:00:00","values":{}})");
  write_text(profiles() / "new.json", R"({"name":"New","savedAt":"2025-03-01 10:00:00","values":{}})");
  write_text(profiles() / "bare.json", R"({"values":{}})");
  write_text(profiles() / "broken.json", "{not json");
  write_text(profiles() / "list.json", "[1,2]");
  write_text(profiles() / "notes.txt", "{}");
  // Neither this nor the autosave may show up: a name with a leading underscore is refused, and
  // _last_session.json is hidden. With notes.txt skipped for its ending, six entries remain: new,
  // old, bare, broken, list and odd.
  api.call("save_profile", {{"name", "_private"}, {"values", Json::object()}});
  api.call("autosave", {{"values", values_ab()}});
  write_text(profiles() / "odd.json", R"({"name":"Odd","values":[1,2]})");
  Json items = api.call("profiles", Json::object())["items"];
  ASSERT_EQ(items.size(), 6u) << items.dump();
  EXPECT_EQ(items[0], (Json{{"id", "new"}, {"name", "New"}, {"savedAt", "2025-03-01 10:00:00"}}));
  EXPECT_EQ(items[1]["id"], "old");
  // Without a name the id stands in, and an empty time sorts after the dated profiles.
  EXPECT_EQ(items[2], (Json{{"id", "bare"}, {"name", "bare"}, {"savedAt", ""}}));
  // Damaged profiles stay listed, marked, saying what is wrong, so they can be deleted.
  std::map<std::string, std::string> damaged;
  // The damaged entries come last, but their order among themselves is left open, so they are
  // compared as a map by id.
  for (std::size_t i = 3; i < items.size(); ++i) {
    EXPECT_EQ(items[i]["damaged"], true) << items[i].dump();
    damaged[items[i]["id"].get<std::string>()] = items[i]["error"].get<std::string>();
  }
  EXPECT_EQ(damaged, (std::map<std::string, std::string>{
                         {"broken", "记录已损坏（无法读取或不是 JSON） · The profile is damaged (unreadable or not JSON)"},
                         {"list", "记录已损坏（不是 JSON 对象） · The profile is damaged (not a JSON object)"},
                         {"odd", "记录已损坏（取值不是字段到取值的表） · The profile is damaged (the values are no map of "
                                 "fields to values)"}}));
  // A file that parses but holds unusable values gets a reply with the listing's own text; one
  // that does not parse ends the call with an exception instead, as
  // DamagedProfileEndsTheCallWithoutAReply shows.
  EXPECT_EQ(api.call("load_profile", {{"pid", "odd"}}),
            (Json{{"ok", false}, {"damaged", true}, {"error", damaged["odd"]}}));
}

// The autosave's name is the program's own, and a profile is never replaced unasked.
TEST_F(Files, ReservedNamesAreRefusedAndOverwritingAsksFirst) {
  Api api;
  ASSERT_EQ(api.call("autosave", {{"values", values_ab()}}), (Json{{"ok", true}}));
  const std::string session = read_text(profiles() / "_last_session.json");
  // The second name shows that spaces are trimmed before the underscore is looked for.
  for (const char* name : {"_last_session", " _last_session ", "_hidden"}) {
    const Json r = api.call("save_profile", {{"name", name}, {"values", Json::object()}});
    // The default is the opposite of what is expected, so a reply without the member fails the
    // check.
    EXPECT_EQ(r.value("ok", true), false) << name;
    EXPECT_EQ(r.value("field", ""), "name") << name;
  }
  EXPECT_EQ(read_text(profiles() / "_last_session.json"), session);
  EXPECT_FALSE(fs::exists(profiles() / "_hidden.json"));

  ASSERT_EQ(api.call("save_profile", {{"name", "A"}, {"values", values_ab()}}).value("ok", false), true);
  const std::string first = read_text(profiles() / "A.json");
  // Other values than the first save, so a silent overwrite would change the bytes compared below.
  const Json asked = api.call("save_profile", {{"name", "A"}, {"values", Json::object()}});
  EXPECT_EQ(asked.value("ok", true), false);
  EXPECT_EQ(asked.value("exists", false), true);
  EXPECT_EQ(asked.value("error", ""), "已有同名记录「A」，确认覆盖吗？ · A profile named \"A\" exists; replace it?");
  EXPECT_EQ(read_text(profiles() / "A.json"), first);
  EXPECT_EQ(api.call("save_profile", {{"name", "A"}, {"values", Json::object()}, {"overwrite", true}}).value("ok", false), true);
  EXPECT_EQ(api.call("load_profile", {{"pid", "A"}})["values"], Json::object());
}

// Every door of a project document takes only one whose values are a map of fields.
TEST_F(Files, ValuesThatAreNoMapAreRefusedAtEveryDoor) {
  Api api;
  for (const Json& values : {Json::array({1, 2}), Json("x"), Json(3)}) {
    SCOPED_TRACE(values.dump());
    for (const char* call : {"autosave", "save_profile"}) {
      const Json r = api.call(call, {{"name", "n"}, {"values", values}});
      EXPECT_EQ(r.value("ok", true), false) << call;
      EXPECT_EQ(r.value("field", ""), "values") << call;
    }
    shell::Api::Download file;
    EXPECT_EQ(api.project_download({{"values", values}}, file).value("ok", true), false);
    const Json doc{{"values", values}};
    EXPECT_EQ(api.open_upload(doc.dump(), "x.tarvomodel"),
              (Json{{"ok", false}, {"error", "不是本模型的项目文件 · Not a project file of this model"}}));
    // Written by hand because autosave has just refused these values; reading must refuse them as
    // well.
    write_text(profiles() / "_last_session.json", doc.dump());
    const Json last = api.call("last_session", Json::object());
    EXPECT_EQ(last.value("ok", true), false);
    EXPECT_EQ(last.value("damaged", false), true);
  }
  EXPECT_FALSE(fs::exists(profiles() / "n.json"));
}

TEST_F(Files, LoadAndDeleteByIdStayInsideTheFolder) {
  Api api;
  // A well-formed profile outside the folder: an id taken as a path to it would load it, not
  // merely fail.
  write_text(home / "secret.json", R"({"name":"outside","values":{"x":"1"}})");
  for (const char* pid : {"nope", "../../home/secret", "a/b", "a\\b"})
    EXPECT_EQ(api.call("load_profile", {{"pid", pid}}), (Json{{"ok", false}, {"error", "记录不存在"}})) << pid;
  // Deleting answers ok whether or not anything was removed, so only the surviving file proves the
  // id did not reach it.
  EXPECT_EQ(api.call("delete_profile", {{"pid", "../../home/secret"}}), (Json{{"ok", true}}));
  EXPECT_TRUE(fs::exists(home / "secret.json"));
  EXPECT_EQ(api.call("delete_profile", {{"pid", "never-saved"}}), (Json{{"ok", true}}));

  api.call("save_profile", {{"name", "gone"}, {"values", Json::object()}});
  EXPECT_EQ(api.call("delete_profile", {{"pid", "gone"}}), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(profiles() / "gone.json"));
}

TEST_F(Files, DamagedProfileEndsTheCallWithoutAReply) {
  Api api;
  write_text(profiles() / "bad.json", "{oops");
  EXPECT_THROW(api.call("load_profile", {{"pid", "bad"}}), shell::CallFailed);
}

TEST_F(Files, LastSessionRoundTrip) {
  Api api;
  // No saved session is not an error: the reply has no message and no damaged mark, unlike the
  // damaged case at the end.
  EXPECT_EQ(api.call("last_session", Json::object()), (Json{{"ok", false}}));
  EXPECT_EQ(api.call("autosave", {{"values", values_ab()}}), (Json{{"ok", true}}));
  std::string text = read_text(profiles() / "_last_session.json");
  // The autosave is one compact line, unlike the indented profiles, and keeps its Chinese text
  // unescaped.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("一"), std::string::npos);
  Json r = api.call("last_session", Json::object());
  EXPECT_TRUE(r["ok"].get<bool>());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "values", "savedAt"}));
  EXPECT_EQ(keys_of(r["values"]), (std::vector<std::string>{"b_second", "a_first"}));
  // The session's time has a T between date and time, as in 2025-03-01T14:05:09, where a profile's
  // time has a space.
  EXPECT_EQ(r["savedAt"].get<std::string>()[10], 'T');

  // A damaged autosave says why; the page starts from the defaults.
  write_text(profiles() / "_last_session.json", "{half");
  EXPECT_EQ(api.call("last_session", Json::object()),
            (Json{{"ok", false}, {"damaged", true},
                  {"error", "上次会话已损坏（无法读取或不是 JSON），已显示默认值 · The last session is damaged (unreadable or not "
                            "JSON); the defaults are shown"}}));
}

TEST_F(Files, AFolderThatCannotBeMade) {
  // A plain file takes the folder's name, so creating the folder fails.
  write_text(data / "Tarvo Financial Model", "a file where the folder should be");
  Api api;
  // autosave answers the failure; the other calls end without a reply.
  Json r = api.call("autosave", {{"values", values_ab()}});
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  const std::pair<const char*, Json> silent[] = {
      {"last_session", Json::object()},
      {"profiles", Json::object()},
      {"save_profile", {{"name", "n"}, {"values", values_ab()}}},
      {"load_profile", {{"pid", "n"}}},
      {"delete_profile", {{"pid", "n"}}},
  };
  for (const auto& [call, args] : silent) EXPECT_THROW(api.call(call, args), shell::CallFailed) << call;
}

TEST_F(Files, DialogCallsNeedAWindow) {
  Api api;
  for (const char* call : {"save_to_file", "open_file"})
    EXPECT_EQ(api.call(call, {{"values", values_ab()}}), (Json{{"ok", false}, {"error", "窗口未就绪"}})) << call;
  EXPECT_EQ(api.call("current_file", Json::object()), (Json{{"ok", true}, {"path", nullptr}, {"name", ""}}));
  // A plain save needs a current file, not a window, so its refusal points to the save-as call.
  EXPECT_EQ(api.call("save_current", {{"values", values_ab()}}),
            (Json{{"ok", false}, {"error", "还没有命名文件，请先「另存为」"}}));
}

TEST_F(Files, SaveToFileAppendsTheExtensionWithCase) {
  struct Case {
    // The ending is matched with its case, unlike .xlsx in the export: plan.TARVOMODEL gets a
    // second ending.
    std::string chosen, written;
  } cases[] = {
      {"plan.json", "plan.json.tarvomodel"},
      {"plan.TARVOMODEL", "plan.TARVOMODEL.tarvomodel"},
      {"plan.tarvomodel", "plan.tarvomodel"},
  };
  for (const auto& c : cases) {
    // A new Api for each case starts without a current file, so the proposed name is the unnamed
    // project's every time.
    Api api;
    ScriptedWindow window;
    api.set_window(&window);
    window.answer = (home / c.chosen).string();
    Json r = api.call("save_to_file", {{"values", values_ab()}});
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["path"], (home / c.written).string());
    EXPECT_EQ(r["name"], c.written);
    // This test makes no Desktop folder, yet the project dialog starts there; the export falls
    // back to home in the same state.
    EXPECT_EQ(window.last_folder, (home / "Desktop").string());
    EXPECT_EQ(window.last_name, "Tarvo 测算项目.tarvomodel");
    EXPECT_TRUE(window.last_filters.empty());
    Json doc = Json::parse(read_text(home / c.written));
    EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"app", "version", "savedAt", "values"}));
    EXPECT_EQ(api.call("current_file", Json::object())["name"], c.written);
  }
}

// The dialogs speak the interface language the form names: the proposed name of an
// unnamed project and the file types, from the language's pack, else in English.
TEST_F(Files, DialogsInTheInterfaceLanguage) {
  // The pack lacks the text for the project file type, so the Russian case shows the fallback to
  // English for that text alone.
  write_text(web / "i18n" / "ru.json", R"json({"Tarvo 测算项目": "Проект Tarvo", "所有文件 (*.*)": "Все файлы (*.*)"})json");
  struct Case {
    std::string ui_lang, name, types, all;
  } cases[] = {
      {"中文 (zh)", "Tarvo 测算项目.tarvomodel", "Tarvo 项目文件 (*.tarvomodel;*.json)", "所有文件 (*.*)"},
      {"English 英语 (en)", "Tarvo project.tarvomodel", "Tarvo project files (*.tarvomodel;*.json)", "All files (*.*)"},
      {"Русский 俄语 (ru)", "Проект Tarvo.tarvomodel", "Tarvo project files (*.tarvomodel;*.json)", "Все файлы (*.*)"},
  };
  for (const auto& c : cases) {
    Api api;
    ScriptedWindow window;
    api.set_window(&window);
    // Dismissing the dialogs is enough here: only what they were asked to show is checked, and no
    // file is written or opened.
    window.answer = std::nullopt;
    Json values = values_ab();
    values["ui_lang"] = c.ui_lang;
    api.call("save_to_file", {{"values", values}});
    EXPECT_EQ(window.last_name, c.name) << c.ui_lang;
    api.call("open_file", {{"values", values}});
    ASSERT_EQ(window.last_filters.size(), 2u) << c.ui_lang;
    EXPECT_EQ(window.last_filters[0].name, c.types) << c.ui_lang;
    EXPECT_EQ(window.last_filters[1].name, c.all) << c.ui_lang;
  }
}

TEST_F(Files, SaveToFileFailuresKeepTheCurrentFile) {
  Api api;
  ScriptedWindow window;
  api.set_window(&window);
  window.answer = std::nullopt;
  // A dismissed dialog is marked cancelled and carries no error, so the page can tell it from a
  // failure.
  EXPECT_EQ(api.call("save_to_file", {{"values", values_ab()}}), (Json{{"ok", false}, {"cancelled", true}}));
  window.fail_with = "no display";
  EXPECT_EQ(api.call("save_to_file", Json::object()), (Json{{"ok", false}, {"error", "保存对话框失败：no display"}}));
  // The scripted failure stays in force until cleared and would hide the write failure tested
  // next.
  window.fail_with.reset();
  window.answer = (home / "missing-dir" / "p").string();
  Json r = api.call("save_to_file", Json::object());
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("写入失败：")) << r.dump();
  EXPECT_EQ(api.call("current_file", Json::object())["path"], nullptr);
}

TEST_F(Files, OpenFileThenSaveCurrentRewritesAsProject) {
  Api api;
  ScriptedWindow window;
  api.set_window(&window);
  // A profile opens as a project: any object with `values` does.
  write_text(home / "p.json", R"({"name":"n","savedAt":"2025-03-01 14:05:09","values":{"k":"v"}})");
  window.answer = (home / "p.json").string();
  Json r = api.call("open_file", Json::object());
  EXPECT_EQ(r, (Json{{"ok", true}, {"path", (home / "p.json").string()}, {"name", "p.json"},
                     {"values", {{"k", "v"}}}, {"savedAt", "2025-03-01 14:05:09"}}));
  ASSERT_EQ(window.last_filters.size(), 2u);
  EXPECT_EQ(window.last_filters[0].name, "Tarvo 项目文件 (*.tarvomodel;*.json)");
  EXPECT_EQ(window.last_filters[1].name, "所有文件 (*.*)");

  write_text(home / "other.json", R"({"items":[]})");
  window.answer = (home / "other.json").string();
  const Json not_ours{{"ok", false}, {"error", "不是本模型的项目文件 · Not a project file of this model"}};
  EXPECT_EQ(api.call("open_file", Json::object()), not_ours);
  // No parser's words: a text that is no JSON is simply no project file of ours.
  write_text(home / "bad.json", "{");
  window.answer = (home / "bad.json").string();
  EXPECT_EQ(api.call("open_file", Json::object()), not_ours);
  write_text(home / "list.json", R"({"values":[1,2]})");
  window.answer = (home / "list.json").string();
  EXPECT_EQ(api.call("open_file", Json::object()), not_ours);
  // A file that cannot be read is a read failure; the files above were read and then found not to
  // be projects.
  window.answer = (home / "absent.json").string();
  EXPECT_TRUE(api.call("open_file", Json::object())["error"].get<std::string>().starts_with("读取失败："));
  // None of the failed opens replaced the file opened first, so the save below still goes to
  // p.json.
  EXPECT_EQ(api.call("current_file", Json::object())["name"], "p.json");

  Json saved = api.call("save_current", {{"values", {{"k", "w"}}}});
  EXPECT_EQ(keys_of(saved), (std::vector<std::string>{"ok", "path", "name", "savedAt"}));
  Json doc = Json::parse(read_text(home / "p.json"));
  // The profile is rewritten with a project's members: its name is gone and app and version are
  // added. The file keeps its .json ending, since save_current writes to the path as opened.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"app", "version", "savedAt", "values"}));
  EXPECT_EQ(doc["values"]["k"], "w");
  EXPECT_EQ(doc["app"], "Tarvo Financial Model v3.7.7（general）");
}

TEST_F(Files, OpenDialogOutcomesAndALostCurrentFolder) {
  Api api;
  ScriptedWindow window;
  api.set_window(&window);
  window.answer = std::nullopt;
  EXPECT_EQ(api.call("open_file", Json::object()), (Json{{"ok", false}, {"cancelled", true}}));
  window.fail_with = "no portal";
  EXPECT_EQ(api.call("open_file", Json::object()), (Json{{"ok", false}, {"error", "打开对话框失败：no portal"}}));
  // The window records the folder even when the dialog fails.
  EXPECT_EQ(window.last_folder, (home / "Desktop").string());
  window.fail_with.reset();

  // The current file's folder goes away: a plain save answers the write failure.
  fs::create_directories(home / "gone");
  // Saved as p.tarvomodel, which becomes the current file before its folder is removed.
  window.answer = (home / "gone" / "p").string();
  ASSERT_TRUE(api.call("save_to_file", {{"values", values_ab()}})["ok"].get<bool>());
  fs::remove_all(home / "gone");
  Json r = api.call("save_current", {{"values", values_ab()}});
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("写入失败：")) << r.dump();
  // Something must follow the prefix, so the user learns a cause.
  EXPECT_GT(r["error"].get<std::string>().size(), std::string("写入失败：").size());
  // A failed save does not forget the current file; a later save tries the same path again.
  EXPECT_EQ(api.call("current_file", Json::object())["name"], "p.tarvomodel");
}

// A name that reorders how it is shown would disguise what the browser saves
// ("invoice\u202Eledomravt.exe" looks like "invoiceexe.tarvomodel"): every
// bidirectional control goes, the rest of the name stays.
TEST_F(Files, DownloadNamesLoseBidirectionalControls) {
  struct Case {
    // The cases cover overrides and embeddings, isolates, and the single direction marks. The last
    // two show that ordinary names and the zero-width joiner are left alone.
    std::string name, file_name;
  } cases[] = {
      {"invoice\u202Eledomravt.exe", "invoiceledomravt.exe.tarvomodel"},
      {"\u202D\u202A一期\u202C", "一期.tarvomodel"},
      {"a\u2066b\u2067c\u2068d\u2069e", "abcde.tarvomodel"},
      {"x\u200Ey\u200Fz\u061C", "xyz.tarvomodel"},
      {"plain name", "plain name.tarvomodel"},
      {"ه\u200D", "ه\u200D.tarvomodel"},  // a joiner is no reordering mark
  };
  Api api;
  for (const auto& c : cases) {
    Api::Download file;
    Json r = api.project_download({{"values", values_ab()}, {"name", c.name}}, file);
    EXPECT_EQ(r, (Json{{"ok", true}, {"name", c.file_name}})) << c.name;
    // The name in the reply and the one in the Download must agree.
    EXPECT_EQ(file.file_name, c.file_name) << c.name;
  }
  Api::Download file;
  api.project_download({{"values", values_ab()}, {"name", "\u202E\u2066"}}, file);
  EXPECT_EQ(file.file_name, "Tarvo 测算项目.tarvomodel");  // nothing left: the unnamed name
}

// A plain TEST without the sandbox, so it makes its own folder and removes it at the end. The
// first write creates the file and the second replaces it; a leftover temporary file would raise
// the count above 1.
TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
  fs::path dir = make_temp_dir("atomic");
  shell::write_file_atomic(dir / "f.json", "old");
  shell::write_file_atomic(dir / "f.json", "new content");
  EXPECT_EQ(read_text(dir / "f.json"), "new content");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
  // A missing parent folder is not created: the write throws.
  EXPECT_THROW(shell::write_file_atomic(dir / "no" / "f.json", "x"), std::runtime_error);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvo::test
