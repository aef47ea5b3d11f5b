// The life of a descriptor, and the questions that every plan asks of it. R is float or double.
#pragma once

#include <memory>

#include "dft/descriptor/dim_vector.h"
#include "prim/kernels/direction.h"
#include "qel/dft.h"
#include "simd/element.h"

namespace qel::dft {

using prim::kernels::direction;

extern const dft_descriptor_methods method_table;

dft_status descriptor_commit(dft_descriptor* d);
dft_status descriptor_recommit(dft_descriptor* d);
dft_status descriptor_copy(const dft_descriptor* d, dft_descriptor** out);
void descriptor_release_plan(dft_descriptor* d);
void descriptor_destroy(dft_descriptor* d);

/// What a copy and a node take over: the options, the offsets and the batch.
void copy_options(dft_descriptor& to, const dft_descriptor& from);

/// The configuration that a new descriptor starts with, in the records of either interface.
template <class Descriptor>
void set_default_configuration(Descriptor& d) {
  d.commit_status = dft_uncommitted;
  d.transform_count = 1;
  d.complex_storage = dft_complex_complex;
  d.real_storage = dft_real_real;
  d.conjugate_even_storage = dft_complex_real;
  d.placement = dft_in_place;
  d.packed_format = dft_ccs_format;
  d.workspace = dft_allow;
  d.ordering = dft_ordered;
  d.transpose = dft_none;
}

struct descriptor_deleter {
  void operator()(dft_descriptor* d) const { descriptor_destroy(d); }
};
using owned_descriptor = std::unique_ptr<dft_descriptor, descriptor_deleter>;

/// A one-dimensional descriptor whose forward input has the element type T, for a plan to configure
/// and commit. Null if there is no memory.
template <class T>
owned_descriptor create_sub_descriptor(index length) {
  constexpr auto create =
      by_type<T>(qel_dft_avx512_kor_dfti_create_sr1d, qel_dft_avx512_kor_dfti_create_dr1d,
                 qel_dft_avx512_kor_dfti_create_sc1d, qel_dft_avx512_kor_dfti_create_dc1d);
  dft_descriptor* created = nullptr;
  create(&created, length);
  return owned_descriptor(created);
}

/// Whether the core has lent every service that a plan may call.
inline bool is_filled(const dft_env* env) {
  return env && env->estimate_enabled && env->default_threads && env->small_thread_count &&
         env->batch_count && env->cache_size && env->parallel_run_a && env->parallel_run_b &&
         env->parallel_run_c && env->parallel_run_d && env->parallel_run_bundles &&
         env->single_thread_query;
}

template <class R>
inline constexpr std::int32_t precision_of = is_single<R> ? dft_single : dft_double;

inline bool is_in_place(const dft_descriptor& d) { return d.placement != dft_not_in_place; }
inline bool is_real(const dft_descriptor& d) { return d.forward_domain == dft_real_domain; }
inline bool is_split(const dft_descriptor& d) {
  return !is_real(d) && d.complex_storage == dft_real_real;
}
/// Whether a real transform keeps its half spectrum as complex values.
inline bool is_cce(const dft_descriptor& d) {
  return d.conjugate_even_storage == dft_complex_complex;
}

template <class R>
R committed_scale(const dft_descriptor& d, direction way) {
  if constexpr (is_single<R>)
    return way == direction::forward ? d.forward_scale_s : d.backward_scale_s;
  else
    return way == direction::forward ? d.forward_scale_d : d.backward_scale_d;
}

/// Runs a committed descriptor that is not split. In place it ignores `out`.
inline dft_status compute(const dft_descriptor& d, direction way, const void* in, void* out) {
  dft_compute* entry = way == direction::forward ? d.compute_forward : d.compute_backward;
  return entry(&d, const_cast<void*>(in), out, nullptr, nullptr);
}

/// The same as a `dft_node_pass`.
template <direction Way>
dft_status call_sub(const void* in, void* out, const dft_descriptor* sub, void*) {
  return compute(*sub, Way, in, out);
}

}  // namespace qel::dft
