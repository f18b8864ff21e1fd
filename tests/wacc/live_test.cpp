// The refresh over real HTTPS: a server on 127.0.0.1 with a certificate from a
// certificate authority made for this test run, serving the three sources and
// acting as each of the three relays.
#include "wacc/wacc_internal.hpp"

#include "files.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace w = tarvo::wacc;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using tarvo::wacc::testing::slurp;

namespace {

// A CA and a server certificate for IP 127.0.0.1, made once per test program.
struct Pki {
  fs::path dir, ca, cert, key;
  Pki() {
    // HOME already points into the throw-away folder when this runs, so the keys land there and
    // vanish with it at exit.
    dir = fs::path(std::getenv("HOME")) / "pki";
    fs::create_directories(dir);
    ca = dir / "ca.pem";
    cert = dir / "server.pem";
    key = dir / "server.key";
    const std::string o = TARVO_OPENSSL;
    const std::string d = dir.string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // signing command reads it. The subjectAltName entry is what a client matches against the host
    // it connects to.
    std::ofstream(dir / "ext.cnf") << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                                      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
    // The order matters: first the self-signed authority, then the server key with its signing
    // request, then the certificate that the authority issues from that request and ext.cnf.
    const std::string cmds[] = {
        o + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=TarvoTestCA"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
            " -keyout " + d + "/ca.key -out " + d + "/ca.pem",
        o + " req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " + d +
            "/server.key -out " + d + "/server.csr",
        o + " x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2"
            " -extfile " + d + "/ext.cnf -out " + d + "/server.pem",
    };
    // std::system returns non-zero when the shell or openssl fails. Throwing here stops the tests
    // before they run with missing certificate files.
    for (const std::string& c : cmds)
      if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed: " + c);
  }
};

// The function-local static delays the work until the first call, inside a running test. A
// namespace-scope object could be built before the one that redirects HOME, since the order across
// source files is not fixed.
const Pki& pki() {
  static const Pki p;
  return p;
}

// Changes environment variables for one scope. Instances nest: an inner one puts back what the
// outer one had set, so a relay switched on in a loop body is off again before the next round.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    // Only the first set of a name saves the old value, so setting it twice still restores the
    // value from before the scope. An empty optional records that the variable was not set at all.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // The casts to void give both branches of the conditional the same type, since only the calls'
    // effects matter.
    for (const auto& [k, v] : saved_) v ? (void)setenv(k.c_str(), v->c_str(), 1) : (void)unsetenv(k.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class PageServer {
 public:
  // The switches are atomic because the test thread writes them while the server's worker threads
  // read them.
  std::atomic<bool> direct_down{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> short_direct{false};  // direct answers too short to be a page

  // Calling pki() in the initialiser makes sure the certificate files exist before the TLS server
  // loads them.
  PageServer() : srv_(pki().cert.c_str(), pki().key.c_str()) {
    srv_.Get("/src/.*", [this](const httplib::Request& req, httplib::Response& res) {
      // Recorded before the switches are looked at, so a direct request that is turned down still
      // counts in hits().
      record("direct", req);
      if (direct_down) return void(res.status = 503);
      if (short_direct) return res.set_content(std::string(500, 'x'), "text/plain");
      serve(req.path, res);
    });
    srv_.Get("/raw", [this](const httplib::Request& req, httplib::Response& res) {
      record("raw", req);
      serve_target(req.get_param_value("url"), res);
    });
    // The address arrives percent-encoded, so its own = and & do not split the query. It parses as
    // a single parameter whose name is the decoded address and whose value is empty.
    srv_.Get("/cors/", [this](const httplib::Request& req, httplib::Response& res) {
      record("cors", req);
      // The whole query is the encoded address.
      serve_target(req.params.size() == 1 ? req.params.begin()->first : "", res);
    });
    // This relay gets the address unencoded as part of the path. A query in it is parsed off as
    // the request's own, so the captured target ends before the question mark.
    srv_.Get("/reader/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      record("reader", req);
      serve_target(std::string(req.matches[1]), res);
    });
    srv_.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"));
    });
    srv_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        const std::string chunk(1 << 16, 'x');
        // Sends 65536 bytes at a time until write reports that the client has gone; returning
        // false then ends the response.
        while (sink.write(chunk.data(), chunk.size())) {
        }
        return false;
      });
    });
    srv_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        // After one byte nothing more is sent for up to 100 x 50 ms, about 5 seconds, well beyond
        // the one-second limit the test passes. Checking stop lets the server shut down without
        // waiting that out.
        for (int i = 0; i < 100 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
    });
    // Binding happens before the thread starts, so port_ is fixed by the time any handler calls
    // base() and needs no lock. The constructor returns only once the server is running, so tests
    // can connect at once.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~PageServer() {
    // Set first, so that a handler still in the stalling loop leaves it within about 50 ms and the
    // join does not wait for the full stall.
    stop = true;
    srv_.stop();
    thread_.join();
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Pages are keyed by path without the query; a second call for the same path replaces the body,
  // even while the server runs.
  void page(const std::string& path, std::string body) {
    std::lock_guard lock(m_);
    pages_[path] = std::move(body);
  }
  // Returns a copy made under the lock, so the caller can go through it while requests are still
  // being recorded.
  std::vector<std::string> hits() {
    std::lock_guard lock(m_);
    return hits_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(m_);
    return agents_;
  }
  std::string last_target() {
    std::lock_guard lock(m_);
    return last_target_;
  }

  // Points the three sources at this server and switches the relays off.
  void use_as_sources(ScopedEnv& env) {
    env.set("TARVO_FRED_URL", base() + "/src/graph/fredgraph.csv?id=DGS10");
    env.set("TARVO_CTRYPREM_URL", base() + "/src/New_Home_Page/datafile/ctryprem.html");
    env.set("TARVO_BETAS_URL", base() + "/src/New_Home_Page/datafile/BetasGlobal.html");
    env.set("TARVO_RELAY_RAW", "");
    env.set("TARVO_RELAY_CORS", "");
    env.set("TARVO_RELAY_READER", "");
    // Makes the client accept certificates issued by the test authority; without it every request
    // to this server would fail verification.
    env.set("TARVO_CA_FILE", pki().ca.string());
  }

 private:
  void record(const char* kind, const httplib::Request& req) {
    // One lock covers both lists, so entries with the same index belong to the same request.
    std::lock_guard lock(m_);
    hits_.push_back(std::string(kind) + " " + req.path);
    agents_.push_back(req.get_header_value("User-Agent"));
  }
  void serve(const std::string& path, httplib::Response& res) {
    std::lock_guard lock(m_);
    auto it = pages_.find(path);
    if (it == pages_.end()) return void(res.status = 404);
    // The declared charset fits the Latin-1 bytes that ctry_page puts into the country table.
    res.set_content(it->second, "text/html; charset=ISO-8859-1");
  }
  // The inner block releases the mutex before serve() takes it again; std::mutex is not recursive,
  // so holding it across that call would deadlock.
  void serve_target(const std::string& target, httplib::Response& res) {
    {
      std::lock_guard lock(m_);
      last_target_ = target;
    }
    // Only addresses on this server are relayed. The base and any query are cut off, so base() +
    // "/src/graph/fredgraph.csv?id=DGS10" looks up "/src/graph/fredgraph.csv".
    if (target.rfind(base(), 0) != 0) return void(res.status = 400);
    std::string path = target.substr(base().size());
    path = path.substr(0, path.find('?'));
    serve(path, res);
  }

  httplib::SSLServer srv_;
  int port_ = 0;
  std::thread thread_;
  // Guards pages_, hits_, agents_ and last_target_, which the test thread and the server's workers
  // share.
  std::mutex m_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> hits_, agents_;
  std::string last_target_;
};

// Row d carries the yield 4.dd, so 30 days end at 4.30 and an expected rate of 0.043. The two
// closing rows hold a dot instead of a number, so the reader must step back to the last row with a
// value. The fixed month has 30 days, which bounds the argument.
std::string fred_page(int days) {
  std::string s = "observation_date,DGS10\n";
  for (int d = 1; d <= days; ++d) {
    char line[64];
    std::snprintf(line, sizeof line, "2026-09-%02d,4.%02d\n", d, d);
    s += line;
  }
  return s + "2026-10-01,.\n2026-10-02,.\n";
}

std::string pct(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f%%", v);
  return b;
}

// The first n embedded countries, China with a changed spread, one name the
// embedded table lacks; Latin-1 bytes as the real page sends them.
std::string ctry_page(std::size_t n) {
  std::string s = "<html><body><table><tr><th>Country</th><th>Rating</th><th>Default Spread</th><th>CRP</th>"
                  "<th>ERP</th><th>Tax</th></tr>\n";
  // The table is indexed without a bounds check, so n must not exceed its length.
  for (std::size_t i = 0; i < n; ++i) {
    const w::CountryRow& r = w::COUNTRY_DB[i];
    std::string name(r.name);
    // The source text spells the name in UTF-8, while the page carries the single byte F4 for the
    // accented letter. The refresh has to convert it for the name to be found again.
    if (name == "Côte d'Ivoire") name = "C\xF4te d'Ivoire";
    const double ds = name == "China" ? 0.70 : r.ds;
    s += "<tr><td>" + name + "</td><td>" + std::string(r.rating) + "</td><td>" + pct(ds) + "</td><td>" +
         pct(r.crp) + "</td><td>" + pct(r.terp) + "</td><td>" + pct(r.tax) + "</td></tr>\n";
  }
  return s + "</table></body></html>";
}

std::string beta_page(std::size_t n) {
  std::string s = "<table><tr><td>Industry Name</td><td>Number of firms</td><td>Beta</td><td>D/E Ratio</td>"
                  "<td>Effective Tax rate</td><td>Unlevered beta</td></tr>\n";
  // Each beta is raised by 0.01 so that live figures differ from the embedded ones. std::to_string
  // rounds to six decimals before the cut to four characters: 0.98 becomes 0.990000 and then 0.99.
  // This keeps two decimals only for values from 0 to below 10.
  for (std::size_t i = 0; i < n; ++i)
    s += "<tr><td>" + std::string(w::SECTOR_BU[i].name) + "</td><td>100</td><td>1.00</td><td>20%</td><td>15%</td><td>" +
         std::to_string(w::SECTOR_BU[i].beta_u + 0.01).substr(0, 4) + "</td></tr>\n";
  return s + "</table>";
}

// Every test gets a new fixture, hence its own server, port and empty hit list. The server is
// declared after env, so it stops before the variables are restored.
class LiveRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // Starts without a snapshot, so a result marked "cache" can only come from one written during
    // the test itself.
    fs::remove_all(w::APP_DIR(), ec);
    server.use_as_sources(env);
    server.page("/src/graph/fredgraph.csv", fred_page(30));
    server.page("/src/New_Home_Page/datafile/ctryprem.html", ctry_page(178));
    server.page("/src/New_Home_Page/datafile/BetasGlobal.html", beta_page(96));
  }
  ScopedEnv env;
  PageServer server;
};

}  // namespace

TEST_F(LiveRefresh, DirectFetchWritesTheSnapshot) {
  const w::MarketData md = w::live_data(true);
  EXPECT_EQ(md["source"], "live") << md["error"];
  EXPECT_EQ(md["live"], true);
  EXPECT_TRUE(md["error"].is_null());
  EXPECT_EQ(md["rf_usd"], 0.043);
  EXPECT_EQ(md["asof"], "2026-09-30");
  EXPECT_EQ(md["countries"].size(), 178u);
  // The comparison of doubles is exact, so the expected value is written as a division by 100 and
  // not as a rounded literal.
  EXPECT_EQ(md["countries"]["China"]["ds"], 0.70 / 100);
  EXPECT_TRUE(md["countries"].contains("Côte d'Ivoire"));
  EXPECT_EQ(md["sectors"]["Advertising"], 0.99);
  for (const std::string& a : server.agents()) EXPECT_EQ(a, "curl/8.0");
  EXPECT_EQ(server.hits().size(), 3u);

  const std::string file = slurp(w::CACHE());
  // The snapshot is one line with a space after each colon and accented letters written as plain
  // UTF-8, not as escapes.
  EXPECT_EQ(file.find('\n'), std::string::npos);
  EXPECT_NE(file.find("\"Côte d'Ivoire\": {\"rating\": \"Ba2\""), std::string::npos);
  const json snap = json::parse(file);
  std::vector<std::string> members;
  for (const auto& [k, v] : snap.items()) members.push_back(k);
  // The ordered JSON type keeps members as they stand in the file, so this checks their order as
  // well as their names.
  EXPECT_EQ(members, (std::vector<std::string>{"fetched_at", "asof", "rf_usd", "rf_cny", "countries", "sectors"}));
  EXPECT_EQ(snap["fetched_at"].get<std::string>().size(), 19u);
  EXPECT_EQ(snap["rf_cny"], 1.679 / 100);

  // Afterwards the same data comes from the snapshot, without a request.
  const w::MarketData cached = w::live_data(false);
  EXPECT_EQ(cached["source"], "cache");
  EXPECT_EQ(cached["live"], false);
  EXPECT_EQ(cached["countries"], md["countries"]);
  EXPECT_EQ(cached["fetched_at"], snap["fetched_at"]);
  EXPECT_EQ(server.hits().size(), 3u);
}

TEST_F(LiveRefresh, EachRelayStandsInForAFailedDirectFetch) {
  server.direct_down = true;
  struct Case { const char* env; std::string base; const char* kind; };
  for (const Case& c : {Case{"TARVO_RELAY_RAW", server.base(), "raw"},
                        Case{"TARVO_RELAY_CORS", server.base() + "/cors", "cors"},
                        Case{"TARVO_RELAY_READER", server.base() + "/reader", "reader"}}) {
    // Declared inside the loop so that just one relay is on in each round.
    ScopedEnv relay;
    relay.set(c.env, c.base);
    const std::size_t before = server.hits().size();
    const w::MarketData md = w::live_data(true);
    EXPECT_EQ(md["source"], "live") << c.kind;
    const auto hits = server.hits();
    // Each of the three sources makes a failed direct request followed by a relayed one, which
    // gives six. The sources are fetched in turn, so the last relayed address is that of the betas
    // page.
    ASSERT_EQ(hits.size(), before + 6) << c.kind;
    EXPECT_EQ(hits[before].rfind("direct ", 0), 0u);
    EXPECT_EQ(hits[before + 1].rfind(c.kind, 0), 0u) << hits[before + 1];
    EXPECT_EQ(server.last_target(), server.base() + "/src/New_Home_Page/datafile/BetasGlobal.html") << c.kind;
  }
  // With all three relays set, the direct address comes first. The first two relays get it
  // percent-encoded in their query, while the third has it appended unchanged.
  EXPECT_EQ(w::detail::attempts("https://h/p?id=1", {"", "", "", "https://r1", "https://r2", "https://r3", ""}),
            (std::vector<std::string>{"https://h/p?id=1", "https://r1/raw?url=https%3A%2F%2Fh%2Fp%3Fid%3D1",
                                      "https://r2/?https%3A%2F%2Fh%2Fp%3Fid%3D1", "https://r3/https://h/p?id=1"}));
  // Letters, digits and - . _ ~ stay as they are. Everything else is encoded byte by byte, so the
  // accented letter gives two groups.
  EXPECT_EQ(w::detail::quote("aZ09-._~ :/?=&%é"), "aZ09-._~%20%3A%2F%3F%3D%26%25%C3%A9");
}

TEST_F(LiveRefresh, ShortAnswerMovesOnToTheNextAttempt) {
  server.short_direct = true;  // exactly 500 characters: not a page
  env.set("TARVO_RELAY_RAW", server.base());
  const w::MarketData md = w::live_data(true);
  EXPECT_EQ(md["source"], "live");
  const auto hits = server.hits();
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[0], "direct /src/graph/fredgraph.csv");
  EXPECT_EQ(hits[1], "raw /raw");
}

TEST_F(LiveRefresh, AcceptanceNeedsFiftyCountriesAndThirtySectors) {
  struct Case { std::size_t countries, sectors; bool accepted; };
  // The first two cases each miss one limit by one while the other table is full; the third meets
  // both limits exactly, so the limits are inclusive.
  for (const Case& c : {Case{49, 96, false}, Case{178, 29, false}, Case{50, 30, true}}) {
    std::error_code ec;
    fs::remove_all(w::APP_DIR(), ec);
    // The old rate of 0.04 differs from the served 0.043, so the rate alone tells whether the old
    // snapshot was used.
    const json old = json::parse(R"({"fetched_at":"2026-01-01T00:00:00","asof":"2025-12-31","rf_usd":0.04,
                                     "rf_cny":0.01679,"countries":{},"sectors":{}})");
    w::write_cache(old);
    const std::string before = slurp(w::CACHE());
    server.page("/src/New_Home_Page/datafile/ctryprem.html", ctry_page(c.countries));
    server.page("/src/New_Home_Page/datafile/BetasGlobal.html", beta_page(c.sectors));
    const w::MarketData md = w::live_data(true);
    EXPECT_EQ(md["source"], c.accepted ? "live" : "cache") << c.countries << "/" << c.sectors;
    EXPECT_TRUE(md["error"].is_null());
    if (c.accepted) {
      EXPECT_NE(slurp(w::CACHE()), before);
    } else {
      EXPECT_EQ(slurp(w::CACHE()), before) << "a refused refresh leaves the snapshot alone";
      EXPECT_EQ(md["rf_usd"], 0.04);
    }
  }
}

TEST_F(LiveRefresh, EveryAttemptFailing) {
  ScopedEnv off;
  for (const char* name : {"TARVO_FRED_URL", "TARVO_CTRYPREM_URL", "TARVO_BETAS_URL"})
    off.set(name, "https://127.0.0.1:9/unreachable");
  // The server has no route under this path and answers 404, so the relays fail by status while
  // the direct addresses fail to connect.
  off.set("TARVO_RELAY_RAW", server.base() + "/nothing");
  off.set("TARVO_RELAY_CORS", server.base() + "/nothing");
  off.set("TARVO_RELAY_READER", server.base() + "/nothing");
  w::MarketData md = w::live_data(true);
  EXPECT_EQ(md["source"], "fallback");
  EXPECT_EQ(md["live"], false);
  EXPECT_TRUE(md["error"].is_null());

  // With a snapshot in place the same failures end in "cache" instead of "fallback", even though
  // this one has no rates or dates.
  w::write_cache(json::parse(R"({"countries":{},"sectors":{"Power":0.5}})"));
  md = w::live_data(true);
  EXPECT_EQ(md["source"], "cache");
  EXPECT_TRUE(md["error"].is_null());
  EXPECT_EQ(md["sectors"]["Power"], 0.5);
}

TEST_F(LiveRefresh, PeerAndHostAreVerified) {
  const std::string url = server.base() + "/src/graph/fredgraph.csv";
  // Shows first that the address works, so the refusals below come from the changed trust settings
  // or host name.
  ASSERT_TRUE(w::https_get(url));
  ScopedEnv e;
  e.set("TARVO_CA_FILE", "");  // system store only: the test CA is unknown
  EXPECT_FALSE(w::https_get(url));
  e.set("TARVO_CA_FILE", pki().ca.string());
  // The certificate names 127.0.0.1, not localhost.
  EXPECT_FALSE(w::https_get("https://localhost:" + server.base().substr(server.base().rfind(':') + 1) +
                       "/src/graph/fredgraph.csv"));
  EXPECT_FALSE(w::https_get("http://127.0.0.1:9/plain")) << "only HTTPS is spoken";
}

TEST_F(LiveRefresh, RedirectsAreFollowedOverHttpsOnly) {
  const std::string page = server.base() + "/src/graph/fredgraph.csv";
  // The target is quoted so that it travels as the value of the single parameter "to".
  const auto moved = w::https_get(server.base() + "/moved?to=" + w::detail::quote(page));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, fred_page(30));
  EXPECT_FALSE(w::https_get(server.base() + "/moved?to=" + w::detail::quote("http://127.0.0.1:9/plain")));
}

TEST_F(LiveRefresh, HostileServersAreCutOff) {
  // An endless body stops at the size cap; a body that stops moving and a
  // server that never answers stop at the time-out.
  EXPECT_FALSE(w::https_get(server.base() + "/endless"));
  EXPECT_FALSE(w::https_get(server.base() + "/stall", std::chrono::seconds(1)));

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one; getsockname reads it back for the
  // address below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);  // accepted by the kernel, never answered
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  EXPECT_FALSE(w::https_get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", std::chrono::seconds(1)));
  close(fd);
}
