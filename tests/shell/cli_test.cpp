// tarvo-cli end to end, as a real process: call, session, serve and export.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <sstream>

#include "support.hpp"

namespace tarvo::test {
namespace {

class Cli : public Sandbox {
 protected:
  CliRun cli(std::vector<std::string> args, const std::string& input = "") { return run_cli(std::move(args), input, root); }
  void damage_a_profile() { write_text(profiles() / "bad.json", "{oops"); }
};

TEST_F(Cli, CallExitStatuses) {
  damage_a_profile();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string reply_has;  // a fragment of the one reply line; empty: no reply
  } cases[] = {
      {{"call", "defaults"}, 0, R"("ok":true,"values":{"scenario":"基准")"},
      {{"call", "i18n", R"({"lang":"ZH"})"}, 0, R"({"ok":true,"lang":"zh","table":{}})"},
      {{"call", "compute", R"({"raw":{"display_ccy":""}})"}, 0, R"({"ok":false,"error":"ValueError: 「计价货币」取值无效：","field":"display_ccy"})"},
      {{"call", "save_to_file"}, 0, R"({"ok":false,"error":"窗口未就绪"})"},
      {{"call", "export", "{}"}, 0, R"({"ok":false,"error":"尚未计算"})"},
      {{"call", "load_profile", R"({"pid":"bad"})"}, 1, ""},
      {{"call", "nope"}, 2, ""},
      {{"call", "defaults", "{bad json"}, 2, ""},
      {{"call", "defaults", "[1]"}, 2, ""},
      {{"call"}, 2, ""},
      {{"call", "defaults", "{}", "extra"}, 2, ""},
  };
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    const std::string what = c.args.size() > 1 ? c.args[1] : "call";
    EXPECT_EQ(r.status, c.status) << what << " " << r.err;
    if (c.reply_has.empty()) {
      EXPECT_TRUE(r.out.empty()) << what;
      EXPECT_FALSE(r.err.empty()) << what;
    } else {
      ASSERT_EQ(lines_of(r.out).size(), 1u) << what;
      EXPECT_NE(r.out.find(c.reply_has), std::string::npos) << what << ": " << r.out.substr(0, 300);
    }
  }
}

TEST_F(Cli, CallRepliesLikeThePageReceivesThem) {
  CliRun r = cli({"call", "term_sensitivity", R"({"raw":{"debt_ratio":"0"}})"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json reply = Json::parse(r.out);
  EXPECT_EQ(reply["rows"].size(), 7u);
  EXPECT_EQ(reply["rows"][0]["dscr"], nullptr);  // NaN crosses as null
}

TEST_F(Cli, SessionOneReplyPerRequest) {
  damage_a_profile();
  std::string deep(80, '[');
  deep += std::string(80, ']');
  const std::string input =
      R"({"call":"save_profile","args":{"name":"s1","values":{"a":"1"}}})" "\n"
      R"({"call":"profiles"})" "\n"
      "{oops\n"
      "\n"
      R"({"call":"nope","args":{}})" "\n"
      R"([1,2])" "\n"
      R"({"call":"defaults","args":[]})" "\n"
      R"({"call":"defaults","args":)" + deep + "}\n" +
      R"({"call":"load_profile","args":{"pid":"bad"}})" "\n"
      R"({"call":"current_file","args":null})" "\n"
      R"({"call":"quit"})" "\n";
  CliRun r = cli({"session"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 10u) << r.out;
  std::vector<Json> replies;
  for (const auto& l : lines) replies.push_back(Json::parse(l));
  EXPECT_EQ(replies[0]["id"], "s1");
  EXPECT_EQ(replies[1]["items"][0]["id"], "s1");  // the same Api across lines
  for (int i : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(replies[i]["failed"], true) << lines[i];
  EXPECT_NE(replies[6]["error"].get<std::string>().find("nested too deep"), std::string::npos);
  EXPECT_EQ(replies[8], (Json{{"ok", true}, {"path", nullptr}, {"name", ""}}));
  EXPECT_EQ(replies[9], (Json{{"ok", true}}));
}

TEST_F(Cli, SessionRefusesAnOversizedLine) {
  std::string big = R"({"call":"autosave","args":{"values":{"x":")" + std::string(9u << 20, 'a') + "\"}}}\n";
  CliRun r = cli({"session"}, big + R"({"call":"current_file"})" "\n");
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("request too large"), std::string::npos);
  EXPECT_EQ(Json::parse(lines[1])["ok"], true);
}

TEST_F(Cli, ExportCommand) {
  write_text(root / "project.tarvomodel", R"({"app":"x","values":{"debt_ratio":"60"}})");
  write_text(root / "not-project.json", R"({"items":[]})");
  CliRun r = cli({"export", (root / "project.tarvomodel").string(), (root / "p.xlsx").string(), "--lang", "en", "--tables",
               "核心指标,损益表"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Json::parse(r.out), (Json{{"ok", true}, {"path", (root / "p.xlsx").string()}, {"lang", "en"}}));
  EXPECT_TRUE(read_text(root / "p.xlsx").starts_with("PK"));

  r = cli({"export", "-", (root / "d").string(), "--lang", "pair", "--langs", "ru,en"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Json::parse(r.out)["path"], (root / "d.xlsx").string());

  for (const auto& bad : {root / "absent.json", root / "not-project.json"}) {
    r = cli({"export", bad.string(), (root / "x.xlsx").string()});
    EXPECT_EQ(r.status, 1) << bad;
    Json reply = Json::parse(r.out);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
  }
  r = cli({"export", "-", (root / "x.xlsx").string(), "--tables", "损益表,Nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Json::parse(r.out), (Json{{"ok", false}, {"error", "未知表格：Nope"}}));
  EXPECT_EQ(cli({"export", "-"}).status, 2);
  EXPECT_EQ(cli({"export", "-", "x.xlsx", "--bogus"}).status, 2);
}

// tarvo-cli serve in the background, stopped when the test ends.
class Server {
 public:
  explicit Server(const fs::path& scratch) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, (scratch / "serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {TARVO_CLI, "serve"};
    auto argv = argv_of(args);
    if (posix_spawn(&pid_, TARVO_CLI, &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    // The address is printed once the socket listens, so reading it is the whole
    // wait for start-up. The pipe stays open while the server runs: a later write
    // of its own must not meet a closed pipe.
    out_ = fds[0];
    for (char c;;) {
      const ssize_t n = read(out_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') break;
      first_line += c;
    }
    const std::string prefix = "http://127.0.0.1:";
    auto colon_end = first_line.find('/', prefix.size());
    if (!first_line.starts_with(prefix) || colon_end == std::string::npos) return;
    port = std::stoi(first_line.substr(prefix.size(), colon_end - prefix.size()));
    auto t = first_line.find("/?token=");
    if (t != std::string::npos) token = first_line.substr(t + 8);
  }
  ~Server() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  std::string first_line, token;
  int port = 0;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST_F(Cli, ServeGuardsTheApiAndTheFiles) {
  damage_a_profile();
  write_text(root / "outside.txt", "secret");
  fs::create_symlink(root / "outside.txt", web / "link.txt");
  Server server(root);
  ASSERT_GT(server.port, 0) << server.first_line;
  ASSERT_EQ(server.token.size(), 48u) << server.first_line;
  EXPECT_EQ(server.first_line, "http://127.0.0.1:" + std::to_string(server.port) + "/?token=" + server.token);

  httplib::Client http("127.0.0.1", server.port);
  // Every request waits for its answer: the library's 5 s default is a time a loaded
  // machine can exceed; the test's own time limit still ends a server that hangs.
  http.set_connection_timeout(120);
  http.set_read_timeout(120);
  http.set_write_timeout(120);
  const httplib::Headers auth = {{"X-Tarvo-Token", server.token}};
  auto post = [&](const std::string& path, const std::string& body, const httplib::Headers& h) {
    auto res = http.Post(path.c_str(), h, body, "application/json");
    EXPECT_TRUE(res) << path;
    return res ? std::pair{res->status, res->body} : std::pair{0, std::string()};
  };

  auto [st, body] = post("/api/defaults", "", auth);
  EXPECT_EQ(st, 200);
  EXPECT_EQ(Json::parse(body)["values"]["scenario"], "基准");
  EXPECT_EQ(post("/api/i18n", R"({"lang":"ZH"})", auth).second, R"({"ok":true,"lang":"zh","table":{}})");
  EXPECT_EQ(post("/api/current_file?token=" + server.token, "{}", {}).first, 200);

  std::string wrong_token = server.token;
  wrong_token[0] = wrong_token[0] == '0' ? '1' : '0';
  struct Refused {
    std::string path;
    httplib::Headers headers;
    int status;
  } refused[] = {
      {"/api/defaults", {}, 403},
      {"/api/defaults", {{"X-Tarvo-Token", wrong_token}}, 403},
      {"/api/defaults?token=wrong", {}, 403},
      {"/api/defaults", {{"X-Tarvo-Token", server.token}, {"Origin", "http://evil.example"}}, 403},
      {"/api/defaults", {{"X-Tarvo-Token", server.token}, {"Host", "evil.example:" + std::to_string(server.port)}}, 403},
      {"/api/nope", auth, 404},
  };
  for (const auto& r : refused) {
    auto [status, text] = post(r.path, "{}", r.headers);
    EXPECT_EQ(status, r.status) << r.path;
    EXPECT_EQ(Json::parse(text)["failed"], true) << r.path;
  }
  httplib::Headers same_origin = auth;
  same_origin.emplace("Origin", "http://127.0.0.1:" + std::to_string(server.port));
  EXPECT_EQ(post("/api/defaults", "{}", same_origin).first, 200);
  EXPECT_EQ(post("/api/defaults", "[1]", auth).first, 400);
  EXPECT_EQ(post("/api/defaults", "{bad", auth).first, 400);

  // A call that ends without a reply is a 500 with a JSON error.
  auto [fst, fbody] = post("/api/load_profile", R"({"pid":"bad"})", auth);
  EXPECT_EQ(fst, 500);
  EXPECT_EQ(Json::parse(fbody)["failed"], true);

  auto get = [&](const std::string& path) {
    auto res = http.Get(path.c_str());
    return res ? std::pair{res->status, res->body} : std::pair{0, std::string()};
  };
  EXPECT_EQ(get("/"), (std::pair{200, std::string("<!doctype html><title>Tarvo</title>")}));
  EXPECT_EQ(get("/app.js").first, 200);
  for (const char* path : {"/../outside.txt", "/%2e%2e/outside.txt", "/link.txt", "/missing.css", "/i18n/../../outside.txt"})
    EXPECT_NE(get(path).first, 200) << path;
}

}  // namespace
}  // namespace tarvo::test
