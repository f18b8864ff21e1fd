// The served host in this process, under clients on several threads at once: the
// bounded pool, the per-connection state the handlers mark and the shared Api. Run
// under ThreadSanitizer with the other parallel tests.
#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/cli/serve_host.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

class ServeThreads : public Sandbox {};

TEST_F(ServeThreads, ClientsOnManyThreadsGetTheirOwnAnswers) {
  shell::Api api;
  const std::string token(48, 'a');
  cli::ServeHost host(api, fs::canonical(web), token);
  const int port = host.bind(0);
  ASSERT_GT(port, 0);
  std::thread server([&] { host.listen(); });

  std::atomic<int> wrong{0};
  auto client = [&](int c, int rounds) {
      httplib::Client http("127.0.0.1", port);
      http.set_read_timeout(120);
      http.set_write_timeout(120);
      http.set_connection_timeout(120);
      const httplib::Headers auth = {{"X-Tarvo-Token", token}};
      httplib::Headers gz = auth;
      gz.emplace("Content-Encoding", "gzip");
      for (int i = 0; i < rounds; ++i) {
        // Refused requests end their connection; the next one opens another.
        struct Ask {
          const char* path;
          const httplib::Headers& headers;
          int status;
        } asks[] = {
            {"/api/current_file", auth, 200},
            {"/api/i18n", gz, 415},
            {"/api/i18n", {}, 403},
        };
        const Ask& a = asks[(c + i) % 3];
        auto res = http.Post(a.path, a.headers, R"({"lang":"zh"})", "application/json");
        if (!res || res->status != a.status) ++wrong;
      }
  };
  // One round alone first: the library (built without ThreadSanitizer) sets up
  // function-local statics on first use, and the sanitizer cannot see the guard that
  // orders that before other threads' reads.
  client(0, 3);
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) clients.emplace_back(client, c, 20);
  for (auto& t : clients) t.join();
  host.stop();
  server.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tarvo::test
