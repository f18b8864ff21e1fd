// tarvo-cli serve [--port N]: the page and the Api over HTTP on 127.0.0.1 only.
// Guarded as a local service (serve_host.hpp): every API request carries the random
// token printed in the page address, requests from another origin or for another
// host are refused, and files are served only from inside the asset folder.
#include <sys/random.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "shell/api.hpp"
#include "shell/assets.hpp"
#include "shell/cli/commands.hpp"
#include "shell/cli/serve_host.hpp"

namespace {

namespace fs = std::filesystem;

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
  tarvo::cli::ServeHost host(api, root, token);
  // quit: the server stops a moment after the reply went out, and serve returns.
  std::mutex quit_mu;
  std::jthread quit_timer;
  api.set_end_loop([&](std::chrono::milliseconds delay) {
    std::lock_guard lock(quit_mu);
    if (quit_timer.joinable()) return;
    quit_timer = std::jthread([&host, delay] {
      std::this_thread::sleep_for(delay);
      host.stop();
    });
  });

  port = host.bind(port);
  if (port <= 0) {
    std::cerr << "tarvo-cli serve: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  std::fflush(stdout);
  return host.listen() ? 0 : 1;
}

tarvo::cli::Register reg{"serve", "serve [--port N]           the page and the Api on http://127.0.0.1 (token-guarded)", run_serve};

}  // namespace
