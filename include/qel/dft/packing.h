/* Where the half spectrum of n real values lies among the reals of a packed format.
 *
 * In two dimensions each row is packed. The columns of X0 and X(n/2) are then real, and are packed
 * in turn; the other columns pair up to complex ones. */
#pragma once

#include "qel/dft/descriptor.h"

static inline int64_t dft_packed_length(int32_t format, int64_t n) {
  return format == dft_ccs_format ? n / 2 * 2 + 2 : n;
}

/** The position of Re X1. */
static inline int64_t dft_first_pair(int32_t format, int64_t n) {
  return format == dft_ccs_format || (format == dft_perm_format && n % 2 == 0) ? 2 : 1;
}

/** The position of X(n/2), for even n. */
static inline int64_t dft_nyquist_position(int32_t format, int64_t n) {
  return format == dft_ccs_format ? n : format == dft_pack_format ? n - 1 : 1;
}

/** The format of a node's spectrum. Contiguous complex values are CCS. */
static inline int32_t dft_spectrum_format(const dft_descriptor* node) {
  if (node->conjugate_even_storage == dft_complex_complex) return dft_ccs_format;
  return node->packed_format;
}

/** The format that a node's backward real pass reads. Out of place, the rows wait for that pass in
 * the output, which has no room for CCS. */
static inline int32_t dft_backward_format(const dft_descriptor* node) {
  const int32_t format = dft_spectrum_format(node);
  const int cramped = node->committed_rank > 1 && node->placement == dft_not_in_place;
  return format == dft_ccs_format && cramped ? (int32_t)dft_perm_format : format;
}

/** Whether a transform in place has each contiguous real row on top of its complex one. An input
 * and an output element have `in_reals` and `out_reals` reals. */
static inline int dft_is_padded(const dft_descriptor* node, int in_reals, int out_reals) {
  int padded = node->placement == dft_in_place && node->in_stride0 == 1 && node->out_stride0 == 1;
  while ((node = node->child))
    padded &= node->in_stride0 * in_reals == node->out_stride0 * out_reals;
  return padded;
}
