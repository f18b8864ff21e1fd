// `tarvo-cli model`, the engine's script-facing door: one JSON object per run, member
// order, exact doubles, non-finite values as texts, exit statuses.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/engine/support.hpp"

namespace tarvo::engine::test {
namespace {

// Runs the `tarvo-cli model` binary through a shell and holds what it prints to an in-process
// run() of the same overrides. cli() hands back the exit status together with standard output; the
// tests parse that text, with ordered_json where member order counts, and compare doubles for
// exact equality. The CliModel fixture stops a test at once when the binary is not there. Refusals
// are judged by exit status, and one test reads standard error instead, to find the field that was
// named.
struct Output {
  int status;
  std::string out;
};

const std::string CLI = std::string(TARVO_BINARY_DIR) + "/tarvo-cli";

// Runs the command with its arguments given as one shell word each.
Output cli(const std::string& args) {
  // The status starts at -1, which no exit can give since WEXITSTATUS yields 0 to 255, so a popen
  // that fails cannot pass for a run.
  Output o{-1, {}};
  FILE* f = popen((CLI + " model " + args + " 2>/dev/null").c_str(), "r");
  if (f == nullptr) return o;
  char buf[65536];
  // The output is read to its end before pclose: a result larger than the pipe's buffer would
  // otherwise leave the command blocked on its write. Each block is appended by its count, as
  // fread puts no terminating null.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) o.out.append(buf, n);
  int st = pclose(f);
  // pclose returns a wait status, not an exit code, so the code has to be taken out of it; an end
  // by a signal stays -1.
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

class CliModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(CLI)) << "tarvo-cli is not built: " << CLI;
  }
};

TEST_F(CliModel, WholeResultInOrder) {
  Output o = cli("'{\"oper_period\": 20, \"debt_ratio\": 0.0, \"project_name\": \"x\"}'");
  ASSERT_EQ(o.status, 0);
  auto j = nlohmann::ordered_json::parse(o.out);
  // The overrides are typed as the command must read them: 20 as a whole number, 0.0 as a double.
  // The type checks on `p` below rest on this difference.
  ModelResult r = run({{"oper_period", std::int64_t{20}}, {"debt_ratio", 0.0}, {"project_name", std::string("x")}});

  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Ten fixed members come first, then the engine's own list, then `metrics`. Taking the middle
  // from member_names() lets a member added to the engine be expected here without an edit.
  std::vector<std::string> expected = {"p", "yr", "n", "t", "a", "last", "ytot", "is_constr", "is_op", "k"};
  for (auto name : ModelResult::member_names()) expected.emplace_back(name);
  expected.push_back("metrics");
  EXPECT_EQ(keys, expected);

  std::size_t i = 0;
  // Both sides are walked in step, with i indexing r.p, so the order is checked along with the
  // values. The count after the loop catches parameters missing from the end of the reply.
  for (const auto& [k, v] : j["p"].items()) {
    auto it = r.p.begin() + i++;
    EXPECT_EQ(k, it->first);
    if (auto d = std::get_if<double>(&it->second)) {
      // The JSON type is part of the check: 0.0 printed as 0 would read back as an integer and
      // fail, although the value is equal.
      EXPECT_TRUE(v.is_number_float() && v.get<double>() == *d) << k;
    } else if (auto n = std::get_if<std::int64_t>(&it->second)) {
      EXPECT_TRUE(v.is_number_integer() && v.get<std::int64_t>() == *n) << k;
    } else {
      EXPECT_EQ(v.get<std::string>(), std::get<std::string>(it->second)) << k;
    }
  }
  EXPECT_EQ(i, r.p.size());
  EXPECT_EQ(j["n"], 21);
  EXPECT_EQ(j["is_constr"][0], true);
  // Doubles read back bit for bit.
  auto cf = r.array("cf_equity");
  for (std::size_t y = 0; y < cf.size(); ++y) EXPECT_EQ(j["cf_equity"][y].get<double>(), cf[y]);
  EXPECT_EQ(j["debt"].get<double>(), r.scalar("debt"));
  EXPECT_EQ(j["metrics"]["project_irr"].get<double>(), r.metrics.get("project_irr"));
  // No debt: no year services any, so neither DSCR nor ICR is defined.
  EXPECT_EQ(j["metrics"]["min_dscr"], "nan");
  EXPECT_EQ(j["metrics"]["min_icr"], "nan");
  EXPECT_EQ(j["metrics"].size(), 26u);
}

TEST_F(CliModel, NoArgumentIsTheDefaultRun) {
  Output o = cli("");
  ASSERT_EQ(o.status, 0);
  auto j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["n"], 26);
  EXPECT_EQ(j["metrics"]["project_npv"].get<double>(), run().metrics.get("project_npv"));
}

TEST_F(CliModel, PeriodsFollowTheMetricsOnlyWhereTheLoanHasThem) {
  // An annual loan's periods are its years: the reply is the one it always was.
  EXPECT_FALSE(nlohmann::ordered_json::parse(cli("").out).contains("periods"));
  Output o = cli("'{\"debt_periods\": 2, \"dsra_months\": 6}'");
  ASSERT_EQ(o.status, 0);
  auto j = nlohmann::ordered_json::parse(o.out);
  // ordered_json keeps the members as they were printed, so the one before end() is the last
  // printed; a plain json object would sort them by key.
  EXPECT_EQ((--j.end()).key(), "periods");
  ModelResult r = run({{"debt_periods", std::int64_t{2}}, {"dsra_months", 6.0}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["periods"].items()) keys.push_back(k);
  const std::vector<std::string> expected{"year",    "cfads",   "interest", "principal", "debt_service",
                                          "opening", "closing", "dscr",     "llcr",      "dsra_bal"};
  EXPECT_EQ(keys, expected);
  // With two debt periods a year the t part counts once and the a part twice: t = 1 and a = 25
  // would give 51 rows. The last two rows then carry the same year.
  const std::size_t periods = static_cast<std::size_t>(r.t + 2 * r.a);
  ASSERT_EQ(j["periods"]["year"].size(), periods);
  EXPECT_EQ(j["periods"]["year"][periods - 1], r.n);
  EXPECT_EQ(j["periods"]["year"][periods - 2], r.n);
  auto interest = r.period_array("interest");
  for (std::size_t q = 0; q < periods; ++q) EXPECT_EQ(j["periods"]["interest"][q].get<double>(), interest[q]);
  // Construction periods have no cover.
  EXPECT_EQ(j["periods"]["dscr"][0], "nan");
}

TEST_F(CliModel, MonthlyDrawsFollowWithTheirInterest) {
  EXPECT_FALSE(nlohmann::ordered_json::parse(cli("").out).contains("draws"));
  Output o = cli("'{\"drawdown\": 2, \"construct_period\": 2}'");
  ASSERT_EQ(o.status, 0);
  auto j = nlohmann::ordered_json::parse(o.out);
  EXPECT_EQ((--j.end()).key(), "draws");
  ModelResult r = run({{"drawdown", std::int64_t{2}}, {"construct_period", std::int64_t{2}}});
  EXPECT_EQ(j["idc"].get<double>(), r.p.num("idc"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["draws"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"month", "capex", "debt", "equity", "interest"}));
  // Two construction years of twelve months give 24 rows. Months are numbered from 1, so index 23
  // holds month 24.
  ASSERT_EQ(j["draws"]["month"].size(), 24u);
  EXPECT_EQ(j["draws"]["month"][23], 24);
  EXPECT_EQ(j["draws"]["interest"][23].get<double>(), r.draw_array("interest")[23]);
}

TEST_F(CliModel, ExitStatuses) {
  struct Case {
    const char* args;
    int status;
  };
  // Status 1 answers an object that was read but whose values are refused. Status 2 answers an
  // argument that cannot be taken as overrides at all (broken JSON, an array, a boolean value) and
  // a surplus argument.
  const Case cases[] = {
      {"'{\"construct_period\": 0}'", 1},
      {"'{\"debt_rate\": \"seven\"}'", 1},
      {"'{not json'", 2},
      {"'[1, 2]'", 2},
      {"'{\"a\": true}'", 2},
      {"'{}' extra", 2},
  };
  for (const auto& c : cases) {
    Output o = cli(c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_TRUE(o.out.empty()) << c.args;
  }
}

// What the form and the other hosts refuse, the script's door refuses too, naming the
// key: a misspelt key, a code outside its list, a fraction of a year, a nonsense figure.
TEST_F(CliModel, RefusesByFieldWhatTheFormRefuses) {
  const struct {
    const char* overrides;
    const char* field;
  } cases[] = {
      {R"({"debt_ration": 0.7})", "debt_ration"},
      {R"({"repay_method": 7})", "repay_method"},
      {R"({"gen_type": "solar"})", "gen_type"},
      {R"({"oper_period": 25.5})", "oper_period"},
      {R"({"epc_price_station": 1e308})", "epc_price_station"},
      {R"({"dsra_months": -6})", "dsra_months"},
      {R"({"debt_rate": 5.0})", "debt_rate"},
      {R"({"debt_tenor": 26})", "debt_tenor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overrides);
    // The order of the redirections matters: 2>&1 first points standard error at the pipe, then
    // >/dev/null takes standard output away. The other way round both would be discarded and err
    // would stay empty.
    FILE* f = popen((CLI + " model '" + c.overrides + "' 2>&1 >/dev/null").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string err;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) err.append(buf, n);
    const int st = pclose(f);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
    // The key is looked for inside its "(field ...)" wrapping, so a message that merely mentions
    // the key in its wording does not pass.
    EXPECT_NE(err.find(std::string("(field ") + c.field + ")"), std::string::npos) << err;
  }
  // The codes of every list and whole numbers written as reals still run.
  EXPECT_EQ(cli(R"('{"repay_method": 3, "gen_type": "wind", "oper_period": 20.0, "debt_tenor": 20}')").status, 0);
}

}  // namespace
}  // namespace tarvo::engine::test
