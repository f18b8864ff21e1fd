// Reading a whole file that comes from outside (a project file, a profile, a pack, a
// snapshot, a page asset): only a regular file, and only up to a size, checked on the
// open file before a byte is read. A path may name a FIFO that never ends or never
// opens, a device such as /dev/zero, or a sparse file of terabytes that reads as zeros.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvo::base {

// Project files, profiles, packs and page assets are kilobytes; anything this large is not one.
inline constexpr std::uintmax_t MAX_INPUT_FILE_BYTES = 64u << 20;

// The file's bytes. Throws std::runtime_error "<system reason>: PATH" when it cannot be
// opened or read, std::invalid_argument "not a regular file: PATH" for a folder, FIFO,
// socket or device, and "file too large: PATH (N bytes)" for more than `max_bytes`
// (also when it grows past them while being read).
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes = MAX_INPUT_FILE_BYTES);

// The same checks without reading, for a reader that streams the file itself.
void check_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes = MAX_INPUT_FILE_BYTES);

}  // namespace tarvo::base
