// tarvo-cli serve against hostile and careless clients, as a real process on
// 127.0.0.1: the head of a request decides before its body is read, no body is read
// past its route's cap or inflated, slow senders lose their worker at the request
// deadline, and the served host's memory stays small through all of it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/entries.hpp"
#include "process.hpp"
#include "shell/cli/serve_host.hpp"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// tarvo-cli serve with its address read from its first line.
class Served {
 public:
  explicit Served(const fs::path& dir) : child_({"serve"}, dir), dir_(dir) {
    std::string line;
    const bool up = wait_until([&] {
      line = child_.out();
      return line.find('\n') != std::string::npos;
    });
    if (!up) return;
    line.resize(line.find('\n'));
    const std::string prefix = "http://127.0.0.1:";
    const auto slash = line.find('/', prefix.size());
    if (!line.starts_with(prefix) || slash == std::string::npos) return;
    port = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
    token = line.substr(line.find("token=") + 6);
  }
  // The peak resident memory of the server so far, in bytes.
  std::size_t peak_memory() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
  int port = 0;
  std::string token;

 private:
  Child child_;
  fs::path dir_;
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the server sends until it closes, waiting at most `limit` in all.
std::string read_until_closed(int fd, std::chrono::milliseconds limit = 30s) {
  std::string out;
  const auto end = Clock::now() + limit;
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return out + "<no close>";
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The body of an answer, after its head.
std::string body_of(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

class ServeLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    fuzz::isolate_process();
    dir = fs::temp_directory_path() / ("tarvo-serve-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string head(const Served& s, const std::string& path, const std::string& extra, std::string host = "127.0.0.1",
                          const std::string& method = "POST") {
    return method + " " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(s.port) + "\r\n" + extra + "\r\n";
  }
  fs::path dir;
};

// Each head is sent alone and its body never follows: the answer comes from the head,
// and the connection ends with it. Today the token is checked only once the body is
// in, a compressed body is inflated first, and a second length header is obeyed.
TEST_F(ServeLimits, TheHeadDecidesBeforeAnyBodyByte) {
  Served s(dir);
  ASSERT_GT(s.port, 0);
  const std::string tok = "X-Tarvo-Token: " + s.token + "\r\n";
  struct Case {
    std::string path, headers;
    int status;
    std::string error;
    std::string host = "127.0.0.1";
    std::string method = "POST";
  } cases[] = {
      {"/api/defaults", "Content-Length: 1000\r\n", 403, "missing or wrong access token"},
      {"/upload/project?name=x", "Content-Length: 1000\r\n", 403, "missing or wrong access token"},
      {"/download/project", "X-Tarvo-Token: 0\r\nContent-Length: 1000\r\n", 403, "missing or wrong access token"},
      {"/api/defaults?token=" + s.token, "Content-Length: 1000\r\n", 403, "request for another host refused", "evil.example"},
      {"/api/defaults", tok + "Origin: http://evil.example\r\nContent-Length: 1000\r\n", 403, "request from another origin refused"},
      {"/api/defaults", tok + "Content-Encoding: gzip\r\nContent-Length: 1000\r\n", 415, "compressed request bodies are not accepted"},
      {"/upload/project?name=x", tok + "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n", 415,
       "compressed request bodies are not accepted"},
      {"/api/defaults", tok + "Content-Length: 1000\r\nContent-Length: 1000\r\n", 400, "more than one Content-Length"},
      {"/api/defaults", tok + "Content-Length: 1000\r\nTransfer-Encoding: chunked\r\n", 400,
       "Transfer-Encoding and Content-Length together"},
      {"/api/defaults", tok + "Transfer-Encoding: gzip, chunked\r\n", 400, "unsupported Transfer-Encoding: only chunked"},
      {"/api/defaults", tok + "Content-Length: +1000\r\n", 400, "malformed Content-Length"},
      {"/api/defaults", tok + "Content-Length: 8388609\r\n", 413, "request too large: more than 8388608 bytes"},
      {"/upload/project?name=x", tok + "Content-Length: 67108865\r\n", 413, "文件过大：超过 64 MiB · File too large: over 64 MiB"},
      {"/index.html", "Content-Length: 1000\r\n", 400, "a GET or HEAD request carries no body", "127.0.0.1", "GET"},
      {"/index.html", "Transfer-Encoding: chunked\r\n", 400, "a GET or HEAD request carries no body", "127.0.0.1", "GET"},
  };
  for (const auto& c : cases) {
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, head(s, c.path, c.headers, c.host, c.method)));
    const std::string answer = read_until_closed(fd, 20s);
    ::close(fd);
    EXPECT_TRUE(status_line(answer).starts_with("HTTP/1.1 " + std::to_string(c.status))) << c.headers << answer;
    EXPECT_EQ(body_of(answer), R"({"failed":true,"error":")" + c.error + R"("})") << c.headers;
  }
  // A request that passes the head's checks still gets its answer on the same connection.
  const int fd = connect_to(s.port);
  ASSERT_TRUE(send_all(fd, head(s, "/api/current_file", tok + "Content-Length: 2\r\nConnection: close\r\n") + "{}"));
  EXPECT_EQ(body_of(read_until_closed(fd)), R"({"ok":true,"path":null,"name":""})");
  ::close(fd);
}

// Sends a chunked body of up to `total` bytes, in chunks, until the server answers or
// stops taking it; the answer and how much was sent.
std::pair<std::string, std::size_t> send_chunked(int fd, std::size_t total) {
  const std::string block(64u << 10, ' ');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", block.size());
  std::size_t sent = 0;
  pollfd p{fd, POLLIN, 0};
  while (sent < total) {
    if (::poll(&p, 1, 0) > 0) break;  // an answer (or the close) came
    if (!send_all(fd, size_line) || !send_all(fd, block) || !send_all(fd, "\r\n")) break;
    sent += block.size();
  }
  if (sent >= total) send_all(fd, "0\r\n\r\n");
  return {read_until_closed(fd), sent};
}

// Chunked bodies are cut off at the route's cap while they are read: today 1 GiB of
// chunks is read whole (2.2 GB of memory) before anything looks at its size.
TEST_F(ServeLimits, ChunkedBodiesAreCutAtTheRouteCap) {
  Served s(dir);
  ASSERT_GT(s.port, 0);
  const std::string tok = "X-Tarvo-Token: " + s.token + "\r\nTransfer-Encoding: chunked\r\n";
  struct Case {
    std::string path;
    std::size_t cap;
    std::string error;
  } cases[] = {
      {"/api/defaults", 8u << 20, "request too large: more than 8388608 bytes"},
      {"/download/project", 64u << 20, "文件过大：超过 64 MiB · File too large: over 64 MiB"},
      {"/upload/project?name=x", 64u << 20, "文件过大：超过 64 MiB · File too large: over 64 MiB"},
  };
  for (const auto& c : cases) {
    const int fd = connect_to(s.port);
    ASSERT_TRUE(send_all(fd, head(s, c.path, tok)));
    auto [answer, sent] = send_chunked(fd, std::size_t{1} << 30);
    ::close(fd);
    EXPECT_TRUE(status_line(answer).starts_with("HTTP/1.1 413")) << c.path << ": " << answer.substr(0, 300);
    EXPECT_EQ(body_of(answer), R"({"failed":true,"error":")" + c.error + R"("})") << c.path;
    // What the socket buffers held when the server stopped reading may have gone too.
    EXPECT_LT(sent, c.cap + (16u << 20)) << c.path;
  }
  // Within the cap a chunked body is read like any other.
  const int fd = connect_to(s.port);
  ASSERT_TRUE(send_all(fd, head(s, "/api/i18n", tok + "Connection: close\r\n") + "d\r\n{\"lang\":\"zh\"}\r\n0\r\n\r\n"));
  EXPECT_EQ(body_of(read_until_closed(fd)), R"({"ok":true,"lang":"zh","table":{}})");
  ::close(fd);
}

// Clients that send a header line now and then, more of them than the old pool had
// workers: the server answers others meanwhile, and each slow request is cut off at
// its deadline. Today they hold every worker for as long as they keep sending.
TEST_F(ServeLimits, SlowClientsLoseTheirWorkerAtTheDeadline) {
  Served s(dir);
  ASSERT_GT(s.port, 0);
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n"));
    slow.push_back(fd);
  }
  const auto start = Clock::now();
  std::vector<bool> closed(slow.size(), false);
  bool answered = false;
  while (Clock::now() - start < cli::REQUEST_DEADLINE + 20s) {
    if (!answered) {
      const int fd = connect_to(s.port);
      send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\nConnection: close\r\n\r\n");
      answered = status_line(read_until_closed(fd, 5s)) == "HTTP/1.1 200 OK";
      ::close(fd);
      EXPECT_LT(Clock::now() - start, cli::REQUEST_DEADLINE) << "answered only once the slow clients were cut off";
    }
    std::size_t open = 0;
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      // A header line, as a slow client sends them; a closed connection refuses it.
      pollfd p{slow[i], POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 || !send_all(slow[i], "X-Slow: 1\r\n")) closed[i] = true;
      else ++open;
    }
    if (open == 0 && answered) break;
    std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(answered);
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_TRUE(closed[i]) << "slow connection " << i << " still open after the deadline";
    ::close(slow[i]);
  }
}

// Connections beyond the workers and the queue before them are answered 503 at once
// instead of piling up without end.
TEST_F(ServeLimits, ConnectionsBeyondTheQueueAreTurnedAway) {
  Served s(dir);
  ASSERT_GT(s.port, 0);
  const std::size_t held = cli::SERVE_WORKERS + cli::SERVE_QUEUE;
  std::vector<int> fds;
  for (std::size_t i = 0; i < held + 16; ++i) {
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET / HTTP/1.1\r\n");  // a head that never ends
    fds.push_back(fd);
    std::this_thread::sleep_for(2ms);
  }
  std::size_t busy = 0;
  for (std::size_t i = held; i < fds.size(); ++i) {
    const std::string answer = read_until_closed(fds[i], 5s);
    busy += status_line(answer) == "HTTP/1.1 503 Service Unavailable" &&
            body_of(answer) == R"({"failed":true,"error":"server busy: too many connections"})";
  }
  EXPECT_GE(busy, 8u) << "of 16 connections beyond the queue";
  for (int fd : fds) ::close(fd);
  // Once they are gone the server answers again.
  ASSERT_TRUE(wait_until([&] {
    const int fd = connect_to(s.port);
    send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\nConnection: close\r\n\r\n");
    const bool ok = status_line(read_until_closed(fd, 5s)) == "HTTP/1.1 200 OK";
    ::close(fd);
    return ok;
  }, 60s));
}

// 1 GiB of zeros as one gzip member of about 1 MB.
std::string gzip_bomb() {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  const std::vector<unsigned char> zeros(1u << 20, 0);
  std::string out;
  std::vector<unsigned char> buf(1u << 16);
  for (int i = 0; i < 1024; ++i) {
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// Sends the whole request whatever the server does meanwhile, then reads the answer.
std::string exchange(int port, const std::string& head, const std::string& body) {
  const int fd = connect_to(port);
  send_all(fd, head);
  send_all(fd, body);
  std::string answer = read_until_closed(fd, 60s);
  ::close(fd);
  return answer;
}

// A 64 MiB project file that is none: `values` of more members than any object
// may have, or a document of more values than any may hold.
std::string huge_upload(bool members) {
  std::string s = members ? "{\"values\":{" : "{\"values\":[";
  const std::size_t size = (64u << 20) - 4;
  for (std::size_t i = 0; s.size() < size - 24; ++i) {
    if (members) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    else s += i ? ",0" : "0";
  }
  s += members ? "}}" : "]}";
  return s;
}

// Every refused request above, one after another: the served host's peak memory
// stays under 200 MB. Today the gzip body alone inflates to 1 GiB before the 403.
TEST_F(ServeLimits, RefusedRequestsKeepTheHostSmall) {
  Served s(dir);
  ASSERT_GT(s.port, 0);
  const std::string tok = "X-Tarvo-Token: " + s.token + "\r\n";
  const std::string bomb = gzip_bomb();
  const std::string gz = "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n";
  EXPECT_TRUE(status_line(exchange(s.port, head(s, "/api/defaults", tok + gz), bomb)).starts_with("HTTP/1.1 415"));
  EXPECT_TRUE(status_line(exchange(s.port, head(s, "/api/defaults", gz), bomb)).starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(status_line(exchange(s.port, head(s, "/upload/project?name=x", tok + gz), bomb)).starts_with("HTTP/1.1 415"));
  for (const char* path : {"/api/defaults", "/upload/project?name=x"}) {
    const int fd = connect_to(s.port);
    send_all(fd, head(s, path, tok + "Transfer-Encoding: chunked\r\n"));
    EXPECT_TRUE(status_line(send_chunked(fd, std::size_t{1} << 30).first).starts_with("HTTP/1.1 413")) << path;
    ::close(fd);
  }
  for (bool members : {true, false}) {
    const std::string file = huge_upload(members);
    const std::string answer =
        exchange(s.port, head(s, "/upload/project?name=x", tok + "Content-Length: " + std::to_string(file.size()) + "\r\n"), file);
    EXPECT_TRUE(status_line(answer).starts_with("HTTP/1.1 200")) << answer.substr(0, 300);
    EXPECT_NE(body_of(answer).find("不是本模型的项目文件 · Not a project file of this model"), std::string::npos)
        << body_of(answer).substr(0, 300);
  }
  // A page call of just under 8 MiB whose one object has most of a million members
  // (today 12 minutes of parsing).
  std::string call = "{\"raw\":{";
  for (std::size_t i = 0; call.size() < (8u << 20) - 32; ++i) call += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  call += "}}";
  const std::string refused =
      exchange(s.port, head(s, "/api/compute", tok + "Content-Length: " + std::to_string(call.size()) + "\r\n"), call);
  EXPECT_TRUE(status_line(refused).starts_with("HTTP/1.1 400")) << refused.substr(0, 300);
  EXPECT_NE(body_of(refused).find("JSON object with more than 4096 members"), std::string::npos) << body_of(refused);
  const std::size_t peak = s.peak_memory();
  ASSERT_GT(peak, 0u);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory and quarantine roughly double what a process holds.
  constexpr std::size_t cap = std::size_t{800} << 20;
#else
  constexpr std::size_t cap = std::size_t{200} << 20;
#endif
  EXPECT_LT(peak, cap) << "peak resident memory " << (peak >> 20) << " MiB";
}

}  // namespace
}  // namespace tarvo::test
