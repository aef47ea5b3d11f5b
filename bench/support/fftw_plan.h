// FFTW's measured plans, as functions that execute them.
#pragma once

#include <functional>
#include <memory>

#include "bench/support/peers.h"
#include "bench/support/race.h"
#include "simd/element.h"

namespace qel::bench {

inline constexpr int fftw_forward = -1, fftw_backward = 1;
/// How the planner chooses: by timing candidate plans, or from a model of their cost.
inline constexpr unsigned fftw_measure = 0, fftw_estimate = 1U << 6;

template <class R>
routine fftw_in(const std::string& name) {
  return fftw((is_single<R> ? "fftwf_" : "fftw_") + name);
}

/// Planning overwrites the arrays.
template <class R, class... Arguments>
std::function<void()> fftw_plan(const std::string& planner, Arguments... arguments) {
  void* plan = nullptr;
  {
    const fftw_planning watch(running_case());
    plan = fftw_in<R>("plan_" + planner).template call<void*>(arguments..., fftw_measure);
  }
  const std::shared_ptr<void> owner(plan, fftw_in<R>("destroy_plan"));
  return [owner, execute = fftw_in<R>("execute")] { execute(owner.get()); };
}

}  // namespace qel::bench
