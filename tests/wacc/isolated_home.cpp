// Every test of this program runs against a throw-away home and data folder,
// and every source and relay address points at a closed loopback port, so no
// test can read the user's snapshot or reach beyond 127.0.0.1 by accident.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct IsolatedHome {
  std::filesystem::path root;
  IsolatedHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-wacc-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "data");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const char* closed = "https://127.0.0.1:9";
    setenv("TARVO_FRED_URL", (std::string(closed) + "/graph/fredgraph.csv?id=DGS10").c_str(), 1);
    setenv("TARVO_CTRYPREM_URL", (std::string(closed) + "/New_Home_Page/datafile/ctryprem.html").c_str(), 1);
    setenv("TARVO_BETAS_URL", (std::string(closed) + "/New_Home_Page/datafile/BetasGlobal.html").c_str(), 1);
    setenv("TARVO_RELAY_RAW", "", 1);
    setenv("TARVO_RELAY_CORS", "", 1);
    setenv("TARVO_RELAY_READER", "", 1);
    unsetenv("TARVO_CA_FILE");
  }
  ~IsolatedHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

const IsolatedHome isolated_home;

}  // namespace
