/*
 * Makes one outcome per run by turning rows of probabilities into driver values and handing them
 * to the caller's run function. run_all draws the sample and passes it to run_sample, whose
 * workers claim chunks of consecutive runs from an atomic counter until none are left. The inputs
 * are only read, and claiming a chunk gives a worker sole use of its slots in the result, so
 * outcomes are stored without a lock. The mutex guards the first exception alone.
 */
#include "risk/monte_carlo.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "risk/latin_hypercube.hpp"

namespace tarvo::risk {

namespace {

// Small enough to share the work out evenly, large enough that the shared counter
// is touched a few hundred times per call, not once per run.
constexpr std::size_t CHUNK = 32;

}  // namespace

void driver_values(const std::vector<Driver>& drivers, std::span<const double> u, std::span<double> out) {
  for (std::size_t d = 0; d < drivers.size(); ++d) {
    double v = moved(drivers[d].base, change_at(drivers[d].spread, u[d]));
    // In the default rounding mode nearbyint takes ties to the even number, so 2.5 gives 2 and 3.5
    // gives 4.
    out[d] = drivers[d].whole ? std::nearbyint(v) : v;
  }
}

std::vector<Outcome> run_all(const std::vector<Driver>& drivers, std::size_t runs, std::uint64_t seed,
                             unsigned threads, const MakeRun& make_run) {
  return run_sample(drivers, runs, latin_hypercube(runs, drivers.size(), seed), threads, make_run);
}

std::vector<Outcome> run_sample(const std::vector<Driver>& drivers, std::size_t runs, std::span<const double> u,
                                unsigned threads, const MakeRun& make_run) {
  const std::size_t dims = drivers.size();
  // The subspan taken for each run below relies on this size.
  if (u.size() != runs * dims) throw std::invalid_argument("the sample does not hold runs × drivers probabilities");
  std::vector<Outcome> out(runs);

  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Rounded up: 70 runs make 3 chunks, the last of 6 runs.
  const std::size_t chunks = (runs + CHUNK - 1) / CHUNK;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mu;
  std::exception_ptr failure;

  auto work = [&] {
    try {
      RunFn run = make_run();
      std::vector<double> values(dims);
      for (;;) {
        // Checked between chunks, so after a failure the other workers still finish the chunk they
        // hold.
        if (stop.load(std::memory_order_relaxed)) return;
        // Relaxed order is enough: fetch_add gives out each index once, and joining the threads
        // publishes the outcomes.
        const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks) return;
        const std::size_t end = std::min(runs, (c + 1) * CHUNK);
        for (std::size_t r = c * CHUNK; r < end; ++r) {
          driver_values(drivers, u.subspan(r * dims, dims), values);
          out[r] = run(values);
        }
      }
    } catch (...) {
      std::lock_guard lock(failure_mu);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };

  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    // The calling thread is a worker too, hence one fewer here.
    pool.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
  }  // the pool joins here, before anything reads `out`
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace tarvo::risk
