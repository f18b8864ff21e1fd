// One Api answering several threads at once, as the Python module's threads and the
// batch's workers use it: every run and reply is the one a lone thread gets.
#include <algorithm>
#include <cmath>
#include <thread>

#include "support.hpp"

namespace tarvo::test {
namespace {

class ApiThreads : public Sandbox {};

// Figure for figure, where an undefined metric (NaN) matches an undefined one.
bool same_figures(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

// A reply without its one member that depends on the clock.
Json timeless(Json reply) {
  reply.erase("elapsed");
  return reply;
}

TEST_F(ApiThreads, RunsAndRepliesMatchALoneThread) {
  const std::vector<Json> projects = {
      Json::object(),
      {{"oper_period", "30"}, {"debt_ratio", "60"}},
      {{"gen_type", "风电"}, {"actual_gen_hours", "2600"}},
      {{"construct_period", "2"}, {"benchmark_tariff", "0.33"}},
  };
  shell::Api api;
  std::vector<std::vector<double>> want_metrics;
  std::vector<Json> want_replies;
  for (const Json& p : projects) {
    auto o = api.run(p);
    ASSERT_TRUE(o.run) << o.failure.dump();
    want_metrics.push_back(o.run->result.metrics.values);
    want_replies.push_back(timeless(api.compute_reply(*o.run)));
  }

  shell::Api shared;  // its market data is loaded by whichever thread comes first
  constexpr int kThreads = 4, kRounds = 3;
  std::vector<std::string> faults(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round)
          for (std::size_t i = 0; i < projects.size(); ++i) {
            const std::size_t k = (i + t) % projects.size();
            auto o = shared.run(projects[k]);
            if (!o.run) {
              faults[t] += "refused " + o.failure.dump() + "\n";
              continue;
            }
            if (!same_figures(o.run->result.metrics.values, want_metrics[k])) faults[t] += "metrics of project " + std::to_string(k) + "\n";
            // Every other round through the page's own door, which also keeps the run.
            const Json reply = round % 2 ? shared.call("compute", Json{{"raw", projects[k]}}) : shared.compute_reply(*o.run);
            if (timeless(reply) != want_replies[k]) faults[t] += "reply of project " + std::to_string(k) + "\n";
          }
      });
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  EXPECT_TRUE(shared.last());
}

TEST_F(ApiThreads, ARunIsNotKeptAsTheLastResult) {
  shell::Api api;
  auto o = api.run(Json::object());
  ASSERT_TRUE(o.run);
  EXPECT_FALSE(api.last());
  // A refusal is the failure reply compute gives for the same values.
  const Json bad = {{"oper_period", "x"}};
  auto refused = api.run(bad);
  EXPECT_FALSE(refused.run);
  EXPECT_EQ(refused.failure, api.call("compute", Json{{"raw", bad}}));
}

}  // namespace
}  // namespace tarvo::test
