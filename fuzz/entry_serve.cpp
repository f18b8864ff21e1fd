// Requests to the served host as a browser, another program or an attacker might send
// them. In the input, "{TOKEN}" and "{PORT}" stand for the host's access token and
// port, so that inputs reach past the access checks to the framing and the bodies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/text.hpp"
#include "fuzz/entries.hpp"
#include "fuzz/support.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"
#include "shell/cli/serve_host.hpp"

namespace tarvo::fuzz {

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

std::string with_placeholders(std::string_view bytes, int port) {
  return base::replace_all(base::replace_all(bytes, "{TOKEN}", kToken), "{PORT}", std::to_string(port));
}

// The head as the library hands it to the host: request line and header lines.
httplib::Request request_of(std::string_view head) {
  httplib::Request req;
  auto lines = split(head, '\n');
  for (auto& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (lines.empty()) return req;
  const auto parts = split(lines[0], ' ');
  req.method = std::string(parts[0]);
  std::string_view target = parts.size() > 1 ? parts[1] : "";
  const auto q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) {
    for (std::string_view pair : split(target.substr(q + 1), '&')) {
      const auto eq = pair.find('=');
      req.params.emplace(std::string(pair.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
    }
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = lines[i].substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace(std::string(lines[i].substr(0, colon)), std::string(value));
  }
  return req;
}

// One host for the process, as tarvo-cli serve runs it; never stopped or destroyed
// (the process ends with it, its threads still waiting for connections).
int host_port() {
  static cli::ServeHost* host = nullptr;
  static const int port = [] {
    isolate_process();
    static shell::Api& api = *new shell::Api;
    host = new cli::ServeHost(api, std::filesystem::canonical(shell::asset_dir()), kToken);
    const int p = host->bind(0);
    if (p <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    std::thread([] { host->listen(); }).detach();
    return p;
  }();
  return port;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("the served host takes no connection");
  return fd;
}

// Sends everything, then reads until the host closes; false when it neither answered
// nor closed within the request deadline and a margin.
bool send_and_wait(int port, const std::string& bytes) {
  const int fd = connect_to(port);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the host stopped reading: a refusal
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + cli::REQUEST_DEADLINE + std::chrono::seconds(5);
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  bool closed = false;
  while (!closed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    closed = ::recv(fd, buf, sizeof buf, 0) <= 0;
  }
  ::close(fd);
  return closed;
}

}  // namespace

void http_head(std::string_view bytes) {
  const std::string text = with_placeholders(bytes, 8080);
  const httplib::Request req = request_of(text.substr(0, text.find("\r\n\r\n")));
  const cli::Gate gate{kToken, 8080};
  if (auto refusal = cli::refuse_head(gate, req)) {
    if (refusal->status < 400 || refusal->error.empty()) throw std::logic_error("a refusal without a status or a reason");
  }
  (void)cli::body_cap(req.path);
}

void serve_request(std::string_view bytes) {
  const int port = host_port();
  if (!send_and_wait(port, with_placeholders(bytes, port))) throw std::runtime_error("the served host neither answered nor closed");
  // Whatever came before, the host still answers a plain request.
  const std::string plain = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (!send_and_wait(port, plain)) throw std::runtime_error("the served host stopped answering");
}

}  // namespace tarvo::fuzz
