// Exchange rates over real HTTPS from a local server with its own test CA, and
// the compute payload in a display currency other than CNY.
#include <httplib.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/number_text.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/units.hpp"
#include "support.hpp"

namespace tarvo::test {
namespace {

using shell::Api;

// A test CA and a server certificate for 127.0.0.1, made once with openssl.
struct TestPki {
  // `dir` holds everything openssl writes. The server presents `cert` and signs with `key`, while
  // `ca` goes to the client as the root to trust.
  fs::path dir, ca, cert, key;
  static const TestPki& get() {
    // A local static is initialised once, even with several threads, so the slow key generation is
    // paid for once per process. If the lambda throws, the static stays uninitialised and the next
    // call tries again.
    static const TestPki pki = [] {
      TestPki p;
      p.dir = make_temp_dir("pki");
      p.ca = p.dir / "ca.pem";
      p.cert = p.dir / "server.pem";
      p.key = p.dir / "server.key";
      // The URL names the host by its address, so the certificate must carry that address as an IP
      // entry in subjectAltName; the common name does not serve for this check.
      write_text(p.dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
      const std::string d = p.dir.string();
      // Makes a self-signed CA, then a server key with a signing request, then the server
      // certificate signed by that CA. Joined by &&, the chain stops at the first failing step, so
      // a single exit status speaks for all three.
      const std::string script =
          "cd '" + d + "' && "
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Tarvo Test CA' && "
          "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
          "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
          "-extfile ext.cnf";
      // The parentheses make the redirection cover the whole chain and not just its last command.
      if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed");
      // atexit takes a plain function pointer, so its lambda can capture nothing and has to reach
      // the path through a static. The error_code form of remove_all reports a failure without
      // throwing, which matters during exit.
      static fs::path made;
      made = p.dir;
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(made, ec);
      });
      return p;
    }();
    return pki;
  }
};

// Serves /v6/latest/USD over HTTPS on a free loopback port.
class RateServer {
 public:
  // Building the first server also creates the certificates, through TestPki::get().
  explicit RateServer(std::string body)
      : body_(std::move(body)), server_(TestPki::get().cert.c_str(), TestPki::get().key.c_str()) {
    // The handler runs on a server thread while the test may read `hits` or replace the body,
    // hence the atomic and the lock. Counting comes before the reply is sent, so a finished call
    // is already included in `hits`.
    server_.Get("/v6/latest/USD", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      user_agent = req.get_header_value("User-Agent");
      std::lock_guard lock(mu_);
      res.set_content(body_, "application/json");
    });
    // The system picks a free port, so servers do not collide. Binding here and not in the thread
    // means url() has its port as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Bound means listening: connections queue until the thread accepts them.
  }
  // stop() makes the listening call return, and only then can join() finish. Destroying a thread
  // that is still joinable would terminate the process.
  ~RateServer() {
    server_.stop();
    thread_.join();
  }
  // Takes effect from the next request on, with no restart and thus no change of port.
  void set_body(std::string body) {
    std::lock_guard lock(mu_);
    body_ = std::move(body);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v6/latest/USD"; }

  std::atomic<int> hits{0};
  std::string user_agent;

 private:
  std::mutex mu_;
  std::string body_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Units of each currency per US dollar. The rate of a currency against CNY is its entry divided by
// the CNY entry: EUR gives 0.9 / 7.2 = 0.125.
const char* kRates = R"({"result":"success","rates":{"USD":1,"CNY":7.2,"EUR":0.9,"HKD":7.8,"JPY":150}})";

class Fx : public Sandbox {
 protected:
  // Has to run before the first rate lookup. The last argument of setenv overwrites an existing
  // value, which loops over several servers rely on.
  void serve(RateServer& s) {
    setenv("TARVO_FX_URL", s.url().c_str(), 1);
    setenv("TARVO_CA_FILE", TestPki::get().ca.c_str(), 1);
  }
};

// The hit counter tells the source of each answer: 1 after the first call, still 1 for the cached
// one, 2 once forced.
TEST_F(Fx, LiveTableThenCacheThenForce) {
  RateServer server(kRates);
  serve(server);
  Api api;
  Json r = api.call("fx_rate", Json::object());
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"ok", "rates", "source", "usd_cny", "note"}));
  EXPECT_EQ(r["source"], "live");
  EXPECT_EQ(r["usd_cny"], 7.2);
  EXPECT_EQ(r["note"], "1 美元 = 7.2000 元");
  EXPECT_EQ(r["rates"]["JPY"], 150);
  EXPECT_EQ(server.hits, 1);
  EXPECT_EQ(server.user_agent, "curl/8.0");
  api.call("fx_rate", Json::object());
  EXPECT_EQ(server.hits, 1);  // within 1800 s: from the cache
  api.call("fx_rate", {{"force", true}});
  EXPECT_EQ(server.hits, 2);

  // A later refresh that fails keeps the live table.
  server.set_body(R"({"rates":{"CNY":0}})");
  r = api.call("fx_rate", {{"force", true}});
  EXPECT_EQ(server.hits, 3);
  EXPECT_EQ(r["source"], "live");
  EXPECT_EQ(r["usd_cny"], 7.2);
}

TEST_F(Fx, UntrustedServerCountsAsNoNetwork) {
  RateServer server(kRates);
  setenv("TARVO_FX_URL", server.url().c_str(), 1);  // no test CA: verification must refuse it
  Api api;
  EXPECT_EQ(api.call("fx_rate", Json::object())["source"], "fallback");
}

// Covers no server at all, text that is not JSON, a negative rate, a reply without rates and a
// rate given as text. All end in the same fixed table with 7.0 CNY to the dollar, and the call
// still answers ok.
TEST_F(Fx, FallbackWhenNoServiceAnswers) {
  struct Case {
    const char* body;
  } cases[] = {{nullptr}, {"not json"}, {R"({"rates":{"CNY":-1}})"}, {R"({"base":"USD"})"}, {R"({"rates":{"CNY":"7"}})"}};
  for (const auto& c : cases) {
    // Optional because the first case runs without a server. Declared inside the loop, it shuts
    // down before the next case begins.
    std::optional<RateServer> server;
    if (c.body) {
      server.emplace(c.body);
      serve(*server);
    } else {
      setenv("TARVO_FX_URL", kDeadFxUrl, 1);
    }
    Api api;
    Json r = api.call("fx_rate", Json::object());
    EXPECT_EQ(r, (Json{{"ok", true}, {"rates", {{"CNY", 7.0}, {"USD", 1.0}}}, {"source", "fallback"}, {"usd_cny", 7.0},
                       {"note", "1 美元 = 7.0000 元"}}))
        << (c.body ? c.body : "no server");
    if (server) {
      // The fallback is not cached as a live table would be, so a second lookup brings a second
      // hit and rates can recover without a restart.
      api.call("fx_rate", Json::object());
      EXPECT_EQ(server->hits, 2) << "without a live table every lookup tries again";
    }
  }
}

// The form stores the currency by its label, not its code. An unknown code throws, so a mistyped
// test case cannot quietly run in some other currency.
const std::string& label_of(std::string_view code) {
  for (const auto& c : schema::CCY_LIST)
    if (c.code == code) return c.label;
  throw std::out_of_range(std::string(code));
}

std::string utc_today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

class DisplayCurrency : public Fx {
 protected:
  // `fx`: the form's own rate ("" leaves it out); `scale`: the amount scale's choice.
  Json run(Api& api, std::string_view code, std::string_view fx = "", std::string_view scale = "") {
    Json v = api.call("defaults", Json::object())["values"];
    v["display_ccy"] = label_of(code);
    if (!fx.empty()) v["fx_rate"] = fx;
    if (!scale.empty()) v["amount_scale"] = scale;
    return api.call("compute", {{"raw", v}});
  }
  const Json& card(const Json& r, std::string_view key) {
    for (const auto& c : r["cards"])
      if (c["key"] == key) return c;
    throw std::out_of_range(std::string(key));
  }
};

TEST_F(DisplayCurrency, UsdAtTheServedRate) {
  RateServer server(kRates);
  serve(server);
  Api api;
  Json cny = run(api, "CNY");
  EXPECT_EQ(server.hits, 0);  // CNY needs no rate
  Json usd = run(api, "USD");
  ASSERT_TRUE(usd["ok"].get<bool>()) << usd.dump();
  EXPECT_EQ(usd["ccy"], (Json{{"code", "USD"}, {"unit", "万美元"}, {"unit_en", "10K USD"}, {"prefix", "美元"}, {"rate", 0.138889}, {"note", ""},
                              {"source", "live"}, {"asof", utc_today()}, {"scale", 1.0}}));
  const double npv = api.last()->result.metrics.get("project_npv");
  EXPECT_EQ(card(usd, "project_npv")["text"], schema::fmt_num(npv / 7.2, 0));
  EXPECT_EQ(card(usd, "project_npv")["unit"], "万美元");
  EXPECT_EQ(card(usd, "project_npv")["unit_en"], "10K USD");
  EXPECT_EQ(card(usd, "lcoe")["unit"], "美元/kWh");
  EXPECT_EQ(card(usd, "lcoe")["unit_en"], "USD/kWh");
  EXPECT_EQ(card(usd, "project_irr")["text"], card(cny, "project_irr")["text"]);
  // Figures that stay in CNY.
  EXPECT_EQ(usd["firstYear"], cny["firstYear"]);
  EXPECT_EQ(usd["chart"], cny["chart"]);
  EXPECT_EQ(usd["tables"]["WACC计算表"], cny["tables"]["WACC计算表"]);
  EXPECT_EQ(usd["waccLive"], cny["waccLive"]);
  // The LCOE table in USD, as its card: amounts in 万美元, the LCOE per kWh in USD.
  const Json& lcoe_rows = usd["tables"]["LCOE计算表"]["rows"];
  EXPECT_EQ(lcoe_rows[0]["cells"][1], schema::group_fixed(api.last()->result.p.num("total_investment") / 7.2, 1));
  EXPECT_EQ(lcoe_rows[0]["cells"][2], "万美元");
  EXPECT_EQ(lcoe_rows.back()["cells"][1], card(usd, "lcoe")["text"]);
  EXPECT_EQ(lcoe_rows.back()["cells"][2], "美元/kWh");
  EXPECT_DOUBLE_EQ(usd["summary"]["investment"].get<double>(),
                   base::round_to(api.last()->result.p.num("total_investment") / 7.2, 1));
  // The unit row of the decision template names the unit of its amounts.
  const std::string decision = usd["tables"]["决策信息模版"].dump(-1, ' ', false);
  EXPECT_NE(decision.find("单位：万美元"), std::string::npos);
  EXPECT_NE(decision.find("Unit: 10K USD"), std::string::npos);
  EXPECT_EQ(decision.find("人民币 k"), std::string::npos);
  EXPECT_EQ(decision.find("k CNY"), std::string::npos);
  EXPECT_EQ(server.hits, 1);
}

// A shown figure as a number: "1,234.5" gives 1234.5.
double shown_number(std::string text) {
  // stod stops at the first comma and would read 1,234.5 as 1.
  std::erase(text, ',');
  return std::stod(text);
}

// Every price and amount of the decision template is in the unit its head names: the
// USD figure is the CNY figure times the scale, within the rounding of both texts.
TEST_F(DisplayCurrency, DecisionTemplateFiguresInTheUnitsTheirHeadsName) {
  RateServer server(kRates);
  serve(server);
  Api api;
  const Json cny = run(api, "CNY")["tables"]["决策信息模版"];
  const Json usd = run(api, "USD")["tables"]["决策信息模版"];
  const double scale = 1.0 / 7.2;
  // Compares one CNY cell with its USD counterpart. A dash or an empty cell holds no number and
  // must stay the same in both.
  auto converted = [&](const Json& c, const Json& u, int decimals, const std::string& what) {
    const std::string ct = c["t"], ut = u["t"];
    if (ct == "—" || ct.empty()) {
      EXPECT_EQ(ut, ct) << what;
      return;
    }
    // Each text is off by up to half a unit in its last decimal, and the CNY error shrinks with
    // the scale. With one decimal this allows 0.05 * (1 + 0.1389), about 0.0569; the 1e-12 covers
    // floating-point noise.
    const double half = 0.5 * std::pow(10.0, -decimals);
    EXPECT_NEAR(shown_number(ut), shown_number(ct) * scale, half * (1.0 + scale) + 1e-12) << what << ": " << ut << " vs " << ct;
  };

  // In this block rows 3 and 5 are heads, with their figures in rows 4 and 6 under the same cell
  // index. Checking the head as well ties each number to the unit it is shown under.
  const Json &cb = cny["blocks"][0], &ub = usd["blocks"][0];
  EXPECT_NE(ub[3]["cells"][1]["t"].get<std::string>().find("（美元/kWh）"), std::string::npos);
  converted(cb[4]["cells"][1], ub[4]["cells"][1], 4, "tariff");
  converted(cb[4]["cells"][7], ub[4]["cells"][7], 1, "land compensation");
  for (int i : {0, 3, 4}) converted(cb[6]["cells"][i], ub[6]["cells"][i], 1, "investment " + std::to_string(i));
  EXPECT_NE(ub[5]["cells"][5]["t"].get<std::string>().find("（美元/Wh）"), std::string::npos);
  converted(cb[6]["cells"][5], ub[6]["cells"][5], 4, "storage cost");
  EXPECT_NE(ub[5]["cells"][6]["t"].get<std::string>().find("（美元/W）"), std::string::npos);
  converted(cb[6]["cells"][6], ub[6]["cells"][6], 2, "station cost");
  // The O&M cost's head keeps 元/kW, and with it the CNY figure.
  EXPECT_EQ(ub[5]["cells"][7]["t"], cb[5]["cells"][7]["t"]);
  EXPECT_EQ(ub[6]["cells"][7]["t"], cb[6]["cells"][7]["t"]);

  std::size_t items = 0;
  // Rows are paired by index, so both runs must have equally many. Only item and subtotal rows
  // carry figures to convert here; others are passed over.
  for (std::size_t b = 1; b < 4; ++b) {
    const Json &crows = cny["blocks"][b], &urows = usd["blocks"][b];
    ASSERT_EQ(crows.size(), urows.size());
    for (std::size_t i = 0; i < crows.size(); ++i) {
      if (crows[i]["cls"] == "item") {
        ++items;
        const std::string key = crows[i]["key"];
        converted(crows[i]["cells"][2], urows[i]["cells"][2], 4, key + " price");
        converted(crows[i]["cells"][3], urows[i]["cells"][3], 1, key + " amount");
      } else if (crows[i]["cls"] == "subtotal") {
        converted(crows[i]["cells"][3], urows[i]["cells"][3], 1, "subtotal");
      }
    }
  }
  // Without this count, a changed `cls` text would leave the loop comparing nothing and the test
  // would still pass.
  EXPECT_EQ(items, 5u + 2u + 18u);  // PV: 16 priced items, storage, balancing
  EXPECT_EQ(usd["blocks"][1][1]["cells"][2]["t"], "单价 Price (美元/W · 美元/Wh)");

  // The EPC price after the last balance: "EPC 造价 Price 3.64 元/W" relabelled to 美元/W.
  auto epc_price = [](const Json& d) {
    // Cuts the number out between the fixed head and the next space: "EPC 造价 Price 3.64 元/W" gives
    // "3.64". It is wrapped as a cell with a `t` member so that converted() can take it.
    const std::string t = d["blocks"][3].back()["cells"][3]["t"];
    const std::string head = "EPC 造价 Price ";
    EXPECT_TRUE(t.starts_with(head)) << t;
    return Json{{"t", t.substr(head.size(), t.find(' ', head.size()) - head.size())}};
  };
  EXPECT_TRUE(usd["blocks"][3].back()["cells"][3]["t"].get<std::string>().ends_with(" 美元/W"));
  converted(epc_price(cny), epc_price(usd), 2, "EPC price");
}

// A currency is shown at its own rate or not at all: one the rate table lacks leaves
// every figure in CNY, and the reply says why.
TEST_F(DisplayCurrency, ACurrencyWithoutARateIsShownInCnyWithANote) {
  const struct {
    const char* rates;  // the served table; nullptr: no service, the fallback table
    const char* wanted;
    const char* fx;     // the form's fx_rate, "" for none
    const char* code;
    double rate;
    const char* note;
    const char* source;
  } cases[] = {
      {kRates, "USD", "", "USD", 0.138889, "", "live"},
      {kRates, "EUR", "", "EUR", 0.125, "", "live"},
      {kRates, "KZT", "", "CNY", 1.0, "没有 坚戈 KZT 的汇率，金额以人民币显示 · No exchange rate for KZT; amounts in CNY", ""},
      {R"({"rates":{"USD":1,"CNY":7.2,"KZT":0}})", "KZT", "", "CNY", 1.0,
       "没有 坚戈 KZT 的汇率，金额以人民币显示 · No exchange rate for KZT; amounts in CNY", ""},
      {R"({"rates":{"USD":1,"CNY":7.2,"KZT":-3}})", "KZT", "", "CNY", 1.0,
       "没有 坚戈 KZT 的汇率，金额以人民币显示 · No exchange rate for KZT; amounts in CNY", ""},
      {R"({"rates":{"USD":1,"CNY":7.2,"KZT":"470"}})", "KZT", "", "CNY", 1.0,
       "没有 坚戈 KZT 的汇率，金额以人民币显示 · No exchange rate for KZT; amounts in CNY", ""},
      {R"({"rates":{"USD":1,"CNY":7.2,"KZT":480}})", "KZT", "", "KZT", 66.666667, "", "live"},
      {nullptr, "USD", "", "USD", 0.142857, "", "built-in"},
      {nullptr, "EUR", "", "CNY", 1.0, "没有 欧元 EUR 的汇率，金额以人民币显示 · No exchange rate for EUR; amounts in CNY", ""},
      {nullptr, "CNY", "", "CNY", 1.0, "", ""},
      // The user's own rate: CNY per unit of the display currency, over the built-in
      // table (a served table would never be asked).
      {nullptr, "KZT", "0.016", "KZT", 62.5, "", "user"},
      {nullptr, "USD", "7.5", "USD", 0.133333, "", "user"},
      {nullptr, "CNY", "7.5", "CNY", 1.0, "", ""},
  };
  Json cny;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " with " + (c.rates ? c.rates : "no service"));
    std::optional<RateServer> server;
    if (c.rates) {
      server.emplace(c.rates);
      serve(*server);
    } else {
      setenv("TARVO_FX_URL", kDeadFxUrl, 1);
    }
    Api api;
    if (cny.is_null()) cny = run(api, "CNY");
    Json r = run(api, c.wanted, c.fx);
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["ccy"]["code"], c.code);
    EXPECT_EQ(r["ccy"]["rate"], c.rate);
    EXPECT_EQ(r["ccy"]["note"], c.note);
    EXPECT_EQ(r["ccy"]["source"], c.source);
    // Only a quote has a date: a built-in rate is a reference value, the user's rate theirs.
    EXPECT_EQ(r["ccy"]["asof"], std::string(c.source) == "live" ? utc_today() : "");
    EXPECT_EQ(keys_of(r["ccy"]),
              (std::vector<std::string>{"code", "unit", "unit_en", "prefix", "rate", "note", "source", "asof", "scale"}));
    if (std::string(c.code) == "CNY") {
      // Every figure and unit as in a CNY run: nothing scaled by a rate nobody knows.
      for (const char* member : {"cards", "summary", "derived", "unitMap", "tables"})
        EXPECT_EQ(r[member], cny[member]) << member;
    }
  }
}

TEST_F(DisplayCurrency, NoTextNamesTheCurrencyTwice) {
  RateServer server(kRates);
  serve(server);
  for (const char* code : {"USD", "EUR", "HKD", "JPY"}) {
    Api api;
    Json r = run(api, code);
    ASSERT_TRUE(r["ok"].get<bool>()) << code << r.dump();
    const std::string word = schema::CCY_MAP.at(code).prefix;  // 美元, 欧元, 港元, 日元
    ASSERT_TRUE(word.ends_with("元")) << code;
    const std::string doubled = word.substr(0, word.size() - std::string("元").size()) + word;
    std::vector<std::string> texts;
    collect_texts(r, texts);
    for (const auto& t : texts) EXPECT_EQ(t.find(doubled), std::string::npos) << code << ": " << t;
    EXPECT_EQ(r["unitMap"]["元/kWh"]["main"], word + "/kWh") << code;
    EXPECT_EQ(r["unitMap"]["万元"]["main"], "万" + word) << code;
    // The WACC pack stays in CNY and keeps its CNY unit texts.
    Json cny = run(api, "CNY");
    EXPECT_EQ(r["tables"]["WACC计算表"], cny["tables"]["WACC计算表"]) << code;
  }
}

TEST_F(DisplayCurrency, EnglishPrimaryUsesCodes) {
  RateServer server(kRates);
  serve(server);
  Api api;
  // run() sets only the currency, so the form is built here to change the language too. With
  // English as the main language, `unit` itself holds the code form that a Chinese run gives only
  // in `unit_en`.
  Json v = api.call("defaults", Json::object())["values"];
  v["display_ccy"] = label_of("USD");
  v["ui_lang"] = "English 英语 (en)";
  Json r = api.call("compute", {{"raw", v}});
  EXPECT_EQ(card(r, "project_npv")["unit"], "10K USD");
  EXPECT_EQ(card(r, "lcoe")["unit"], "USD/kWh");
  EXPECT_EQ(r["unitMap"]["万元/年"]["main"], "10K USD/yr");
}

}  // namespace
}  // namespace tarvo::test
