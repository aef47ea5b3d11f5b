// Timing, the table, and main. Google Benchmark selects and runs the cases, and writes the JSON.
#include "bench/support/race.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/control.h"

namespace qel::bench {
namespace {

// In seconds. A race with two peers has three entries, so its rounds go on until 0.3 s are spent,
// and for three rounds at least.
constexpr double shortest_turn = 0.5e-3, time_per_entry = 0.1;
constexpr int fewest_rounds = 3;

// The clock is read once before and once after all the calls, so its own cost is spread over them.
double time_calls(const std::function<void()>& work, index calls) {
  const auto start = std::chrono::steady_clock::now();
  for (index i = 0; i < calls; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// One line for each peer of each case.
class ratio_table : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    // What the page needs to weigh the ratios: the cases on several threads name their number,
    // and the library and the plain loops of C++ that some cases race are built by this compiler.
    std::printf("machine: %u logical processors\n", std::thread::hardware_concurrency());
    std::printf("planner: about %g s at most a plan, by FFTW's own time limit\n",
                fftw_planning_seconds);
#if defined(__clang__)
    std::printf("compiler: clang %s\n", __clang_version__);
#elif defined(__GNUC__)
    std::printf("compiler: g++ %s\n", __VERSION__);
#endif
    std::printf("%-52s %12s %9s %7s  %s\n", "case", "time (us)", "GFLOP/s", "ratio", "to");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const char* name = run.run_name.function_name.c_str();
      // A case sets this counter only after it has agreed and been timed. Without it, the label
      // holds the reason, and the failure reaches the exit code through `failed`.
      if (!run.counters.contains("seconds")) {
        std::printf("%-52s FAILED: %s\n", name, run.report_label.c_str());
        failed = true;
        continue;
      }
      const double seconds = run.counters.at("seconds"), flops = run.counters.at("flops");
      // Stays empty for a case that gives no flops. For example, 2e6 operations in 1 ms print as
      // 2.0.
      char rate[16] = "";
      if (flops > 0) std::snprintf(rate, sizeof rate, "%.1f", flops / seconds * 1e-9);
      // Peers travel as counters named "to " and the peer's name; the other counters make no line
      // of their own.
      for (const auto& [key, ratio] : run.counters)
        if (key.starts_with("to "))
          std::printf("%-52s %12.3f %9s %7.2f  %s\n", name, seconds * 1e6, rate, ratio.value,
                      &key[3]);
    }
    std::fflush(stdout);
  }

  bool failed = false;
};

/// For the lines that say what a case is doing while it takes long.
std::string running;

}  // namespace

void race::agree_parts(const std::vector<double>& ours, const std::vector<double>& theirs,
                       double tolerance) {
  // The bound is relative to the peer's largest part, not to each part: with a largest part of 2
  // and a tolerance of 1e-15, parts may differ by 2e-15. Unequal lengths fail, and so does a NaN,
  // whose comparison is false.
  double largest = 0;
  for (const double x : theirs) largest = std::max(largest, std::abs(x));
  const auto close = [&](double a, double b) { return std::abs(a - b) <= tolerance * largest; };
  agreed_ = true;
  if (!std::ranges::equal(ours, theirs, close)) failure_ = "the results differ";
}

void race::run(const entries& field) {
  // Returning early leaves the seconds at 0, which the caller takes as a case without a result.
  if (!agreed_) failure_ = "no results were compared";
  if (!failure_.empty()) return;

  struct timing {
    const std::function<void()>* work;
    index calls = 1;
    double best = 1e300;
  };
  // Our work comes first, so peer i has its timing at i + 1.
  std::vector<timing> timings{{&field.ours}};
  for (const contender& peer : field.peers) timings.push_back({&peer.work});
  // Doubles the calls until a turn is long enough to time: at 0.1 ms a call, turns of 1, 2, 4 and
  // 8 calls take 0.1, 0.2, 0.4 and 0.8 ms, and 8 is kept.
  for (timing& t : timings)
    while (time_calls(*t.work, t.calls) < shortest_turn) t.calls *= 2;

  // Short turns expose all entries to the same disturbances, and the best turn to none.
  double spent = 0;
  for (int round = 0; round < fewest_rounds || spent < time_per_entry * double(timings.size());
       ++round)
    for (timing& t : timings) {
      const double turn = time_calls(*t.work, t.calls);
      t.best = std::min(t.best, turn / double(t.calls));
      spent += turn;
    }

  // A peer's time is scaled to the whole work by its share: a call that takes 4 ms and does twice
  // the work counts as 2 ms.
  seconds_ = timings[0].best;
  flops_ = field.flops;
  for (std::size_t i = 0; i < field.peers.size(); ++i)
    peer_seconds_.emplace_back(field.peers[i].name, timings[i + 1].best / field.peers[i].share);
}

std::size_t fastest(const std::vector<std::function<void()>>& candidates) {
  std::vector<index> calls(candidates.size(), 1);
  std::vector<double> best(candidates.size(), 1e300);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    while (time_calls(candidates[i], calls[i]) < shortest_turn) calls[i] *= 2;
  for (int round = 0; round < fewest_rounds; ++round)
    for (std::size_t i = 0; i < candidates.size(); ++i)
      best[i] = std::min(best[i], time_calls(candidates[i], calls[i]) / double(calls[i]));
  // The first of equals wins. There must be at least one candidate for this to be a valid index.
  return std::size_t(std::ranges::min_element(best) - best.begin());
}

const std::string& running_case() { return running; }

void add(const std::string& name, std::function<void(race&)> body) {
  const auto measure = [name, body = std::move(body)](benchmark::State& state) {
    // Set before the body runs, because the body may plan and ask for the name.
    running = name;
    const core::scoped_settings one_thread({.threads = 1});
    race result;
    for (auto _ : state) {
      body(result);
      state.SetIterationTime(result.seconds());
    }
    state.SetLabel(result.failure());
    if (result.seconds() == 0 || !result.failure().empty()) return;
    state.counters["seconds"] = result.seconds();
    state.counters["flops"] = result.flops();
    // Above 1 where the library is faster: 3 ms for the peer and 2 ms for us give 1.5.
    for (const auto& [peer, seconds] : result.peer_seconds())
      state.counters["to " + peer] = seconds / result.seconds();
  };
  // The body repeats and times its own work, so the framework runs it once and takes the time that
  // it reports.
  benchmark::RegisterBenchmark(name.c_str(), measure)->Iterations(1)->UseManualTime();
}

}  // namespace qel::bench

// The cases were registered by static objects before main. Exits with 2 for an unknown argument, 1
// if a case failed, and otherwise 0.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  qel::bench::ratio_table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  return table.failed;
}
