// The desktop window host as `main` sees it: open the window on the page, bind the
// page's calls, run the window loop. Dialogs and destruction come from WindowHost,
// which is all the Api ever sees. One implementation per platform (GTK/WebKit today).
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window_host.hpp"

namespace tarvo::shell {

struct WindowSettings {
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

// Where the window opens on a screen whose work area (the monitor less panels and
// docks) is `area`: the asked size where it fits, else the work area's; never
// below the minimum unless the screen itself is smaller; centred in the area.
struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0, min_width = 0, min_height = 0;
};
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};
inline WindowPlacement place_window(const WindowSettings& setup, const ScreenArea& area) {
  WindowPlacement p;
  if (area.width <= 0 || area.height <= 0) {  // no monitor known: as asked
    p.width = setup.width, p.height = setup.height;
    p.min_width = setup.min_width, p.min_height = setup.min_height;
    return p;
  }
  p.min_width = std::min(setup.min_width, area.width);
  p.min_height = std::min(setup.min_height, area.height);
  p.width = std::max(std::min(setup.width, area.width), p.min_width);
  p.height = std::max(std::min(setup.height, area.height), p.min_height);
  p.x = area.x + (area.width - p.width) / 2;
  p.y = area.y + (area.height - p.height) / 2;
  return p;
}

// Serves one page call on a worker thread: returns the reply, or throws; what() of
// the exception becomes the error text of the page's rejected Promise.
using CallHandler = std::function<nlohmann::ordered_json(const std::string& name, const nlohmann::ordered_json& args)>;

class DesktopHost : public WindowHost {
 public:
  // Creates the window, showing setup.page, with `calls` behind window.tarvoNative.
  virtual void open(const WindowSettings& setup, CallHandler calls) = 0;
  // Runs the window loop on the calling (main) thread until the window is gone.
  virtual void run() = 0;
  // After run(): waits up to `limit` for page calls still running. False when some
  // are still busy (a slow network fetch): the caller should not tear down what they use.
  virtual bool drain(std::chrono::milliseconds limit) = 0;
};

// The platform's host, or null when no window can be opened (no display).
std::unique_ptr<DesktopHost> make_desktop_host(int& argc, char**& argv);

}  // namespace tarvo::shell
