// tarvo-cli end to end, as a real process: call, session, serve and export.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <ctime>
#include <sstream>

#include "support.hpp"

namespace tarvo::test {
namespace {

// Sends `request` to 127.0.0.1:port as it is and returns everything the server
// answers until it closes the connection.
std::string raw_exchange(int port, const std::string& request) {
  // A bare socket is used because the caller must send a request head whose declared body never
  // follows. A failure at any step gives an empty string, which then fails the caller's check on
  // the status line.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; without it
  // SIGPIPE would end the whole test process. A send that takes only part of the request counts as
  // a failure too.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // The loop ends when the server closes the connection, so the request has to carry
    // "Connection: close"; on a connection kept alive recv would go on waiting.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// Today's date as the workbook's proposed name writes it.
std::string xlsx_date() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", std::localtime(&now));
  return buf;
}

// Fixture for the process tests: cli() hands run_cli the scratch folder `root` with every run.
// damage_a_profile() leaves a profile that is not valid JSON, which makes load_profile with the id
// "bad" a known call that ends without a reply.
class Cli : public Sandbox {
 protected:
  CliRun cli(std::vector<std::string> args, const std::string& input = "") { return run_cli(std::move(args), input, root); }
  void damage_a_profile() { write_text(profiles() / "bad.json", "{oops"); }
};

TEST_F(Cli, CallExitStatuses) {
  damage_a_profile();
  // Status 0 means that the call answered, even if the answer is ok:false, as for an export before
  // any compute. Status 1 means that a known call ended without a reply, and 2 that the command
  // line itself cannot be used: no call, an unknown one, arguments that are not an object, or one
  // argument too many.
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
    // An empty reply_has turns the check round: standard output must stay empty, so that a reader
    // never takes a message for a reply, and standard error must say something.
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
  // Eighty nested arrays are well-formed JSON, so nothing but a limit on depth can refuse this
  // request; the error text is checked for that below.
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
      R"({"call":"quit"})" "\n"
      R"({"call":"defaults"})" "\n";  // after quit: no reply, the session has ended
  CliRun r = cli({"session"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 10u) << r.out;
  std::vector<Json> replies;
  for (const auto& l : lines) replies.push_back(Json::parse(l));
  EXPECT_EQ(replies[0]["id"], "s1");
  EXPECT_EQ(replies[1]["items"][0]["id"], "s1");  // the same Api across lines
  // Six bad requests in a row each get a reply marked failed and the session carries on;
  // current_file after them still answers, with null arguments accepted.
  for (int i : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(replies[i]["failed"], true) << lines[i];
  EXPECT_NE(replies[6]["error"].get<std::string>().find("nested too deep"), std::string::npos);
  EXPECT_EQ(replies[8], (Json{{"ok", true}, {"path", nullptr}, {"name", ""}}));
  EXPECT_EQ(replies[9], (Json{{"ok", true}}));
}

TEST_F(Cli, SessionRefusesAnOversizedLine) {
  // The value alone is 9 MiB, or 9,437,184 characters. The session has to skip the rest of such a
  // line up to its newline: if the tail were read as further requests, there would be more than
  // two replies and the second would not be current_file's.
  std::string big = R"({"call":"autosave","args":{"values":{"x":")" + std::string(9u << 20, 'a') + "\"}}}\n";
  CliRun r = cli({"session"}, big + R"({"call":"current_file"})" "\n");
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("request too large"), std::string::npos);
  EXPECT_EQ(Json::parse(lines[1])["ok"], true);
}

TEST_F(Cli, ExportCommand) {
  // The two files differ in what makes a project: this one has a `values` object, the next is
  // valid JSON without one and must be refused further down.
  write_text(root / "project.tarvomodel", R"({"app":"x","values":{"debt_ratio":"60"}})");
  write_text(root / "not-project.json", R"({"items":[]})");
  CliRun r = cli({"export", (root / "project.tarvomodel").string(), (root / "p.xlsx").string(), "--lang", "en", "--tables",
               "核心指标,损益表"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Json::parse(r.out), (Json{{"ok", true}, {"path", (root / "p.xlsx").string()}, {"lang", "en"}}));
  EXPECT_TRUE(read_text(root / "p.xlsx").starts_with("PK"));

  r = cli({"export", "-", (root / "d").string(), "--lang", "pair", "--langs", "ru,en"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The output was given as `d`, without an extension, and the reply names d.xlsx: callers have to
  // take the path from the reply, not from their own argument.
  EXPECT_EQ(Json::parse(r.out)["path"], (root / "d.xlsx").string());

  for (const auto& bad : {root / "absent.json", root / "not-project.json"}) {
    r = cli({"export", bad.string(), (root / "x.xlsx").string()});
    // Unlike `call`, which exits with 0 on an ok:false reply, `export` exits with 1 and still
    // prints the reply, so a script can use either.
    EXPECT_EQ(r.status, 1) << bad;
    Json reply = Json::parse(r.out);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
  }
  // One unknown name refuses the whole list, although 损益表 before it is valid, and the error names
  // just the unknown one.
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
    // The child gets the pipe's write end as its standard output and drops its copy of the read
    // end. Its standard error goes to a file, so messages there need no reader and cannot block
    // the server.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, (scratch / "serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {TARVO_CLI, "serve"};
    auto argv = argv_of(args);
    // posix_spawn returns an error number instead of setting errno, so any value but 0 is a
    // failure.
    if (posix_spawn(&pid_, TARVO_CLI, &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end must go before the read loop: while it is open, a server
    // that dies before printing would never bring end of file, and the test would hang.
    close(fds[1]);
    // The address is printed once the socket listens, so reading it is the whole
    // wait for start-up. The pipe stays open while the server runs: a later write
    // of its own must not meet a closed pipe.
    out_ = fds[0];
    for (char c;;) {
      // Reading one byte at a time takes nothing from the pipe beyond the newline. An interrupted
      // read is tried again; end of file or an error leaves first_line as far as it came.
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
    // The token is what follows "/?token=", which is 8 characters long.
    if (t != std::string::npos) token = first_line.substr(t + 8);
  }
  ~Server() {
    // The wait reaps the child and holds the destructor until the server has really ended. The
    // pipe is closed after that, when nothing can write to it any more.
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
  // The link lies inside the web folder but leads out of it, so looking at the request path alone
  // would not keep the outside file from being served.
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
    // A request that got no answer becomes status 0 with an empty body; the result would be null
    // there and must not be dereferenced.
    return res ? std::pair{res->status, res->body} : std::pair{0, std::string()};
  };

  auto [st, body] = post("/api/defaults", "", auth);
  EXPECT_EQ(st, 200);
  EXPECT_EQ(Json::parse(body)["values"]["scenario"], "基准");
  EXPECT_EQ(post("/api/i18n", R"({"lang":"ZH"})", auth).second, R"({"ok":true,"lang":"zh","table":{}})");
  EXPECT_EQ(post("/api/current_file?token=" + server.token, "{}", {}).first, 200);

  std::string wrong_token = server.token;
  // The token differs in its first character only and keeps its length. A leading '0' becomes '1'
  // and anything else becomes '0', so the result can never equal the real token.
  wrong_token[0] = wrong_token[0] == '0' ? '1' : '0';
  // The rows go from no token to a wrong one in either place, and then to the right token with a
  // foreign Origin or Host: these headers are checked apart from the token, and a valid token does
  // not make up for them. An unknown call is a 404 once the token is accepted. Every refusal still
  // carries a JSON body.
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

TEST_F(Cli, ServeHandsFilesToTheBrowser) {
  // The export folder is the process's temporary folder: it must be empty again afterwards.
  const fs::path tmp = root / "tmp";
  fs::create_directories(tmp);
  // The child takes its environment at the moment it is spawned, so the variable is needed only
  // while Server is constructed and is removed before the test goes on.
  setenv("TMPDIR", tmp.c_str(), 1);
  Server server(root);
  unsetenv("TMPDIR");
  ASSERT_GT(server.port, 0) << server.first_line;
  httplib::Client http("127.0.0.1", server.port);
  http.set_connection_timeout(120);
  http.set_read_timeout(120);
  http.set_write_timeout(120);
  const httplib::Headers auth = {{"X-Tarvo-Token", server.token}};
  auto post = [&](const std::string& path, const std::string& body, const httplib::Headers& h,
                  const char* type = "application/json") {
    auto res = http.Post(path.c_str(), h, body, type);
    EXPECT_TRUE(res) << path;
    return res;
  };

  // Before a compute there is nothing to export: the export's own reply says so.
  auto early = post("/download/export", "{}", auth);
  EXPECT_EQ(early->status, 200);
  EXPECT_EQ(early->body, R"({"ok":false,"error":"尚未计算"})");
  // The server holds this run for the requests that follow; the workbook below is written from it.
  ASSERT_EQ(post("/api/compute", "{}", auth)->status, 200);

  auto book = post("/download/export", R"({"lang":"en","tables":["全部投资现金流","还本付息表"]})", auth);
  ASSERT_EQ(book->status, 200) << book->body.substr(0, 200);
  EXPECT_EQ(book->get_header_value("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  const std::string name = "Tarvo_Financial_Model_Selected_Tables_" + xlsx_date() + "_English.xlsx";
  EXPECT_EQ(book->get_header_value("Content-Disposition"),
            "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + name);
  EXPECT_EQ(book->body.substr(0, 2), "PK");
  EXPECT_TRUE(fs::is_empty(tmp)) << "the export's temporary folder is left behind";
  auto unknown = post("/download/export", R"({"tables":["nope"]})", auth);
  // A table name that is unknown gives a JSON error in place of the workbook, so a client has to
  // look at the reply before it saves it as a file.
  EXPECT_EQ(Json::parse(unknown->body)["error"], "未知表格：nope");

  // The project file: Save As's content, under the page's proposed name made safe.
  auto project = post("/download/project", R"({"values":{"tariff_ppa":"0.32","project_name_cn":"示例"},"name":"../风电/一期"})", auth);
  ASSERT_EQ(project->status, 200);
  // (The client hands header values over percent-decoded; the browser test reads the raw name.)
  EXPECT_EQ(project->get_header_value("Content-Disposition"),
            "attachment; filename=\"______.tarvomodel\"; filename*=UTF-8''_风电_一期.tarvomodel");
  Json doc = Json::parse(project->body);
  EXPECT_EQ(doc["values"], Json::parse(R"({"tariff_ppa":"0.32","project_name_cn":"示例"})"));
  EXPECT_EQ(doc["version"], "3.7.7");
  auto unnamed = post("/download/project", R"({"values":{}})", auth);
  EXPECT_NE(unnamed->get_header_value("Content-Disposition").find("filename*=UTF-8''Tarvo 测算项目.tarvomodel"),
            std::string::npos);

  // Uploads are read as open_file reads a file.
  auto opened = post("/upload/project?name=%E4%B8%80%E6%9C%9F.tarvomodel", project->body, auth, "application/octet-stream");
  ASSERT_EQ(opened->status, 200);
  Json reply = Json::parse(opened->body);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["name"], "一期.tarvomodel");
  EXPECT_EQ(reply["values"], doc["values"]);
  EXPECT_EQ(reply["savedAt"], doc["savedAt"]);
  struct Damaged {
    std::string body, error_starts;
  } damaged[] = {
      {"{oops", "不是本模型的项目文件 · Not a project file of this model"},
      {std::string(100, '[') + std::string(100, ']'), "不是本模型的项目文件"},
      {R"({"app":"x"})", "不是本模型的项目文件"},
      {"[1,2]", "不是本模型的项目文件"},
      {R"({"values":[1,2]})", "不是本模型的项目文件"},
  };
  for (const auto& d : damaged) {
    auto r = post("/upload/project?name=x", d.body, auth, "application/octet-stream");
    // A file that cannot be read as a project is still a request that was answered, hence status
    // 200 with ok:false. The nested arrays are valid JSON and are refused as well, like an object
    // without `values` and one whose `values` is a list.
    ASSERT_EQ(r->status, 200);
    Json j = Json::parse(r->body);
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(j["error"].get<std::string>().starts_with(d.error_starts)) << j["error"];
  }

  // The guards of the page calls hold for the new doors too.
  httplib::Headers foreign = auth;
  foreign.emplace("Origin", "http://evil.example");
  for (const char* path : {"/download/export", "/download/project", "/upload/project"}) {
    EXPECT_EQ(post(path, "{}", {})->status, 403) << path;
    EXPECT_EQ(post(path, "{}", foreign)->status, 403) << path;
  }
  // Too large a body is refused from its declared length alone: no byte of it is sent.
  auto declared_only = [&](const std::string& path, std::size_t length) {
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                             "\r\nX-Tarvo-Token: " + server.token + "\r\nContent-Type: application/octet-stream\r\n" +
                             "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return raw_exchange(server.port, head);
  };
  // The declared length is 67,108,865, one byte over 64 MiB. As no body follows, a server that
  // tried to read it first would not answer, and the exchange would wait.
  const std::string big = declared_only("/upload/project?name=x", (64u << 20) + 1);
  EXPECT_TRUE(big.starts_with("HTTP/1.1 413")) << big.substr(0, 200);
  EXPECT_NE(big.find(R"("error":"文件过大：超过 64 MiB · File too large: over 64 MiB")"), std::string::npos) << big;
  // Page calls have a lower limit than uploads: 8,388,609 bytes, one over 8 MiB, is already too
  // much here.
  const std::string big_call = declared_only("/api/defaults", (8u << 20) + 1);
  EXPECT_TRUE(big_call.starts_with("HTTP/1.1 413")) << big_call.substr(0, 200);
}

}  // namespace
}  // namespace tarvo::test
