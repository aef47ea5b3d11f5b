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

}  // namespace qel::blas
