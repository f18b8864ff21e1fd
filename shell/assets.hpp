// Where the program's own files live, and the names it shows: the version, the
// application name and the build stamp, all read from the asset folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::shell {

inline constexpr std::string_view APP_VERSION = "3.7.7";

// The asset folder `web`: $TARVO_ASSET_DIR when set and non-empty (tests point it at
// a folder of their own, named web so the export finds its packs), else <exe dir>/web in the build tree, else
// <exe dir>/../share/tarvo/web after installation.
std::filesystem::path asset_dir();
// A host that is not a program of its own (the Python module, loaded into an
// interpreter elsewhere) names the asset folder that goes with it; $TARVO_ASSET_DIR
// still comes first. Set once, before the first call.
void set_host_asset_dir(std::filesystem::path dir);

// The resource folder: the one that holds `web` (the parent of asset_dir()).
std::filesystem::path resource_dir();  // packs of the workbook export: resource_dir()/web/i18n

// Joins `parts` below the resource folder; a leading "web" is the asset folder.
// asset_path({"web", "index.html"}).
std::filesystem::path asset_path(std::initializer_list<std::string_view> parts);

// The application name of this process, computed once from web/app_name.txt.
const std::string& APP_NAME();

// The naming rule behind APP_NAME for a given base text (the file's content).
std::string app_name(std::string_view base);

// web/build_stamp.txt trimmed, read anew at every call; "" when missing.
std::string build_stamp();

// A whole regular file of at most 64 MiB as bytes (base::read_regular_file): throws
// std::runtime_error with the system's reason, std::invalid_argument for anything else.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvo::shell
