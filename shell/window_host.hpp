// The desktop window as the Api sees it: file dialogs and destruction.
// A platform host (GTK/WebKit today) implements it; the Api never sees the toolkit.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo::shell {

struct FileFilter {
  std::string name;                   // e.g. "Tarvo 项目文件 (*.tarvomodel;*.json)"
  std::vector<std::string> patterns;  // e.g. {"*.tarvomodel", "*.json"}
};

// A dialog that could not be shown throws DialogError (its what() is the system's
// description); a dismissed dialog returns std::nullopt.
struct DialogError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Both may be called from any thread; the host runs the dialog on its window thread
  // and blocks the caller until the user answers.
  virtual std::optional<std::string> save_dialog(const std::string& folder, const std::string& suggested_name,
                                                 const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::string> open_dialog(const std::string& folder,
                                                 const std::vector<FileFilter>& filters) = 0;
  // Destroys the window `delay` from now, on the window's own loop, which then returns
  // and lets `main` end. Returns at once and may be called from any thread (used by
  // `quit`, whose reply must reach the page before the window goes); the host's own
  // errors are its to swallow.
  virtual void close_after(std::chrono::milliseconds delay) noexcept = 0;
};

}  // namespace tarvo::shell
