// HTTPS reads of the three sources, each tried directly and then through the
// three public pass-through relays. Every failure is silent: the refresh
// decides by what it could parse.
#include "base/text.hpp"
#include "wacc/wacc_internal.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace tarvo::wacc {

namespace {

// A variable that is set but empty counts as set and gives "". This matters for the relays, since
// attempts() leaves out a relay whose address is empty.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

// Filled by on_data during a transfer and read by https_get afterwards.
struct Body {
  std::string bytes;
  bool too_big = false;
};

// libcurl may call this many times for one body. The size is tested before the append, so bytes
// never grows beyond FETCH_MAX_BODY. Returning a count other than n makes curl_easy_perform fail.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->bytes.size() + n > FETCH_MAX_BODY) {
    body->too_big = true;
    return 0;  // aborts the transfer
  }
  body->bytes.append(data, n);
  return n;
}

void curl_init_once() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // global set-up has to come before the first easy handle.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

// Reads the environment again on each call, so a changed variable takes effect with the next
// fetch.
Settings settings() {
  Settings s;
  s.url_fred = env_or("TARVO_FRED_URL", "https://fred.stlouisfed.org/graph/fredgraph.csv?id=DGS10");
  s.url_ctry = env_or("TARVO_CTRYPREM_URL",
                       "https://pages.stern.nyu.edu/~adamodar/New_Home_Page/datafile/ctryprem.html");
  s.url_beta = env_or("TARVO_BETAS_URL",
                       "https://pages.stern.nyu.edu/~adamodar/New_Home_Page/datafile/BetasGlobal.html");
  s.relay_raw = env_or("TARVO_RELAY_RAW", "https://api.allorigins.win");
  s.relay_cors = env_or("TARVO_RELAY_CORS", "https://corsproxy.io");
  s.relay_reader = env_or("TARVO_RELAY_READER", "https://r.jina.ai");
  s.ca_file = env_or("TARVO_CA_FILE", "");
  return s;
}

std::string detail::quote(std::string_view t) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(t.size() * 3);
  for (char ch : t) {
    // Without the cast a byte above 0x7F could be negative, which isalnum does not accept and
    // which would give a wrong index after the shift. ":" is 0x3A and becomes "%3A"; a multi-byte
    // character is encoded byte by byte.
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) || b == '-' || b == '.' || b == '_' || b == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

// The order is the order of trying, with the direct address first. Two relays take the address as
// a query and need it quoted; the reader relay takes it unquoted as the rest of its path.
std::vector<std::string> detail::attempts(const std::string& url, const Settings& s) {
  std::vector<std::string> out{url};
  if (!s.relay_raw.empty()) out.push_back(s.relay_raw + "/raw?url=" + detail::quote(url));
  if (!s.relay_cors.empty()) out.push_back(s.relay_cors + "/?" + detail::quote(url));
  if (!s.relay_reader.empty()) out.push_back(s.relay_reader + "/" + url);
  return out;
}

std::optional<std::string> https_get(const std::string& url, std::chrono::seconds timeout) {
  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::nullopt;
  CURL* h = curl.get();
  const Settings s = settings();
  // libcurl keeps only a pointer to this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "User-Agent: curl/8.0"), &curl_slist_free_all);
  Body body;
  const long secs = static_cast<long>(timeout.count());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only HTTPS, also after a redirect: a setting that names another scheme fails.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The limit applies to connecting and, below, to stalling, but not to the whole transfer. A slow
  // but steady download can take longer than timeout.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, secs);
  // The read time-out: a transfer that moves less than one byte a second for
  // the whole period is dropped.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, secs);
  // Refuses early when the server announces the size; on_data covers bodies whose length is not
  // known beforehand.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FETCH_MAX_BODY));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(h) != CURLE_OK || body.too_big) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return std::nullopt;  // e.g. a redirect without a target
  // Each byte becomes one code point, so byte 0xE9 turns into a two-byte "é" and the result is
  // valid UTF-8 whatever the server sent.
  return base::latin1_to_utf8(body.bytes);
}

std::optional<std::string> detail::fetch(const std::string& url, std::chrono::seconds timeout) {
  // The first body of more than 500 bytes wins, so a short error page from one address leads on to
  // the next. With all relays set there are up to four attempts, each with its own time-outs.
  for (const std::string& attempt : detail::attempts(url, settings())) {
    // Latin-1: one character per byte, so the length test counts bytes.
    if (auto t = https_get(attempt, timeout); t && base::length(*t) > 500) return t;
  }
  return std::nullopt;
}

}  // namespace tarvo::wacc
