// Pack buffers that the core lays out itself: a header, then room for one padded operand.
#pragma once

#include "blas/gemm/descriptors.h"

namespace qel::blas {

/// A buffer for op(A) (identifier A) or op(B) (B); null for another identifier or without memory.
template <class T>
void* gemm_alloc(char identifier, index m, index n, index k);

/// The padded count of `size` rows, columns or depth steps.
template <class T>
index padded_size(index size, index granularity);

/// dest := alpha op(X), for X = A (identifier A), m x k, or else B, k x n.
template <class T>
void gemm_pack(char identifier, char trans, index m, index n, index k, T alpha, const T* source,
               index ld, T* dest, index dld);

}  // namespace qel::blas
