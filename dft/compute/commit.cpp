// The commit of the general plan: each node of the core's chain gets its passes and its engine.
#include "dft/compute/entries.h"
#include "dft/compute/four_step.h"
#include "dft/compute/passes.h"
#include "dft/compute/thread_estimate.h"
#include "dft/descriptor/candidate.h"

namespace qel::dft {
namespace {

using enum direction;

template <class R, prim::form Data>
dft_status set_up_interleaved(dft_descriptor& node) {
  // Where the engine would only dispatch to a codelet, the pass calls the codelet itself.
  const bool ordered = Data == prim::form::interleaved;
  // Each direction falls back to the engine's pass on its own, and the spec is added either way. A
  // codelet is stored just as find_codelet_pass returns it, because complex_drivers::axis compares
  // the stored pointer with that function's result before it lets a bundle codelet take over.
  dft_node_pass* forward_codelet = ordered ? find_codelet_pass<R, forward>(node.length0) : nullptr;
  dft_node_pass* backward_codelet =
      ordered ? find_codelet_pass<R, backward>(node.length0) : nullptr;
  node.node_pass_forward = forward_codelet ? forward_codelet : interleaved_pass<R, forward, Data>;
  node.node_pass_backward =
      backward_codelet ? backward_codelet : interleaved_pass<R, backward, Data>;
  return add_spec<R>(node, Data);
}

// A node qualifies only if it is one-dimensional, has unit strides on both sides and is long
// enough. Even then it must exceed the engine or have been told to avoid workspace.
template <class R>
bool wants_four_step(const dft_descriptor& node) {
  constexpr index least_order = 16;
  return node.committed_rank == 1 && node.in_stride0 == 1 && node.out_stride0 == 1 &&
         node.length_order >= least_order &&
         (exceeds_engine<R>(node.length0) || node.workspace == dft_avoid);
}

// The first match decides: split data, then an ordering other than dft_ordered, then four steps,
// then the ordered engine.
template <class R>
dft_status set_up_complex(dft_descriptor& node) {
  node.parallel_pass_forward = node.parallel_pass_backward = nullptr;
  if (is_split(node)) {
    node.node_pass_forward = split_pass<R, forward>;
    node.node_pass_backward = split_pass<R, backward>;
    return add_spec<R>(node, prim::form::split);
  }
  if (node.ordering != dft_ordered) return set_up_interleaved<R, prim::form::scrambled>(node);
  // The four-step set-up is tried only where it is wanted. Its failure is not passed on: the node
  // gets the engine instead.
  if (!wants_four_step<R>(node) || four_step<R>::set_up(node) != dft_ok)
    return set_up_interleaved<R, prim::form::interleaved>(node);

  node.node_pass_forward = four_step<R>::template pass<forward>;
  node.node_pass_backward = four_step<R>::template pass<backward>;
  if (node.transform_count == 1) node.flags |= dft_four_step_single;
  return dft_ok;
}

/// The later nodes need both kinds of pass: the columns of X0 and X(n/2) are real.
template <class R>
dft_status set_up_real(dft_descriptor& node) {
  // By format: CCS, Pack, Perm.
  static constexpr std::array forward_engines{real_engine<R, prim::dft_fwd_ccs<R>>,
                                              real_engine<R, prim::dft_fwd_pack<R>>,
                                              real_engine<R, prim::dft_fwd_perm<R>>};
  static constexpr std::array backward_engines{real_engine<R, prim::dft_bwd_ccs<R>>,
                                               real_engine<R, real_bwd_pack<R>>,
                                               real_engine<R, prim::dft_bwd_perm<R>>};
  const std::int32_t format = dft_spectrum_format(&node);
  if (format < dft_ccs_format || format > dft_perm_format) return dft_unimplemented;
  if (!is_cce(node) && node.committed_rank > 2) return dft_unimplemented;
  // The range check above keeps this index inside the table. dft_ccs_format gives 0, the CCS
  // engine, so both tables must follow the order of the format constants.
  node.real_engine_forward = forward_engines[format - dft_ccs_format];
  node.real_engine_backward = backward_engines[dft_backward_format(&node) - dft_ccs_format];
  node.real_pass_forward = real_pass_forward<R>;
  node.real_pass_backward = real_pass_backward<R>;
  // Relies on the node_index that set_up_nodes assigns before the call. For such a node add_spec
  // runs twice, once for each form.
  if (node.node_index > 0)
    if (const dft_status failure = set_up_interleaved<R, prim::form::interleaved>(node))
      return failure;
  return add_spec<R>(node, prim::form::real);
}

template <class T>
dft_status set_up_nodes(dft_descriptor& d) {
  index position = 0;
  for (dft_descriptor* node = &d; node; node = node->child) {
    copy_options(*node, d);
    node->core_option_a = d.core_option_a;
    node->core_option_b = d.core_option_b;
    node->node_index = position++;
    using R = real_t<T>;
    if (const dft_status failure = is_complex<T> ? set_up_complex<R>(*node) : set_up_real<R>(*node))
      return failure;
    node->commit_status = dft_committed;
    // The maximum and not the sum, since general_entry hands one workspace to the passes of all
    // nodes. Needs of 4096 and 20000 bytes ask for 20000, which is past the entry's 16384 bytes of
    // stack and so comes from a work_buffer.
    d.workspace_size = std::max(d.workspace_size, node->node_work_size);
  }
  return dft_ok;
}

template <class R>
void set_drivers_2d(dft_descriptor& d) {
// Pastes both names and picks by precision: QEL_DRIVER(scc, dzz) is qel_dft_avx512_kor_xsccdft2d
// for float and qel_dft_avx512_kor_xdzzdft2d for double.
#define QEL_DRIVER(s, d) \
  (is_single<R> ? qel_dft_avx512_kor_x##s##dft2d : qel_dft_avx512_kor_x##d##dft2d)
  if (is_real(d)) {
    d.real_driver_2d_forward = is_cce(d) ? QEL_DRIVER(scc, dzz) : QEL_DRIVER(sc, dz);
    d.real_driver_2d_backward = is_cce(d) ? QEL_DRIVER(ccs, zzd) : QEL_DRIVER(cs, zd);
  } else if (is_in_place(d)) {
    // run_driver_2d chooses the member to call by the same is_in_place test, so the two must
    // agree.
    d.driver_2d.in_place = QEL_DRIVER(c, z);
  } else {
    d.driver_2d.not_in_place = complex_2d_out<R>;
  }
#undef QEL_DRIVER
}

/// In place, offsets and outer strides count reals on one side and complex values on the other.
bool breaks_in_place_rule(const dft_descriptor& d) {
  // Either side may be the one that counts reals: 10 and 5 pass, as do offsets of 0 and 0, but 10
  // and 10 do not.
  const auto in_ratio = [](index a, index b) { return 2 * a == b || a == 2 * b; };
  const auto strides_in_ratio = [=](dft_dim dim) {
    return in_ratio(dim.in_stride, dim.out_stride);
  };
  return is_real(d) && is_cce(d) && is_in_place(d) &&
         !(in_ratio(d.input_offset, d.output_offset) &&
           std::ranges::all_of(items(d.dims).subspan(1), strides_in_ratio));
}

template <class T>
dft_status build(dft_descriptor& d) {
  if (breaks_in_place_rule(d)) return dft_inconsistent_configuration;
  // Must precede the test for left_to_core, which reads thread_count.
  estimate_threads(d);
  if (d.committed_rank == 2) set_drivers_2d<real_t<T>>(d);
  // Then the core has prepared its own parallel passes.
  const bool left_to_core =
      is_complex<T> && d.committed_rank == 1 && d.transform_count == 1 && d.thread_count > 1;
  // set_up_complex would null the parallel passes that route calls for this one case. Two
  // transforms on four threads do get their nodes set up here.
  if (!left_to_core)
    if (const dft_status failure = set_up_nodes<T>(d)) return failure;
  return install(d, general_entry<T, forward>, general_entry<T, backward>);
}

template <class T>
dft_status commit_general(dft_descriptor* d) {
  const dft_status status = build<T>(*d);
  // A failure at any stage of the build, even after some nodes were marked committed, releases the
  // whole plan. The caller still gets the status of the build.
  if (status != dft_ok) d->release_plan(d);
  return status;
}

}  // namespace
}  // namespace qel::dft

// Both ranks share one commit, since build tells them apart by committed_rank. T is the element
// type of the forward input, hence real for r2c.
#define QEL_COMMITS(T, kind)                                                            \
  dft_status qel_dft_avx512_kor_commit_descriptor_core_##kind##_1d(dft_descriptor* d) { \
    return qel::dft::commit_general<T>(d);                                              \
  }                                                                                     \
  dft_status qel_dft_avx512_kor_commit_descriptor_core_##kind##_md(dft_descriptor* d) { \
    return qel::dft::commit_general<T>(d);                                              \
  }
QEL_COMMITS(float, s_r2c)
QEL_COMMITS(double, d_r2c)
QEL_COMMITS(qel::cfloat, s_c2c)
QEL_COMMITS(qel::cdouble, d_c2c)
