// The desktop program: the self-check with --selftest, else one window on the page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/heap.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"
#include "shell/desktop/desktop_host.hpp"
#include "shell/selftest.hpp"

int main(int argc, char** argv) {
  using namespace tarvo::shell;
  tarvo::base::keep_freed_memory();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--selftest") return run_selftest();
  }

  Api api;
  // No other argument is read: the toolkit sees only the program name.
  int toolkit_argc = 1;
  char* toolkit_args[] = {argv[0], nullptr};
  char** toolkit_argv = toolkit_args;
  auto host = make_desktop_host(toolkit_argc, toolkit_argv);
  if (!host) {
    std::fputs("tarvo: cannot open a window (no display); tarvo-cli serve offers the page to a browser\n", stderr);
    return 1;
  }

  WindowSettings setup;
  setup.title = APP_NAME();
  setup.asset_dir = asset_dir();
  setup.page = asset_path({"web", "index.html"});
#ifndef NDEBUG
  setup.developer_extras = true;
#endif
  host->open(setup, [&api](const std::string& name, const Json& args) { return api.call(name, args); });
  api.set_window(host.get());
  // Until the window closes: by its close button, or by the page's quit (its timer
  // closes the window on this loop, after the reply has gone out).
  host->run();
  api.set_window(nullptr);

  // A call still running (a slow market-data fetch) must not outlive the objects it uses.
  if (!host->drain(std::chrono::seconds(3))) std::_Exit(0);
  return 0;
}
