// The desktop host on GTK 3 and WebKitGTK: one window, one web view, the page's calls
// served on worker threads and answered on the window's thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_guard.hpp"
#include "shell/desktop/desktop_host.hpp"
#include "shell/desktop/native_bridge.hpp"

namespace tarvo::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Local pages may use their own files and inline code; nothing is fetched from elsewhere.
constexpr const char* kContentPolicy =
    "default-src file: data: blob: 'unsafe-inline'; script-src file: 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// An exception's text may hold bytes that are not UTF-8. The replace handler swaps them for
// U+FFFD, where the default handler would throw, and answer_error runs inside catch blocks of a
// detached thread, where a throw ends the process.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The answer envelope of native_bridge.hpp.
std::string answer_reply(const Json& reply) { return dump(Json{{"reply", reply}}); }
std::string answer_error(std::string_view text) { return dump(Json{{"error", std::string(text)}}); }

// "*.*" would hide files without a dot: on this platform "all files" is "*".
std::string gtk_pattern(const std::string& p) { return p == "*.*" ? "*" : p; }

// Both paths canonical.
bool inside(const fs::path& child, const fs::path& root) {
  fs::path rel = child.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Symlinks are resolved as far as the path exists and the rest is only normalised, so a missing
// file still gets a path. An error gives an empty path, which own_page takes as a refusal.
fs::path canonical_or_empty(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : out;
}

class GtkHost;

// One page call in flight: owns a reference to the page's pending reply.
struct CallJob {
  GtkHost* host;
  std::string name;
  Json args;
  // Holds its own reference, as does context, because the answer comes long after on_message has
  // returned; deliver releases both.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Written by the worker before the job is queued and read by deliver afterwards, so it needs no
  // lock.
  std::string answer;
};

// One file dialog, asked for by a worker that waits on `done`.
struct DialogJob {
  // The job lives on the stack of ask(), so nothing may touch it once `done` is set.
  GtkHost* host;
  bool save;
  std::string folder;
  std::string suggested_name;
  std::vector<FileFilter> filters;
  // Set exactly once, by show_dialog, on_dialog_response or fail_open_dialogs. No path and an
  // empty error text together mean the user cancelled.
  std::promise<std::pair<std::optional<std::string>, std::string>> done;  // path, or error text
  GtkFileChooserNative* dialog = nullptr;
};

// Widgets, dialogs and answers belong to the window thread; page calls run on detached workers.
// Workers reach the window through the main context, and otherwise share with it only the atomic
// closed_ and the busy count under mu_.
class GtkHost final : public DesktopHost {
 public:
  // Must run on the thread that will run the loop: ask() compares its caller with this id.
  GtkHost() : gtk_thread_(std::this_thread::get_id()) {}

  ~GtkHost() override {
    // The timer's callback holds a bare pointer to this host, and it can still be pending when the
    // window went some other way.
    if (close_source_) g_source_remove(close_source_);
    if (window_) gtk_widget_destroy(window_);
  }

  // The work area of the monitor the window opens on (the primary one, else the
  // first); empty when the display names none.
  static ScreenArea work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor set. An empty area in the end makes place_window keep
    // the asked sizes.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    return ScreenArea{r.x, r.y, r.width, r.height};
  }

  void open(const WindowSettings& setup, CallHandler calls) override {
    calls_ = std::move(calls);
    // Canonical once here, because own_page compares canonical paths. If this fails the root stays
    // empty and file pages are refused, the start page among them.
    asset_root_ = canonical_or_empty(setup.asset_dir);

    WebKitWebContext* web_context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the channel is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(BRIDGE_CHANNEL).c_str(), nullptr);
    // Injected at document start, so the bridge is there before the page's own scripts run, and in
    // the top frame only.
    WebKitUserScript* script =
        webkit_user_script_new(std::string(BRIDGE_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, setup.developer_extras);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

    // The content manager can only be given at construction, hence the set-up above comes first.
    // The view takes its own references to both objects, so ours are dropped below; the view
    // itself is floating until the container takes it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, "settings", settings, "default-content-security-policy",
                                         kContentPolicy, nullptr));
    g_object_unref(content);
    g_object_unref(settings);

    GdkRGBA background;
    if (!gdk_rgba_parse(&background, setup.background.c_str())) gdk_rgba_parse(&background, "white");
    webkit_web_view_set_background_color(view_, &background);
    // Connected before the load, so the start page passes the same check as later navigations.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), setup.title.c_str());
    // With the default sizes on a 1366 by 738 area at (0, 30), the window opens 1366 by 738 at (0,
    // 30), with minimum 1180 by 720.
    const WindowPlacement place = place_window(setup, work_area());
    gtk_window_set_default_size(GTK_WINDOW(window_), place.width, place.height);
    GdkGeometry limits{};
    limits.min_width = place.min_width;
    limits.min_height = place.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (place.width > 0) gtk_window_move(GTK_WINDOW(window_), place.x, place.y);
    paint_window_background(setup.background);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // g_filename_to_uri takes only absolute paths and returns null on failure; the blank page then
    // loads, which own_page accepts.
    gchar* uri = g_filename_to_uri(fs::absolute(setup.page).c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(view_, uri ? uri : "about:blank");
    g_free(uri);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  void run() override {
    // With the window already gone, on_destroy has run and nothing would be left to end the loop.
    if (window_) gtk_main();
  }

  bool drain(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mu_);
    // Counts handlers, not deliveries: busy_ falls once an answer is queued, so true does not mean
    // that deliver has run.
    return idle_.wait_for(lock, limit, [this] { return busy_ == 0; });
  }

  std::optional<std::string> save_dialog(const std::string& folder, const std::string& suggested_name,
                                         const std::vector<FileFilter>& filters) override {
    return ask(true, folder, suggested_name, filters);
  }

  std::optional<std::string> open_dialog(const std::string& folder, const std::vector<FileFilter>& filters) override {
    return ask(false, folder, "", filters);
  }

  void close_after(std::chrono::milliseconds delay) noexcept override {
    // Only a shortcut for a window already gone; start_close_timer checks again on the window
    // thread.
    if (closed_) return;
    using Task = std::pair<GtkHost*, guint>;
    // Callable from a worker: while gtk_main runs, the window thread owns the default context, so
    // the lambda runs there. The Task on the heap carries the delay across, and the lambda frees
    // it.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Task> task(static_cast<Task*>(data));
          task->first->start_close_timer(task->second);
          return G_SOURCE_REMOVE;
        },
        new Task(this, static_cast<guint>(delay.count())));
  }

 private:
  // ---- the window ------------------------------------------------------------
  void paint_window_background(const std::string& colour) {
    GtkCssProvider* css = gtk_css_provider_new();
    // The provider is added to this window's own style context, so it does not style the child
    // widgets. The context keeps a reference, which is why ours can go.
    std::string rule = "window { background-color: " + colour + "; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  void destroy_now() {
    // Several paths lead here, and the first one wins: on_destroy clears window_, so a later call
    // does nothing.
    if (window_) gtk_widget_destroy(window_);  // on_destroy does the rest
  }

  // Window thread. A second quit while the first is pending changes nothing.
  void start_close_timer(guint ms) {
    if (closed_ || close_source_) return;
    // The first delay counts: after a call with 300 ms, one with 50 ms returns above and the
    // window still closes at 300.
    close_source_ = g_timeout_add(ms, [](gpointer self) -> gboolean {
      auto* host = static_cast<GtkHost*>(self);
      // Cleared first, because returning G_SOURCE_REMOVE ends this source and the destructor must
      // not remove a stale id.
      host->close_source_ = 0;
      host->destroy_now();
      return G_SOURCE_REMOVE;
    }, this);
  }

  // The window manager's close button: let the page run its unload handlers first,
  // but never let a stuck page keep the window open.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // FALSE lets GTK destroy the window at once, so a second click on the close button does not
    // wait for the page.
    if (host->closing_ || !host->view_) return FALSE;
    host->closing_ = true;
    // When the page's handlers are done, WebKit emits "close" and on_view_close destroys the
    // window. The timer below does it after 1.5 seconds otherwise, so a page can delay the closing
    // but not refuse it.
    webkit_web_view_try_close(host->view_);
    g_timeout_add(1500, [](gpointer data) -> gboolean {
      static_cast<GtkHost*>(data)->destroy_now();
      return G_SOURCE_REMOVE;
    }, host);
    return TRUE;
  }

  static void on_view_close(WebKitWebView*, gpointer self) { static_cast<GtkHost*>(self)->destroy_now(); }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // Set before anything else, so that workers asking for a dialog are refused and late answers
    // are dropped while the rest is taken down.
    host->closed_ = true;
    host->window_ = nullptr;
    host->view_ = nullptr;
    host->fail_open_dialogs();
    // The destructor can also bring us here with no loop running, and then there is nothing to
    // quit.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // ---- navigation ------------------------------------------------------------
  bool own_page(const char* uri) const {
    if (!uri) return false;
    std::string_view u(uri);
    if (u == "about:blank" || u == "about:srcdoc") return true;
    if (asset_root_.empty() || !g_str_has_prefix(uri, "file://")) return false;
    // Query and fragment are not part of the file name. A real "?" or "#" in a name is
    // percent-encoded in the URI and survives this cut.
    std::string bare(u.substr(0, u.find_first_of("?#")));
    gchar* file = g_filename_from_uri(bare.c_str(), nullptr, nullptr);
    if (!file) return false;
    fs::path path = canonical_or_empty(file);
    g_free(file);
    return !path.empty() && inside(path, asset_root_);
  }

  static bool web_address(const char* uri) {
    // Other schemes, file: among them, are not handed to the system. The caller has checked for
    // null.
    return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:");
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    // FALSE leaves other decisions, such as those about responses, to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* host = static_cast<GtkHost*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigation in place is allowed; a request for a new window is ignored below even for
    // one of our own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && host->own_page(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A link the user followed goes to the system browser; scripted moves just stop.
    bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (by_user && uri && web_address(uri)) {
      GtkWindow* parent = host->window_ ? GTK_WINDOW(host->window_) : nullptr;
      gtk_show_uri_on_window(parent, uri, GDK_CURRENT_TIME, nullptr);
    }
    return TRUE;
  }

  // ---- page calls ----------------------------------------------------------
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // Reply and context are valid only during this signal unless referenced. From here the job is
    // freed by deliver, on the error path as well.
    auto* job = new CallJob{host, "", Json(), webkit_script_message_reply_ref(reply),
                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), ""};
    std::string error;
    if (!jsc_value_is_string(value)) {
      error = "bridge message is not a text";
    } else {
      gchar* text = jsc_value_to_string(value);
      // The page's messages carry what the user typed and opened: the same guarded
      // parse as every other door (depth, members, values).
      Json message;
      try {
        // Text that does not parse leaves message null, which fails the is_object test below and
        // is answered like any other malformed call.
        message = tarvo::base::parse_json_guarded(text ? text : "");
      } catch (const std::invalid_argument&) {
      }
      g_free(text);
      if (!message.is_object() || !message.contains("name") || !message["name"].is_string())
        error = "bridge message is not a call";
      else {
        job->name = message["name"].get<std::string>();
        // A call without args gets an empty object; the type of args that are present is not
        // checked here.
        job->args = message.contains("args") ? message["args"] : Json::object();
      }
    }
    if (!error.empty()) {
      job->answer = answer_error(error);
      // Already on the window thread, so the error is answered directly, without a worker and
      // without touching busy_.
      deliver(job);
      return TRUE;
    }
    host->start(job);
    return TRUE;
  }

  void start(CallJob* job) {
    {
      std::lock_guard lock(mu_);
      // Counted before the thread exists; otherwise drain could see zero while a call is about to
      // start.
      ++busy_;
    }
    // One thread per call, so a call waiting on a dialog does not hold up the others. The handler
    // must therefore bear being run by several threads at once. The threads are detached, and
    // drain takes the place of a join.
    std::thread([this, job] {
      try {
        job->answer = answer_reply(calls_(job->name, job->args));
      } catch (const std::exception& e) {
        job->answer = answer_error(e.what());
      } catch (...) {
        job->answer = answer_error("unknown failure");
      }
      // WebKit objects may be used only on the window thread. The job belongs to deliver from here
      // on and may already be freed when this returns.
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, job, nullptr);
      std::lock_guard lock(mu_);
      // Notified under the lock: drain cannot return, and its caller cannot destroy the host,
      // until this thread has finished with idle_.
      if (--busy_ == 0) idle_.notify_all();
    }).detach();
  }

  static gboolean deliver(gpointer data) {
    auto* job = static_cast<CallJob*>(data);
    // With the window gone there is no page to answer, but the references and the job are still
    // released.
    if (!job->host->closed_) {
      JSCValue* text = jsc_value_new_string(job->context, job->answer.c_str());
      webkit_script_message_reply_return_value(job->reply, text);
      g_object_unref(text);
    }
    webkit_script_message_reply_unref(job->reply);
    g_object_unref(job->context);
    delete job;
    return G_SOURCE_REMOVE;
  }

  // ---- dialogs ---------------------------------------------------------------
  std::optional<std::string> ask(bool save, const std::string& folder, const std::string& suggested_name,
                                 const std::vector<FileFilter>& filters) {
    // The wait below would block the very thread that has to show the dialog and take its
    // response.
    if (std::this_thread::get_id() == gtk_thread_)
      throw DialogError("a file dialog cannot wait on the window's own thread");
    if (closed_) throw DialogError("the window is closed");
    DialogJob job{this, save, folder, suggested_name, filters, {}, nullptr};
    // Taken before the job is handed over, since another thread may fulfil the promise right
    // after. Blocking on it in answer.get() also keeps `job` alive for the dialog's callbacks.
    auto answer = job.done.get_future();
    g_main_context_invoke(nullptr, show_dialog, &job);
    auto [path, error] = answer.get();
    if (!error.empty()) throw DialogError(error);
    return path;
  }

  static gboolean show_dialog(gpointer data) {
    auto* job = static_cast<DialogJob*>(data);
    GtkHost* host = job->host;
    // Checked again because the window may have gone since ask() looked; both are changed on this
    // thread only, so the result now holds.
    if (host->closed_ || !host->window_) {
      job->done.set_value({std::nullopt, "the window is closed"});
      return G_SOURCE_REMOVE;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, GTK_WINDOW(host->window_), job->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    std::error_code ec;
    // A missing or unreadable folder is skipped and the chooser picks its own. The error_code form
    // keeps an exception from passing through GLib's C frames.
    if (!job->folder.empty() && fs::is_directory(job->folder, ec))
      gtk_file_chooser_set_current_folder(chooser, job->folder.c_str());
    if (job->save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!job->suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, job->suggested_name.c_str());
    } else {
      gtk_file_chooser_set_select_multiple(chooser, FALSE);
    }
    for (const auto& f : job->filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, gtk_pattern(p).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    job->dialog = dialog;
    // Registered before it is shown, so that on_destroy can find the dialog and release its
    // worker.
    host->dialogs_.insert(job);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
  }

  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<DialogJob*>(data);
    std::optional<std::string> path;
    std::string error;
    // Any other response leaves path and error empty, which ask() returns as no choice.
    if (response == GTK_RESPONSE_ACCEPT) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // Null when the choice has no local path, as with some network places; the caller then gets
      // an error rather than a silent cancel.
      if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
        path = file;
        g_free(file);
      } else {
        gchar* uri = gtk_file_chooser_get_uri(chooser);
        error = std::string("the chosen place is not a local file: ") + (uri ? uri : "?");
        g_free(uri);
      }
    }
    job->host->dialogs_.erase(job);
    g_signal_handlers_disconnect_by_data(dialog, job);
    g_object_unref(dialog);
    job->done.set_value({path, error});  // the waiting worker owns job from here on
  }

  // The window went while a dialog was up: its caller must not wait forever.
  void fail_open_dialogs() {
    // Works on a local set, and clears the member because a moved-from set has no specified
    // content.
    auto open = std::move(dialogs_);
    dialogs_.clear();
    for (DialogJob* job : open) {
      // Disconnected before the dialog is destroyed, so that no response can set the promise a
      // second time, which would throw.
      g_signal_handlers_disconnect_by_data(job->dialog, job);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(job->dialog));
      g_object_unref(job->dialog);
      job->done.set_value({std::nullopt, "the window is closed"});
    }
  }

  std::thread::id gtk_thread_;
  // Set in open() before the page loads, then only called, by the workers.
  CallHandler calls_;
  fs::path asset_root_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closing_ = false;
  // Atomic because workers read it in ask() and close_after while on_destroy writes it on the
  // window thread.
  std::atomic<bool> closed_{false};
  guint close_source_ = 0;  // the pending close of close_after; window thread only
  std::set<DialogJob*> dialogs_;  // window thread only

  std::mutex mu_;
  std::condition_variable idle_;
  // Handlers started and not yet finished; guarded by mu_.
  int busy_ = 0;
};

}  // namespace

std::unique_ptr<DesktopHost> make_desktop_host(int& argc, char**& argv) {
  // Unlike gtk_init, this returns false without a display instead of ending the program. It also
  // takes the options GTK knows out of argc and argv, so the program's own parsing should come
  // after it.
  if (!gtk_init_check(&argc, &argv)) return nullptr;
  return std::make_unique<GtkHost>();
}

}  // namespace tarvo::shell
