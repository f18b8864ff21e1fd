// Where the program keeps the user's files: the profiles and the last session, and the
// snapshot of the last good market-data refresh.
#pragma once

#include <filesystem>

namespace tarvo::base {

// $HOME, else the password database's home folder, else "/" (USERPROFILE on Windows).
std::filesystem::path home_dir();
// The platform's folder for application data: $XDG_DATA_HOME or ~/.local/share on
// Linux, %APPDATA% on Windows, ~/Library/Application Support on macOS. Read from the
// environment on every call.
std::filesystem::path data_home();

}  // namespace tarvo::base
