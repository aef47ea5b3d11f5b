// Lays a descriptor out as a chain of nodes, and hands it to the library's general commit.
#include <algorithm>
#include <bit>

#include "qel/core/dft.h"
#include "qel/dft.h"

namespace {

// Only the first node of a real transform is halved: length 8 gives a `half_length` of 5, where a
// complex one keeps 8. Every scale starts at 1, so that `place_scales` can put the real factors on
// a single node.
void describe(dft_descriptor& node, const dft_descriptor& first, dft_dim dim) {
  const bool halved = &node == &first && first.forward_domain == dft_real_domain;
  node.committed_rank = first.committed_rank;
  node.length0 = dim.length;
  node.half_length = halved ? dim.length / 2 + 1 : dim.length;
  // The base-2 logarithm, rounded down: 12 has a bit width of 4, which gives 3.
  node.length_order = std::bit_width(uint64_t(dim.length)) - 1;
  node.in_stride0 = dim.in_stride;
  node.out_stride0 = dim.out_stride;
  node.forward_scale_d = node.backward_scale_d = node.forward_scale_s = node.backward_scale_s = 1;
}

// The descriptor itself is the node of dimension 0, and each further dimension hangs below the one
// before. A failure leaves a partial chain, which `commit_chain` releases.
dft_status add_nodes(dft_descriptor& first) {
  first.total_length = first.total_half_length = first.buffer_length = 1;
  dft_descriptor* node = &first;
  for (int k = 0; k < first.committed_rank; ++k) {
    const dft_dim dim = first.committed_dims.items[k];
    if (k > 0) {
      if (const dft_status failure = qel_dft_avx512_kor_dfti_create_node(
              &node->child, first.precision, first.forward_domain, 1, &dim.length))
        return failure;
      node->child->parent = node;
      node = node->child;
    }
    describe(*node, first, dim);
    // This one check covers `total_half_length` too, for n / 2 + 1 never exceeds n when n is 1 or
    // more.
    if (__builtin_mul_overflow(first.total_length, dim.length, &first.total_length))
      return dft_length_too_large;
    first.total_half_length *= node->half_length;
    first.buffer_length = std::max(first.buffer_length, dim.length);
  }
  first.core_length_2d = first.length0;
  return dft_ok;
}

/// The drivers may skip a node of length 1, unless all are such.
void place_scales(dft_descriptor& first) {
  // With lengths 1, 8 and 4 the scales go to the node of length 8. Setting them on more than one
  // node would apply them more than once.
  dft_descriptor* node = &first;
  while (node && node->length0 == 1) node = node->child;
  if (!node) node = &first;
  node->forward_scale_s = float(node->forward_scale_d = first.forward_scale);
  node->backward_scale_s = float(node->backward_scale_d = first.backward_scale);
}

// The plan of an earlier commit goes before a new chain is built, and a failure at either stage
// releases what was built so far.
dft_status commit_chain(dft_descriptor* d, dft_general_commit* commit) {
  d->release_plan(d);
  dft_status status = add_nodes(*d);
  place_scales(*d);
  if (status == dft_ok) status = commit(d);
  if (status != dft_ok) d->release_plan(d);
  return status;
}

}  // namespace

#define QEL_NODE_COMMIT(kind)                                                 \
  dft_status qel_dft_commit_node_##kind##_omp(dft_descriptor* d) {            \
    return commit_chain(d, qel_dft_avx512_kor_commit_descriptor_core_##kind); \
  }
QEL_NODE_COMMIT(s_c2c_1d)
QEL_NODE_COMMIT(s_c2c_md)
QEL_NODE_COMMIT(s_r2c_1d)
QEL_NODE_COMMIT(s_r2c_md)
QEL_NODE_COMMIT(d_c2c_1d)
QEL_NODE_COMMIT(d_c2c_md)
QEL_NODE_COMMIT(d_r2c_1d)
QEL_NODE_COMMIT(d_r2c_md)
