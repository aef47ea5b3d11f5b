// The peers' routines, looked up by name. Each peer is loaded by its own path, in the folder that
// QEL_PEERS names (/usr/lib/x86_64-linux-gnu without it), runs one thread and is told to use its
// AVX-512 kernels; FFTW's threads library runs more where a plan asks for them. Their integers have
// 32 bits.
#pragma once

#include <string>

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

}  // namespace qel::bench
