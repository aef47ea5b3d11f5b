/*
 * Finds the peers' routines at run time: dlopen loads a shared library and dlsym turns a name into
 * an address. Each lookup function opens its libraries on its first call, into function-local
 * statics, and later calls just search them. The environment that steers a library is set before
 * its dlopen, because it may be read while the library loads. A library or name that is not found
 * throws with the loader's message. The planning watch is a thread that shares a mutex and one
 * flag with its owner.
 */
#include "bench/support/peers.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qel::bench {
namespace {

void* open_library(const std::string& path) {
  // Left alone, both BLAS peers can fall back to slow kernels on a processor they do not know.
  unsetenv("OPENBLAS_L2_SIZE");
  if (__builtin_cpu_supports("avx512vl")) {
    setenv("OPENBLAS_CORETYPE", "SKYLAKEX", 1);
    setenv("BLIS_ARCH_TYPE", "0", 1);
  }
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("BLIS_NUM_THREADS", "1", 1);
  // scripts/bench unpacks Debian's packages in the build folder and names their folder, so that
  // nothing is installed for them; without it, the machine's own copies serve.
  const char* folder = std::getenv("QEL_PEERS");
  // An empty QEL_PEERS counts as unset.
  const std::string where =
      (folder && *folder ? folder : "/usr/lib/x86_64-linux-gnu") + ("/" + path);
  // RTLD_NOW binds all functions here, so that no timed call pays for it. RTLD_DEEPBIND makes a
  // library prefer its own symbols, since the BLAS peers define the same names.
  void* library = dlopen(where.c_str(), RTLD_NOW | RTLD_DEEPBIND);
  if (!library) throw std::runtime_error(dlerror());
  return library;
}

routine find(void* library, const std::string& name) {
  void* address = dlsym(library, name.c_str());
  if (!address) throw std::runtime_error(dlerror());
  return {address};
}

void* open_fftw(const std::string& path, const std::string& prefix) {
  void* library = open_library(path);
  // The time limit is state of one library, so each precision needs its own call.
  find(library, prefix + "set_timelimit")(fftw_planning_seconds);
  return library;
}

}  // namespace

routine openblas(const std::string& name) {
  static void* const library = [] {
    void* opened = open_library("openblas-pthread/libopenblas.so.0");
    std::printf("peer: %s\n", find(opened, "openblas_get_config").call<const char*>());
    return opened;
  }();
  return find(library, name);
}

routine blis(const std::string& name) {
  static void* const library = [] {
    void* opened = open_library("blis-pthread/libblis.so.4");
    find(opened, "bli_init")();
    const int kernels = find(opened, "bli_arch_query_id").call<int>();
    std::printf("peer: BLIS %s %s\n", find(opened, "bli_info_get_version_str").call<const char*>(),
                find(opened, "bli_arch_string").call<const char*>(kernels));
    return opened;
  }();
  return find(library, name);
}

routine fftw(const std::string& name) {
  static void* const for_single = open_fftw("libfftw3f.so.3", "fftwf_");
  static void* const for_double = [] {
    void* opened = open_fftw("libfftw3.so.3", "fftw_");
    // fftw_version is a character array, not a function: its address is the text itself.
    std::printf("peer: %s\n", static_cast<const char*>(find(opened, "fftw_version").address));
    return opened;
  }();
  return find(name.starts_with("fftwf_") ? for_single : for_double, name);
}

routine fftw_threads(const std::string& name) {
  // The threads library adds its planners to the main library's, which must be loaded first.
  const auto open = [](const std::string& prefix, const std::string& path) {
    // Called for its effect: the first lookup loads the main libraries.
    fftw(prefix + "execute");
    void* opened = open_library(path);
    if (find(opened, prefix + "init_threads").call<int>() == 0)
      throw std::runtime_error(path + " could not set up its threads");
    return opened;
  };
  static void* const for_single = open("fftwf_", "libfftw3f_threads.so.3");
  static void* const for_double = open("fftw_", "libfftw3_threads.so.3");
  return find(name.starts_with("fftwf_") ? for_single : for_double, name);
}

fftw_planning::fftw_planning(std::string case_name) : case_(std::move(case_name)) {
  // A watch, not a line for every plan: most plans take milliseconds.
  watch_ = std::thread([this] {
    using clock = std::chrono::steady_clock;
    constexpr auto patience = std::chrono::seconds(3);
    const auto start = clock::now();
    std::unique_lock lock(mutex_);
    // Returns the flag, so planning that ends within three seconds prints nothing. The predicate
    // also covers a flag that was set before the wait began.
    if (done_.wait_for(lock, patience, [this] { return finished_; })) return;
    std::fprintf(stderr, "%s: FFTW is planning, for about %g s at most\n", case_.c_str(),
                 fftw_planning_seconds);
    done_.wait(lock, [this] { return finished_; });
    std::fprintf(stderr, "%s: FFTW planned for %.1f s\n", case_.c_str(),
                 std::chrono::duration<double>(clock::now() - start).count());
  });
}

fftw_planning::~fftw_planning() {
  {
    // Under the lock, the flag cannot change between the watch's test and its sleep, which would
    // lose the wake-up. The join then keeps the members alive until the thread has ended.
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  done_.notify_one();
  watch_.join();
}

}  // namespace qel::bench
