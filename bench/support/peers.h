// The peers' routines, looked up by name. Each peer is loaded by its own path, in the folder that
// QEL_PEERS names (/usr/lib/x86_64-linux-gnu without it), runs one thread and is told to use its
// AVX-512 kernels; FFTW's threads library runs more where a plan asks for them, and FFTW's planner
// has a time limit. Their integers have 32 bits.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qel::bench {

/// A C function that takes whatever it is given: pass exactly the types that it declares.
struct routine {
  void* address;

  template <class Result = void, class... Arguments>
  Result call(Arguments... arguments) const {
    return reinterpret_cast<Result (*)(Arguments...)>(address)(arguments...);
  }
  template <class... Arguments>
  void operator()(Arguments... arguments) const {
    call(arguments...);
  }
};

/// BLAS, LAPACK and extensions: `openblas("daxpy_")`.
routine openblas(const std::string& name);
routine blis(const std::string& name);
/// "fftw_..." or "fftwf_...".
routine fftw(const std::string& name);
/// "fftw_plan_with_nthreads" or "fftwf_...": of the threads library, which is set up on first use.
/// Planning with more than one thread gives a plan that runs on that many.
routine fftw_threads(const std::string& name);

/// FFTW's planner, set with its own fftw_set_timelimit, times candidate plans for about this many
/// seconds at most and then takes the best plan that it has found. Left unbounded, measuring a plan
/// of a million points in place on four threads of a busy machine ran for more than 14 minutes.
inline constexpr double fftw_planning_seconds = 30;

/// Lives while FFTW plans for a case, before the timing: where planning lasts more than a few
/// seconds, it says on stderr which case is planning, and then how long it took.
class fftw_planning {
 public:
  explicit fftw_planning(std::string case_name);
  ~fftw_planning();
  fftw_planning(const fftw_planning&) = delete;
  fftw_planning& operator=(const fftw_planning&) = delete;

 private:
  std::string case_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watch_;
};

}  // namespace qel::bench
