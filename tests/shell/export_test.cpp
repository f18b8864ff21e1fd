// The export call and its headless form: replies, the proposed name, the place
// written and the workbook on disk.
#include "support.hpp"
#include "export/export.hpp"
#include "export/xlsx_reader.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// Runs a computation in a sandbox, exports it and checks the reply, the proposed name and the
// workbook written. The export takes its figures from the run the Api keeps, so a test calls
// computed() first; without it the doors answer 尚未计算. The "export" call asks the window for a
// place, export_to_path takes one and export_download fills a Download in memory. ScriptedWindow
// stands for the dialog: it returns `answer` or fails with `fail_with`, and records what it was
// asked.
class Export : public Sandbox {
 protected:
  // Lays `extra` over the default form key by key, so a test names only the fields it changes. A
  // failed ASSERT here leaves this helper alone; the test body goes on.
  void computed(Json extra = Json::object()) {
    Json v = api.call("defaults", Json::object())["values"];
    for (auto it = extra.begin(); it != extra.end(); ++it) v[it.key()] = it.value();
    ASSERT_TRUE(api.call("compute", {{"raw", v}})["ok"].get<bool>());
  }
  // An xlsx file is a zip archive, whose first bytes are "PK". This looks at that signature only,
  // not at the sheets inside.
  static bool is_zip(const fs::path& p) { return read_text(p).starts_with("PK"); }
  Api api;
};

// Each step supplies just what the refusal before it lacked: first a run, then a window, so every
// message is seen alone.
TEST_F(Export, RefusalsBeforeAnyDialog) {
  EXPECT_EQ(api.call("export", Json::object()), (Json{{"ok", false}, {"error", "尚未计算"}}));
  EXPECT_EQ(api.export_to_path((root / "a.xlsx").string(), Json::object()), (Json{{"ok", false}, {"error", "尚未计算"}}));
  computed();
  EXPECT_EQ(api.call("export", Json::object()), (Json{{"ok", false}, {"error", "窗口未就绪"}}));
  ScriptedWindow window;
  api.set_window(&window);
  // One unknown name refuses the whole export. The message lists the unknown names in the order
  // asked and leaves out 损益表, which is known.
  EXPECT_EQ(api.call("export", {{"tables", {"损益表", "X", "Y"}}}), (Json{{"ok", false}, {"error", "未知表格：X、Y"}}));
  EXPECT_TRUE(window.last_name.empty());  // no dialog was shown
}

TEST_F(Export, ProposedNameDialogAndPath) {
  computed();
  ScriptedWindow window;
  api.set_window(&window);
  const std::string date = xlsx::today_yyyymmdd();
  // Between them the cases give `tables` as a string, a list and null, and `lang` missing, null
  // and set. One table puts its own name into the file name, two give Selected_Tables and null
  // gives All_Tables; a missing or null `lang` means bi. The ending is matched without case, so
  // report.XLSX stays, while report.xls becomes report.xls.xlsx.
  struct Case {
    Json args;
    std::optional<std::string> chosen;
    std::string proposed, written, lang;
  } cases[] = {
      {{{"tables", "损益表"}}, "report.XLSX", "Tarvo_Financial_Model_Income_Statement_" + date + "_Bilingual.xlsx",
       "report.XLSX", "bi"},
      {{{"lang", nullptr}, {"tables", {"损益表", "核心指标"}}}, "report.xls",
       "Tarvo_Financial_Model_Selected_Tables_" + date + "_Bilingual.xlsx", "report.xls.xlsx", "bi"},
      {{{"lang", "en"}, {"tables", {"核心指标"}}}, "book", "Tarvo_Financial_Model_Key_Metrics_" + date + "_English.xlsx",
       "book.xlsx", "en"},
      {{{"lang", "pair"}, {"tables", nullptr}}, std::nullopt, "Tarvo_Financial_Model_All_Tables_" + date + "_zh_en.xlsx",
       "", "pair"},
  };
  for (const auto& c : cases) {
    // Chosen files go under root while the dialog starts in home, so a workbook written to the
    // wrong one of the two is noticed.
    window.answer = c.chosen ? std::optional<std::string>((root / *c.chosen).string()) : std::nullopt;
    Json r = api.call("export", c.args);
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(window.last_name, c.proposed);
    ASSERT_EQ(window.last_filters.size(), 1u);
    EXPECT_EQ(window.last_filters[0].name, "Excel 工作簿 (*.xlsx)");
    EXPECT_EQ(window.last_folder, home.string());  // no Desktop folder: the home folder
    // A dismissed dialog still writes, to the proposed name in the start folder.
    const fs::path expected = c.written.empty() ? home / c.proposed : root / c.written;
    EXPECT_EQ(r, (Json{{"ok", true}, {"path", expected.string()}, {"lang", c.lang}}));
    EXPECT_TRUE(is_zip(expected)) << expected;
  }
}

TEST_F(Export, PairLanguagesFromTheKeptRun) {
  // The export arguments below name no language: the pair comes from the form of this run. With
  // the second language set to none the suffix is _en, where the default form gave _zh_en.
  computed({{"ui_lang", "English 英语 (en)"}, {"ui_lang2", "无（单语言）"}});
  ScriptedWindow window;
  // With a Desktop folder present the dialog starts there instead of in home.
  fs::create_directories(home / "Desktop");
  window.fail_with = "no portal";  // a failed dialog writes to the proposed name as well
  api.set_window(&window);
  Json r = api.call("export", {{"lang", "pair"}, {"tables", {"核心指标"}}});
  const std::string name = "Tarvo_Financial_Model_Key_Metrics_" + xlsx::today_yyyymmdd() + "_en.xlsx";
  EXPECT_EQ(r, (Json{{"ok", true}, {"path", (home / "Desktop" / name).string()}, {"lang", "pair"}}));
  EXPECT_EQ(window.last_folder, (home / "Desktop").string());
}

// A language mode outside the list is refused by every door, before a dialog or a
// file: it used to write a bilingual workbook under the name of the mode asked for.
TEST_F(Export, UnknownLanguageModeRefused) {
  computed();
  ScriptedWindow window;
  api.set_window(&window);
  // A usable answer is ready, so a call that got as far as the dialog would leave w.xlsx behind
  // and fail the check at the end.
  window.answer = (root / "w.xlsx").string();
  const std::string modes = "bi, en, zh-CN, zh-TW, pair, mono";
  // A language code is not a mode, an empty string does not count as missing the way null does,
  // and case and a trailing space both matter.
  for (const char* lang : {"fr", "zh", "", "BI", "en "}) {
    const std::string error = std::string("未知语言模式：") + lang + "（可选 " + modes + "）· Unknown language mode: " + lang +
                              " (one of " + modes + ")";
    const Json want = {{"ok", false}, {"error", error}};
    EXPECT_EQ(api.call("export", {{"lang", lang}}), want) << lang;
    EXPECT_EQ(api.export_to_path((root / "p.xlsx").string(), {{"lang", lang}}), want) << lang;
    // A new Download for each mode, so empty bytes speak for this call alone.
    Api::Download file;
    EXPECT_EQ(api.export_download({{"lang", lang}}, file), want) << lang;
    EXPECT_TRUE(file.bytes.empty()) << lang;
  }
  EXPECT_TRUE(window.last_name.empty());
  EXPECT_FALSE(fs::exists(root / "w.xlsx"));
  EXPECT_FALSE(fs::exists(root / "p.xlsx"));
}

TEST_F(Export, HeadlessExportAndWriterFailure) {
  computed();
  // The headless form also appends .xlsx to a path without it, and the reply carries the completed
  // path.
  Json r = api.export_to_path((root / "out").string(), {{"lang", "zh-TW"}});
  EXPECT_EQ(r, (Json{{"ok", true}, {"path", (root / "out.xlsx").string()}, {"lang", "zh-TW"}}));
  EXPECT_TRUE(is_zip(root / "out.xlsx"));
  // The parent folder does not exist and is not created for the caller; the failure comes back as
  // a reply, not as an exception.
  r = api.export_to_path((root / "missing" / "out.xlsx").string(), Json::object());
  EXPECT_FALSE(r["ok"].get<bool>());
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("导出失败：")) << r.dump();
}

// The mono mode writes one language alone, and only a language the program can
// write: the call names `langs` when the code is missing, doubled or without a pack.
TEST_F(Export, MonoModeWritesOneLanguageAlone) {
  // The sandbox gets packs for ru and ar from the source tree. English is written below without a
  // pack being copied for it.
  for (const char* code : {"ru", "ar"})
    fs::copy_file(fs::path(TARVO_SOURCE_DIR) / "web" / "i18n" / (std::string(code) + ".json"),
                  web / "i18n" / (std::string(code) + ".json"));
  computed();
  const std::string date = xlsx::today_yyyymmdd();
  struct Written {
    std::string code, name;
  } written[] = {
      {"ru", "Tarvo_Financial_Model_Sources_and_Uses_" + date + "_ru.xlsx"},
      {"ar", "Tarvo_Financial_Model_Sources_and_Uses_" + date + "_ar.xlsx"},
      {"en", "Tarvo_Financial_Model_Sources_and_Uses_" + date + "_en.xlsx"},
  };
  for (const auto& w : written) {
    Api::Download d;
    const Json r = api.export_download({{"lang", "mono"}, {"langs", {w.code}}, {"tables", {"资金来源与运用"}}}, d);
    EXPECT_EQ(r, (Json{{"ok", true}, {"name", w.name}, {"lang", "mono"}})) << w.code;
    const fs::path path = root / w.name;
    write_text(path, d.bytes);
    const xlsx::ReadBook b = xlsx::read_workbook(path);
    // The sheet keeps its English name in every language; only the cells are translated.
    ASSERT_EQ(b.sheet_names(), std::vector<std::string>{"Sources and Uses"});
    for (const auto& [rc, cell] : b.sheets[0].cells)
      EXPECT_FALSE(xlsx::has_cjk(cell.text)) << w.code << " " << xlsx::cell_ref(rc.first, rc.second) << ": " << cell.text;
  }
  // In order: no code, an empty list, two codes, the word for no second language, a code without a
  // pack, and a path that would leave the pack folder if it were joined unchecked.
  for (const Json& langs : {Json(nullptr), Json::array(), Json{"ru", "en"}, Json{"none"}, Json{"xx"}, Json{"../ru"}}) {
    const Json r = api.export_to_path((root / "mono.xlsx").string(), {{"lang", "mono"}, {"langs", langs}});
    EXPECT_FALSE(r["ok"].get<bool>()) << langs.dump();
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("langs：")) << r.dump();
    EXPECT_NE(r["error"].get<std::string>().find(" · langs: "), std::string::npos) << r.dump();
  }
  EXPECT_FALSE(fs::exists(root / "mono.xlsx"));
}

}  // namespace
}  // namespace tarvo::test
