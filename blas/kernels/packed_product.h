// Products of packed blocks. The sums are those of `tile_sums`; C is added last.
#pragma once

#include "blas/kernels/pack.h"

namespace qel::blas {

/// `store` never reads C.
enum class tile_update { store, add };

/// C (= or +=) A B, for an m x k block A and a k x n block B in the layout of pack.h. Any size may
/// be 0.
template <class T>
void multiply_packed(index m, index n, index k, const T* a, const T* b, tile_update update,
                     matrix_view<T> c);

/// The rows of A that `multiply_packed` takes at once for a block of n columns of B to keep its
/// tiles busy: a strip of two micro-panels of A, whose tiles load half as much of B per sum as a
/// single micro-panel's, or a run of them where B ends in micro-panels too narrow for a strip
/// alone, which go down the run's micro-panels together.
template <class T>
index packed_rows_at_once(index n);

}  // namespace qel::blas
