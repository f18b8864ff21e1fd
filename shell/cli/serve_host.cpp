#include "shell/cli/serve_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/json_guard.hpp"
#include "base/text.hpp"
#include "shell/assets.hpp"
#include "shell/cli/json_io.hpp"

namespace tarvo::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTooLarge = "文件过大：超过 64 MiB · File too large: over 64 MiB";
constexpr int kIoTimeoutMs = 5000;  // one wait for the client to send or take bytes

// ---- one connection ------------------------------------------------------------------

// What the handlers of a request tell the connection loop that runs them, on the
// same thread: after a refusal the rest of the request is unread, so the connection
// cannot carry another one.
struct ConnectionState {
  bool close_after = false;
};
thread_local ConnectionState* current_connection = nullptr;

void close_after_reply() {
  if (current_connection) current_connection->close_after = true;
}

// The socket as the library reads and writes it, with a deadline for the whole
// request and a cap on its head. The head ends at the first blank line.
class DeadlineStream final : public httplib::Stream {
 public:
  explicit DeadlineStream(int fd) : fd_(fd) {}

  // A new request begins with the next byte: its deadline and its head count start.
  void start_request() {
    deadline_ = Clock::now() + REQUEST_DEADLINE;
    head_bytes_ = 0;
    head_match_ = 0;
    in_head_ = true;
  }
  // Waits at most `ms` for the next request's first byte; false when none came.
  bool wait_for_request(int ms) {
    if (pos_ < len_) return true;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  bool is_readable() const override { return pos_ < len_ || wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (pos_ == len_) {
      if (!wait(POLLIN)) return -1;
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    if (in_head_) n = take_head(n);
    if (n == 0) return -1;
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!wait(POLLOUT, false)) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Of the next `n` buffered bytes, those still within the head's cap, the head's
  // end noted: once past "\r\n\r\n" the body follows, which its route caps.
  std::size_t take_head(std::size_t n) {
    static constexpr char kEnd[] = "\r\n\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      if (head_bytes_ >= MAX_HEAD_BYTES) return i;
      ++head_bytes_;
      const char c = buf_[pos_ + i];
      head_match_ = c == kEnd[head_match_] ? head_match_ + 1 : (c == '\r' ? 1 : 0);
      if (head_match_ == 4) {
        in_head_ = false;
        break;
      }
    }
    return n;
  }

  // Waits for the socket at most until the request's deadline (reading) and at most
  // one I/O timeout in any case.
  bool wait(short events, bool by_deadline = true) const {
    pollfd p{fd_, events, 0};
    for (;;) {
      int ms = kIoTimeoutMs;
      if (by_deadline && events == POLLIN) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        ms = static_cast<int>(std::min<long long>(left, ms));
      }
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  template <class F>
  void address(F get, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ip = text;
    port = ntohs(in->sin_port);
  }

  int fd_;
  char buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  Clock::time_point deadline_ = Clock::now() + REQUEST_DEADLINE;
  std::size_t head_bytes_ = 0;
  int head_match_ = 0;
  bool in_head_ = true;
};

// Ends a connection whose client may still be sending: the answer is on its way
// (write side shut), and what the client sends meanwhile is read and dropped for a
// moment, so the close does not reset the connection before the answer is read.
void linger_close(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto end = Clock::now() + std::chrono::seconds(1);
  char sink[4096];
  std::size_t dropped = 0;
  pollfd p{fd, POLLIN, 0};
  while (dropped < (4u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The workers and the bounded queue before them. A connection that finds the queue
// full is handed to the accepting thread, marked, and answered 503 there at once.
thread_local bool over_capacity = false;

class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool() {
    for (std::size_t i = 0; i < SERVE_WORKERS; ++i) workers_.emplace_back([this] { work(); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      if (jobs_.size() < SERVE_QUEUE) {
        jobs_.push_back(std::move(fn));
        wake_.notify_one();
        return;
      }
    }
    over_capacity = true;
    fn();
    over_capacity = false;
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class GuardedServer final : public httplib::Server {
 private:
  // The library's own loop over the requests of a connection, on our stream.
  bool process_and_close_socket(socket_t sock) override {
    if (over_capacity) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
          "Content-Length: 59\r\nConnection: close\r\nRetry-After: 1\r\n\r\n"
          "{\"failed\":true,\"error\":\"server busy: too many connections\"}";
      static_assert(sizeof "{\"failed\":true,\"error\":\"server busy: too many connections\"}" - 1 == 59);
      (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(sock, SHUT_WR);
      ::close(sock);
      return false;
    }
    DeadlineStream strm(sock);
    ConnectionState state;
    current_connection = &state;
    bool ret = false;
    const int idle_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
    for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
      if (!strm.wait_for_request(idle_ms)) break;
      strm.start_request();
      bool closed = false;
      ret = process_request(strm, count == 1, closed, nullptr);
      if (!ret || closed || state.close_after) break;
    }
    current_connection = nullptr;
    if (state.close_after) {
      linger_close(sock);
    } else {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
    return ret;
  }
};

// ---- the routes --------------------------------------------------------------------

std::string content_type(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// Compares without stopping at the first difference, so timing tells nothing.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(one_line(body), "application/json; charset=utf-8");
}

void send_refusal(httplib::Response& res, const Refusal& r) {
  send_json(res, r.status, failed(r.error));
  res.set_header("Connection", "close");
  close_after_reply();
}

// Content-Disposition for a download, RFC 6266: a plain-ASCII stand-in name for
// old clients and the real UTF-8 name percent-encoded (RFC 5987) for the rest.
std::string attachment_header(const std::string& given) {
  const std::string name = base::without_bidi_controls(given);
  std::string plain, encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if ((c & 0xC0) != 0x80) plain += '_';  // one stand-in per character, not per byte
    } else {
      plain += (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '%') ? '_' : static_cast<char>(c);
    }
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void send_download(httplib::Response& res, const shell::Api::Download& file, const char* type) {
  res.status = 200;
  res.set_content(file.bytes, type);
  res.set_header("Content-Disposition", attachment_header(file.file_name));
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
}

// The file a URL path names inside `root` (canonical), or nothing: no "..", no
// back-slashes, and no link that leads outside.
std::optional<fs::path> static_file(const fs::path& root, const std::string& url_path) {
  if (url_path.find('\0') != std::string::npos || url_path.find('\\') != std::string::npos) return std::nullopt;
  std::string rel = url_path;
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  if (rel.empty() || rel.back() == '/') rel += "index.html";
  fs::path relp(rel);
  for (const auto& part : relp)
    if (part == ".." || part == ".") return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(root / relp, ec);
  if (ec) return std::nullopt;
  auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end()) return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

// The body, read up to `cap` bytes (de-chunked by the library, never inflated: a
// Content-Encoding was refused with the head). False, with the answer sent, when it
// was longer or could not be read.
bool read_body(const httplib::ContentReader& reader, std::size_t cap, const httplib::Request& req, std::string& body,
               httplib::Response& res) {
  // Neither a length nor chunks: a request without a body (RFC 9112, 6.3).
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return true;
  bool over = false;
  // The whole room at once, never grown: each growth would copy the body, and the
  // allocator keeps the smaller blocks it gave back, so a body of chunks would cost
  // three times its size. Pages the body never reaches are never touched.
  body.reserve(req.has_header("Content-Length") ? std::min<std::size_t>(cap, req.get_header_value<std::uint64_t>("Content-Length")) : cap);
  const bool whole = reader([&](const char* data, std::size_t n) {
    if (n > cap - body.size()) {
      over = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (over) {
    send_refusal(res, {413, cap == base::MAX_JSON_FILE_BYTES ? std::string(kTooLarge)
                                                              : "request too large: more than " + std::to_string(cap) + " bytes"});
    return false;
  }
  if (!whole) {
    send_refusal(res, {400, "the request body could not be read"});
    return false;
  }
  return true;
}

bool body_args(const std::string& body, Json& out, httplib::Response& res) {
  out = Json::object();
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  try {
    out = parse_request(body);
  } catch (const std::exception& e) {
    send_json(res, 400, failed(e.what()));
    return false;
  }
  if (!out.is_object()) {
    send_json(res, 400, failed("the body must be a JSON object of named arguments"));
    return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::size_t body_cap(std::string_view path) {
  if (path.starts_with("/upload/") || path.starts_with("/download/")) return base::MAX_JSON_FILE_BYTES;
  return MAX_REQUEST_BYTES;
}

std::optional<Refusal> refuse_head(const Gate& gate, const httplib::Request& req) {
  const std::string p = std::to_string(gate.port);
  // Another site in the user's browser must not drive the Api, whatever name it uses
  // for this address (DNS rebinding) and whatever the page it comes from.
  const auto hosts = req.get_header_value_count("Host");
  const std::string host = req.get_header_value("Host");
  if (hosts != 1 || (host != "127.0.0.1:" + p && host != "localhost:" + p)) return Refusal{403, "request for another host refused"};
  const auto origins = req.get_header_value_count("Origin");
  if (origins > 1) return Refusal{403, "request from another origin refused"};
  if (origins == 1) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return Refusal{403, "request from another origin refused"};
  }
  if (req.method != "GET" && req.method != "HEAD") {
    const std::string given = req.has_header("X-Tarvo-Token") ? req.get_header_value("X-Tarvo-Token") : req.get_param_value("token");
    if (req.get_header_value_count("X-Tarvo-Token") > 1 || !same_secret(given, gate.token))
      return Refusal{403, "missing or wrong access token"};
  }
  // One way to tell where the body ends, or two readers of this stream could
  // disagree about where the next request starts.
  const auto lengths = req.get_header_value_count("Content-Length");
  const auto codings = req.get_header_value_count("Transfer-Encoding");
  if (lengths > 1) return Refusal{400, "more than one Content-Length"};
  if (lengths == 1 && codings > 0) return Refusal{400, "Transfer-Encoding and Content-Length together"};
  if (codings > 1 || (codings == 1 && !equals_nocase(req.get_header_value("Transfer-Encoding"), "chunked")))
    return Refusal{400, "unsupported Transfer-Encoding: only chunked"};
  if (lengths == 1 && !all_digits(req.get_header_value("Content-Length"))) return Refusal{400, "malformed Content-Length"};
  // The library reads no body for these: its bytes would be taken for the next request.
  if ((req.method == "GET" || req.method == "HEAD") &&
      (codings > 0 || (lengths == 1 && req.get_header_value("Content-Length").find_first_not_of('0') != std::string::npos)))
    return Refusal{400, "a GET or HEAD request carries no body"};
  // A compressed body could inflate a thousandfold past any cap on what was sent.
  if (req.has_header("Content-Encoding") && !equals_nocase(req.get_header_value("Content-Encoding"), "identity"))
    return Refusal{415, "compressed request bodies are not accepted"};
  if (lengths == 1) {
    const std::uint64_t length = std::stoull(req.get_header_value("Content-Length"));
    const std::size_t cap = body_cap(req.path);
    if (length > cap)
      return Refusal{413, cap == base::MAX_JSON_FILE_BYTES ? std::string(kTooLarge)
                                                           : "request too large: more than " + std::to_string(cap) + " bytes"};
  }
  return std::nullopt;
}

struct ServeHost::Impl {
  shell::Api& api;
  fs::path root;
  Gate gate;
  GuardedServer server;

  Impl(shell::Api& a, fs::path r, std::string token) : api(a), root(std::move(r)), gate{std::move(token), 0} {}

  void install() {
    server.new_task_queue = [] { return new BoundedPool; };
    // A connection the browser keeps open and idle holds a worker this long, and
    // stopping waits for the workers: kept short, quit ends serve within a second.
    server.set_keep_alive_timeout(1);
    // The page sends its calls back to back on one kept-alive connection; with
    // Nagle on, a small reply waits for the client's delayed ack (about 40 ms).
    server.set_tcp_nodelay(true);
    // Declared lengths are checked against each route's cap with the head; this is
    // the library's own last line.
    server.set_payload_max_length(base::MAX_JSON_FILE_BYTES);

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (auto refusal = refuse_head(gate, req)) {
        send_refusal(res, *refusal);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that asks before sending its body hears the same refusal instead of
    // "100 Continue".
    server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (auto refusal = refuse_head(gate, req)) {
        send_refusal(res, *refusal);
        return refusal->status;
      }
      return 100;
    });

    // Downloads for a browser, which has no native file dialog: the workbook and the
    // project file come back as attachments; a refusal comes back as the call's reply.
    server.Post(R"(/download/(export|project))", [this](const httplib::Request& req, httplib::Response& res,
                                                        const httplib::ContentReader& reader) {
      std::string body;
      if (!read_body(reader, body_cap(req.path), req, body, res)) return;
      Json args;
      if (!body_args(body, args, res)) return;
      shell::Api::Download file;
      const bool workbook = req.matches[1] == "export";
      try {
        Json reply = workbook ? api.export_download(args, file) : api.project_download(args, file);
        if (!reply.value("ok", false)) return send_json(res, 200, reply);
      } catch (const std::exception& e) {
        return send_json(res, 500, failed(e.what()));
      }
      send_download(res, file, workbook ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                        : "application/json; charset=utf-8");
    });

    // A project file the user picked in the page, sent as the request body.
    server.Post("/upload/project", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
      std::string body;
      if (!read_body(reader, body_cap(req.path), req, body, res)) return;
      try {
        send_json(res, 200, api.open_upload(body, req.get_param_value("name")));
      } catch (const std::exception& e) {
        send_json(res, 500, failed(e.what()));
      }
    });

    server.Post(R"(/api/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
      std::string body;
      if (!read_body(reader, body_cap(req.path), req, body, res)) return;
      Json call_args;
      if (!body_args(body, call_args, res)) return;
      try {
        res.status = 200;
        res.set_content(api.call_text(std::string(req.matches[1]), call_args), "application/json; charset=utf-8");
      } catch (const std::invalid_argument& e) {
        send_json(res, 404, failed(e.what()));
      } catch (const std::exception& e) {
        send_json(res, 500, failed(e.what()));
      }
    });

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      auto file = static_file(root, req.path);
      if (!file) return send_json(res, 404, failed("not found"));
      try {
        res.set_content(shell::read_file(*file), content_type(*file).c_str());
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
      } catch (const std::exception&) {
        send_json(res, 404, failed("not found"));
      }
    });
    // Whatever the library refuses by itself (no route, a malformed head, a body it
    // could not read) still answers in the form the page's bridge reads; the rest of
    // such a request may be unread, so its connection ends with the answer.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status != 404 && !res.has_header("Connection")) {
        res.set_header("Connection", "close");
        close_after_reply();
      }
      if (!res.body.empty()) return;
      if (res.status == 413)
        send_json(res, 413, failed(kTooLarge));
      else
        send_json(res, res.status, failed(res.status == 404 ? std::string("not found") : "request refused (HTTP " + std::to_string(res.status) + ")"));
    });
  }
};

ServeHost::ServeHost(shell::Api& api, fs::path root, std::string token)
    : impl_(std::make_unique<Impl>(api, std::move(root), std::move(token))) {
  impl_->install();
}

ServeHost::~ServeHost() = default;

int ServeHost::bind(int port) {
  if (port == 0) port = impl_->server.bind_to_any_port("127.0.0.1");
  else if (!impl_->server.bind_to_port("127.0.0.1", port)) port = -1;
  if (port > 0) impl_->gate.port = port;
  return port > 0 ? port : -1;
}

bool ServeHost::listen() { return impl_->server.listen_after_bind(); }

void ServeHost::stop() { impl_->server.stop(); }

}  // namespace tarvo::cli
