// tarvo-cli serve [--port N]: the page and the Api over HTTP on 127.0.0.1 only.
// Guarded as a local service: every API request carries the random token printed
// in the page address, requests from another origin or for another host are
// refused, and files are served only from inside the asset folder.
#include <sys/random.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "base/json_guard.hpp"
#include "base/text.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"
#include "shell/cli/commands.hpp"
#include "shell/cli/json_io.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo::cli::Json;

std::string random_token() {
  unsigned char bytes[24];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source for the access token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

// Compares without stopping at the first difference, so timing tells nothing.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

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

constexpr const char* kTooLarge = "文件过大：超过 64 MiB · File too large: over 64 MiB";

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(tarvo::cli::one_line(body), "application/json; charset=utf-8");
}

// Content-Disposition for a download, RFC 6266: a plain-ASCII stand-in name for
// old clients and the real UTF-8 name percent-encoded (RFC 5987) for the rest.
std::string attachment_header(const std::string& given) {
  const std::string name = tarvo::base::without_bidi_controls(given);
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

void send_download(httplib::Response& res, const tarvo::shell::Api::Download& file, const char* type) {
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

int run_serve(const std::vector<std::string>& args) {
  int port = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      try {
        std::size_t used = 0;
        port = std::stoi(args[++i], &used);
        if (used != args[i].size() || port < 0 || port > 65535) throw std::out_of_range("port");
      } catch (const std::exception&) {
        std::cerr << "tarvo-cli serve: --port takes a number from 0 to 65535\n";
        return 2;
      }
    } else {
      std::cerr << "usage: tarvo-cli serve [--port N]\n";
      return 2;
    }
  }

  std::error_code ec;
  const fs::path root = fs::canonical(tarvo::shell::asset_dir(), ec);
  if (ec) {
    std::cerr << "tarvo-cli serve: asset folder not found: " << tarvo::shell::asset_dir().string() << "\n";
    return 1;
  }
  const std::string token = random_token();
  tarvo::shell::Api api;
  httplib::Server server;
  // A connection the browser keeps open and idle holds a worker this long, and
  // stopping waits for the workers: kept short, quit ends serve within a second.
  server.set_keep_alive_timeout(1);
  // The page sends its calls back to back on one kept-alive connection; with
  // Nagle on, a small reply waits for the client's delayed ack (about 40 ms).
  server.set_tcp_nodelay(true);
  // quit: the server stops a moment after the reply went out, and serve returns.
  std::mutex quit_mu;
  std::jthread quit_timer;
  api.set_end_loop([&](std::chrono::milliseconds delay) {
    std::lock_guard lock(quit_mu);
    if (quit_timer.joinable()) return;
    quit_timer = std::jthread([&server, delay] {
      std::this_thread::sleep_for(delay);
      server.stop();
    });
  });
  // Uploaded project files may be as large as a file `open_file` accepts; larger
  // bodies are refused from their declared length, before any of them is read.
  server.set_payload_max_length(tarvo::base::MAX_JSON_FILE_BYTES);

  if (port == 0) port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
  if (port <= 0) {
    std::cerr << "tarvo-cli serve: cannot listen on 127.0.0.1\n";
    return 1;
  }
  const std::string p = std::to_string(port);
  const std::string hosts[] = {"127.0.0.1:" + p, "localhost:" + p};
  const std::string origins[] = {"http://127.0.0.1:" + p, "http://localhost:" + p};

  // Another site in the user's browser must not drive the Api, whatever name it
  // uses for this address (DNS rebinding) and whatever the page it comes from.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    bool host_ok = host == hosts[0] || host == hosts[1];
    bool origin_ok = true;
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      origin_ok = origin == origins[0] || origin == origins[1];
    }
    if (!host_ok || !origin_ok) {
      send_json(res, 403, tarvo::cli::failed(host_ok ? "request from another origin refused" : "request for another host refused"));
      return httplib::Server::HandlerResponse::Handled;
    }
    // Refused from the declared length, before a byte of the body is read. Page
    // calls are small; only an upload may come near the payload limit.
    const auto length = req.get_header_value<uint64_t>("Content-Length");
    if (length > tarvo::base::MAX_JSON_FILE_BYTES) {
      send_json(res, 413, tarvo::cli::failed(kTooLarge));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.starts_with("/api/") && length > tarvo::cli::MAX_REQUEST_BYTES) {
      send_json(res, 413, tarvo::cli::failed("request too large: more than " + std::to_string(tarvo::cli::MAX_REQUEST_BYTES) + " bytes"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto authorised = [&](const httplib::Request& req) {
    std::string given = req.has_header("X-Tarvo-Token") ? req.get_header_value("X-Tarvo-Token")
                                                        : req.get_param_value("token");
    return same_secret(given, token);
  };
  auto body_args = [](const httplib::Request& req, Json& out, httplib::Response& res) {
    out = Json::object();
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    try {
      out = tarvo::cli::parse_request(req.body);
    } catch (const std::exception& e) {
      send_json(res, 400, tarvo::cli::failed(e.what()));
      return false;
    }
    if (!out.is_object()) {
      send_json(res, 400, tarvo::cli::failed("the body must be a JSON object of named arguments"));
      return false;
    }
    return true;
  };
  const std::string kNoToken = "missing or wrong access token";

  // Downloads for a browser, which has no native file dialog: the workbook and the
  // project file come back as attachments; a refusal comes back as the call's reply.
  server.Post(R"(/download/(export|project))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return send_json(res, 403, tarvo::cli::failed(kNoToken));
    Json args;
    if (!body_args(req, args, res)) return;
    tarvo::shell::Api::Download file;
    const bool workbook = req.matches[1] == "export";
    try {
      Json reply = workbook ? api.export_download(args, file) : api.project_download(args, file);
      if (!reply.value("ok", false)) return send_json(res, 200, reply);
    } catch (const std::exception& e) {
      return send_json(res, 500, tarvo::cli::failed(e.what()));
    }
    send_download(res, file, workbook ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                      : "application/json; charset=utf-8");
  });

  // A project file the user picked in the page, sent as the request body.
  server.Post("/upload/project", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return send_json(res, 403, tarvo::cli::failed(kNoToken));
    try {
      send_json(res, 200, api.open_upload(req.body, req.get_param_value("name")));
    } catch (const std::exception& e) {
      send_json(res, 500, tarvo::cli::failed(e.what()));
    }
  });

  server.Post(R"(/api/([A-Za-z0-9_]+))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return send_json(res, 403, tarvo::cli::failed(kNoToken));
    const std::string name = req.matches[1];
    Json call_args = Json::object();
    if (req.body.find_first_not_of(" \t\r\n") != std::string::npos) {
      try {
        call_args = tarvo::cli::parse_request(req.body);
      } catch (const std::exception& e) {
        return send_json(res, 400, tarvo::cli::failed(e.what()));
      }
      if (!call_args.is_object())
        return send_json(res, 400, tarvo::cli::failed("the body must be a JSON object of named arguments"));
    }
    try {
      res.status = 200;
      res.set_content(api.call_text(name, call_args), "application/json; charset=utf-8");
    } catch (const std::invalid_argument& e) {
      send_json(res, 404, tarvo::cli::failed(e.what()));
    } catch (const std::exception& e) {
      send_json(res, 500, tarvo::cli::failed(e.what()));
    }
  });

  auto serve_file = [&](const httplib::Request& req, httplib::Response& res) {
    auto file = static_file(root, req.path);
    if (!file) return send_json(res, 404, tarvo::cli::failed("not found"));
    try {
      res.set_content(tarvo::shell::read_file(*file), content_type(*file).c_str());
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
    } catch (const std::exception&) {
      send_json(res, 404, tarvo::cli::failed("not found"));
    }
  };
  server.Get(R"(/.*)", serve_file);
  // Whatever the library refuses by itself (no route, a body without a length)
  // still answers in the form the page's bridge reads.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413)
      send_json(res, 413, tarvo::cli::failed(kTooLarge));
    else
      send_json(res, res.status, tarvo::cli::failed(res.status == 404 ? std::string("not found") : "request refused (HTTP " + std::to_string(res.status) + ")"));
  });

  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

tarvo::cli::Register reg{"serve", "serve [--port N]           the page and the Api on http://127.0.0.1 (token-guarded)", run_serve};

}  // namespace
