// The desktop window host as `main` sees it: open the window on the page, bind the
// page's calls, run the window loop. Dialogs and destruction come from WindowHost,
// which is all the Api ever sees. One implementation per platform (GTK/WebKit today).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window_host.hpp"

namespace tarvo::shell {

struct WindowSpec {
  std::string title;
  int width = 1460;
  int height = 940;
  int min_width = 1180;
  int min_height = 720;
  std::string background = "#eef2f6";  // what shows before the page paints
  std::filesystem::path asset_dir;      // the only folder the view may show pages from
  std::filesystem::path page;           // the start page, inside asset_dir
  bool developer_extras = false;        // the web inspector; debug builds only
};

// Serves one page call on a worker thread: returns the reply, or throws; what() of
// the exception becomes the error text of the page's rejected Promise.
using CallHandler = std::function<nlohmann::ordered_json(const std::string& name, const nlohmann::ordered_json& args)>;

class DesktopHost : public WindowHost {
 public:
  // Creates the window, showing setup.page, with `calls` behind window.tarvoNative.
  virtual void open(const WindowSpec& setup, CallHandler calls) = 0;
  // Runs the window loop on the calling (main) thread until the window is gone.
  virtual void run() = 0;
  // After run(): waits up to `limit` for page calls still running. False when some
  // are still busy (a slow network fetch): the caller should not tear down what they use.
  virtual bool drain(std::chrono::milliseconds limit) = 0;
};

// The platform's host, or null when no window can be opened (no display).
std::unique_ptr<DesktopHost> make_desktop_host(int& argc, char**& argv);

}  // namespace tarvo::shell
