// What the candidates share. A candidate's try
// 1. answers dft_not_applicable, and changes nothing, if the descriptor is not for it;
// 2. takes ownership, and builds its plan;
// 3. installs its compute entries.
// If it fails after step 2, the half-built plan goes with the next release.
#pragma once

#include <new>
#include <utility>

#include "dft/descriptor/descriptor.h"
#include "qel/core/services.h"

namespace qel::dft {

/// Which creator made the descriptor, whatever its rank.
enum class dimensionality { one, several };

/// The candidates for a forward input of the element type T.
template <class T>
const dft_plan_candidate* const* candidate_list(dimensionality kind);

/// Releases whatever plan there is, and attaches a new, value-initialised one; null if there is no
/// memory for it.
template <class Plan>
Plan* take_ownership(const dft_plan_candidate* self, dft_descriptor& d) {
  d.release_plan(&d);
  d.plan_candidate = self;
  d.plan = qel_serv_malloc(sizeof(Plan), 64);
  return d.plan ? new (d.plan) Plan() : nullptr;
}

template <class Plan>
const Plan& plan_of(const dft_descriptor& d) {
  return *static_cast<const Plan*>(d.plan);
}

constexpr std::int32_t io_arg_count(bool in_place, bool split) {
  return (in_place ? 1 : 2) * (split ? 2 : 1);
}

inline dft_status install(dft_descriptor& d, dft_compute* forward, dft_compute* backward) {
  d.compute_forward = forward;
  d.compute_backward = backward;
  d.io_arg_count = io_arg_count(is_in_place(d), is_split(d));
  d.commit_status = dft_committed;
  return dft_ok;
}

inline void uninstall(dft_descriptor& d) {
  d.compute_forward = d.compute_backward = nullptr;
  d.commit_status = dft_uncommitted;
}

/// The release of a candidate whose plan came from `take_ownership<Plan>`.
template <class Plan>
dft_status release(const dft_plan_candidate* self, dft_descriptor* d) {
  if (d->plan_candidate != self) return dft_internal_error;
  uninstall(*d);
  if (d->plan) static_cast<Plan*>(d->plan)->~Plan();
  qel_serv_free(std::exchange(d->plan, nullptr));
  return dft_ok;
}

}  // namespace qel::dft
