// A benchmark case is a race: this library and its peers do the same work on the same data, in
// turns, and the table shows how many times faster than each peer the library was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/support/data.h"
#include "bench/support/peers.h"

namespace qel::bench {

struct contender {
  std::string name;
  std::function<void()> work;
  double share = 1;  ///< The part of the whole work that one call does.
};

// Yardsticks: the machine itself as a peer, on one thread.

/// Does `flops` operations at the peak rate of fused multiply-adds.
template <class R>
contender fma_peak(double flops);
/// Reads `bytes` of memory.
contender read_bandwidth(index bytes);
/// Copies `bytes` with memcpy.
contender copy_bandwidth(index bytes);

struct entries {
  std::function<void()> ours;
  std::vector<contender> peers;
  double flops = 0;  ///< Of one call, if the table should show a rate.
};

class race {
 public:
  /// Two results of the same work must differ by no more than `tolerance` times the largest part.
  /// A case that has not shown an agreement does not run.
  template <class T>
  void agree(const array<T>& ours, const array<T>& theirs, double tolerance) {
    const auto parts = [](const array<T>& a) {
      const auto* first = reinterpret_cast<const real_t<T>*>(a.data());
      return std::vector<double>(first, first + a.size() * (is_complex<T> ? 2 : 1));
    };
    agree_parts(parts(ours), parts(theirs), tolerance);
  }

  /// Times all entries, and keeps the best time of each.
  void run(const entries& field);

  const std::string& failure() const { return failure_; }
  /// Seconds for our work, and for each peer's.
  double seconds() const { return seconds_; }
  const std::vector<std::pair<std::string, double>>& peer_seconds() const { return peer_seconds_; }
  double flops() const { return flops_; }

 private:
  void agree_parts(const std::vector<double>& ours, const std::vector<double>& theirs,
                   double tolerance);

  bool agreed_ = false;
  std::string failure_;
  double seconds_ = 0, flops_ = 0;
  std::vector<std::pair<std::string, double>> peer_seconds_;
};

/// The index of the fastest of `candidates`, each timed in short turns as a race times its entries:
/// for a peer that offers several ways to do the work, of which its user would keep the fastest.
std::size_t fastest(const std::vector<std::function<void()>>& candidates);

/// Registers a case. The core runs one thread unless the case changes `core::settings`.
void add(const std::string& name, std::function<void(race&)> body);

/// The name of the case that is running.
const std::string& running_case();

/// Runs a function that adds cases, at start-up: `const bench::cases axpy_cases([] { ... });`.
struct cases {
  explicit cases(void (*add_all)()) { add_all(); }
};

}  // namespace qel::bench
