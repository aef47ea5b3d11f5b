// The compute entries of the general plan. Each finds a workspace, adds the offsets, and takes the
// shortest route that the commit has opened. T is the element type of the forward input.
#pragma once

#include "dft/compute/drivers.h"
#include "qel/core/dft.h"

namespace qel::dft {

template <class T, direction Way>
dft_status run_parallel(const dft_descriptor* d, void* in, void* out, void* work) {
#define QEL_PARALLEL(forward_kind, backward_kind)                           \
  (Way == direction::forward ? qel_dft_compute_forward_##forward_kind##_par \
                             : qel_dft_compute_backward_##backward_kind##_par)
  if (!is_complex<T> && is_cce(*d)) {
    const auto in_place = is_single<T> ? QEL_PARALLEL(sc, cs) : QEL_PARALLEL(dz, zd);
    const auto apart = is_single<T> ? QEL_PARALLEL(sc_out, cs_out) : QEL_PARALLEL(dz_out, zd_out);
    return (is_in_place(*d) ? in_place : apart)(&d, in, out, work);
  }
  if (is_in_place(*d))
    return by_type<T>(QEL_PARALLEL(s, s), QEL_PARALLEL(d, d), QEL_PARALLEL(c, c),
                      QEL_PARALLEL(z, z))(&d, in, work);
  return by_type<T>(QEL_PARALLEL(s_out, s_out), QEL_PARALLEL(d_out, d_out),
                    QEL_PARALLEL(c_out, c_out), QEL_PARALLEL(z_out, z_out))(&d, in, out, work);
#undef QEL_PARALLEL
}

inline dft_status run_driver_2d(const dft_descriptor& d, direction way, void* in, void* out,
                                void* work) {
  const dft_descriptor& child = *d.child;
  const auto pass0 = complex_pass(d, way), pass1 = complex_pass(child, way);
  if (is_in_place(d))
    return d.driver_2d.in_place(in, &d.in_stride0, &child.in_stride0, pass0, pass1, &d, work);
  return d.driver_2d.not_in_place(in, out, &d.in_stride0, &child.in_stride0, &d.out_stride0,
                                  &child.out_stride0, pass0, pass1, &d, work);
}

template <class T, direction Way>
dft_status route(const dft_descriptor& d, void* in, void* out, void* work) {
  constexpr bool forward = Way == direction::forward;
  // The two views of a real array may overlap without being one, which no pass allows.
  if ((d.flags & dft_single_direct) && (in == out || !is_in_place(d))) {
    const auto real_pass = forward ? d.real_pass_forward : d.real_pass_backward;
    return (is_complex<T> ? complex_pass(d, Way) : real_pass)(in, out, &d, work);
  }
  if (is_complex<T> && !is_split(d) && (d.flags & dft_single_2d))
    return run_driver_2d(d, Way, in, out, work);
  if (d.thread_count == 1 || is_split(d))
    return run_sequential<real_t<T>>(d, Way, in, out, d.transform_count, work, is_in_place(d));

  const auto parallel_pass = forward ? d.parallel_pass_forward : d.parallel_pass_backward;
  if (is_complex<T> && d.committed_rank == 1 && d.transform_count == 1 && parallel_pass)
    return d.four_step ? parallel_pass(in, out, &d, work) : dft_internal_error;
  return run_parallel<T, Way>(&d, in, out, work);
}

template <class T, direction Way>
dft_status general_entry(const dft_descriptor* d, void* a, void* b, void* c, void* e) {
  using R = real_t<T>;
  alignas(64) char local[16384];
  work_buffer<char> large;
  if (d->workspace_size > sizeof local && !(large = work_buffer<char>(d->workspace_size, 4096)))
    return dft_out_of_memory;
  void* work = large ? large.data() : local;

  const element_sizes size = sizes_of(*d, Way);
  // Commit and recommit refuse an offset past 2^59 elements, and setting one releases the plan:
  // these products, in reals and in bytes, stay within an index.
  const auto input = [&](void* array) {
    return static_cast<R*>(array) + d->input_offset * size.in;
  };
  const auto output = [&](void* array) {
    return static_cast<R*>(array) + d->output_offset * size.out;
  };
  if (is_split(*d)) {
    std::array in{input(a), input(b)};
    if (is_in_place(*d)) return route<T, Way>(*d, &in, &in, work);
    std::array out{output(c), output(e)};
    return route<T, Way>(*d, &in, &out, work);
  }
  if (!is_in_place(*d)) return route<T, Way>(*d, input(a), output(b), work);
  return route<T, Way>(*d, input(a), size.in == size.out ? input(a) : output(a), work);
}

}  // namespace qel::dft
