// The user's folders and crash-safe file writes for profiles, project files and
// the last session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::shell {

// "<XDG_DATA_HOME or ~/.local/share>/Tarvo Financial Model/profiles", created with
// its parents on every call (throws std::filesystem::filesystem_error when it cannot be).
std::filesystem::path profile_dir();
// The last-session file inside the profile folder.
std::filesystem::path last_path();

// Writes `content` so that a crash at any moment leaves either the old file or the
// new one: a temporary file beside the target, flushed to disk, then renamed over it.
// Throws std::runtime_error whose what() is the system's description of the failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view content);

// The profile id of a name: trimmed, the characters \ / : * ? " < > | removed,
// trimmed again; "记录" when nothing is left.
std::string profile_id(std::string_view name);

}  // namespace tarvo::shell
