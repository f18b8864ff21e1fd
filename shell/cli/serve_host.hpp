// The HTTP host behind `tarvo-cli serve`: the page's files and the Api on 127.0.0.1,
// guarded as a local service. Every request with a body carries the random token;
// requests for another host or from another origin are refused; all of that, and the
// framing of the body, is decided from the request's head before a byte of the body
// is read. A body is read only up to its route's cap, never inflated, and a request
// gets REQUEST_DEADLINE for its head and body, so slow or endless senders let go of
// their worker. Connections beyond the workers wait in a bounded queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "shell/api.hpp"

namespace tarvo::cli {

// Head and body of one request, from its first byte to its last.
inline constexpr std::chrono::seconds REQUEST_DEADLINE{10};
// Request line and header lines together.
inline constexpr std::size_t MAX_HEAD_BYTES = 64u << 10;
// Connections served at once, and connections accepted to wait for one of them;
// beyond both, a connection is answered 503 at once.
inline constexpr std::size_t SERVE_WORKERS = 32;
inline constexpr std::size_t SERVE_QUEUE = 64;

// What the head of a request decides on its own: a refusal, or nothing (go on).
struct Refusal {
  int status;
  std::string error;
};

// The access rule: the token every request with a body carries (header X-Tarvo-Token
// or ?token=), and the port the only accepted Host and Origin values name.
struct Gate {
  std::string token;
  int port = 0;
};

// The checks in order: Host and Origin (403), the token for any method other than
// GET and HEAD (403), the framing — one Content-Length of digits, or chunked
// Transfer-Encoding alone, and no body at all for GET and HEAD (400) —, no
// Content-Encoding (415), and a declared length within body_cap (413).
std::optional<Refusal> refuse_head(const Gate& gate, const httplib::Request& req);

// The most body bytes the route of `path` takes: a project file's 64 MiB for uploads
// and downloads, a request line's for the page calls.
std::size_t body_cap(std::string_view path);

class ServeHost {
 public:
  // Serves the files under `root` (canonical) and the Api; quit's end_loop is the host's.
  ServeHost(shell::Api& api, std::filesystem::path root, std::string token);
  ~ServeHost();
  ServeHost(const ServeHost&) = delete;
  ServeHost& operator=(const ServeHost&) = delete;

  // Binds 127.0.0.1:port (0: a free port); the port bound, or -1.
  int bind(int port);
  // Serves until stop(); false when the listening failed.
  bool listen();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::cli
