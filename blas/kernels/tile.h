// The inner loop of level 3: a tile of sums that stays in registers.
#pragma once

#include <array>

#include "arith/complex.h"
#include "simd/pinned.h"
#include "support/range.h"

namespace qel::blas {

/// `Vectors` vectors of rows by `Columns` columns. Each sum is one fused chain from +0 over rising
/// depth, so its bits do not depend on the tile. A complex sum has a chain for the real and one for
/// the imaginary parts of B, which are joined once, when it is read.
template <class T, int Vectors, int Columns>
class tile_sums {
 public:
  using V = simd::vec<T>;

  QEL_INLINE tile_sums() {
    QEL_UNROLL for (auto& column : chains_) { QEL_UNROLL for (V& chain : column) chain = V{}; }
  }

  /// One depth step: sum(v, j) += a[v] b[j * b_step].
  QEL_INLINE void add_step(const std::array<V, Vectors>& a, const T* b, index b_step = 1) {
    const auto* parts = reinterpret_cast<const real_t<T>*>(b);
    QEL_UNROLL for (int j = 0; j < Columns * V::parts; ++j) {
      const V factor(parts[j / V::parts * V::parts * b_step + j % V::parts]);
      QEL_UNROLL for (int v = 0; v < Vectors; ++v) chains_[j][v] = fma(a[v], factor, chains_[j][v]);
    }
  }

  /// One depth step a vector of rows at a time: sum(v, j) += a[v a_step] b[j], each vector loaded
  /// just before its products and once for all of them. For tiles whose vectors of A do not all fit
  /// in registers beside the sums.
  template <class Mask>
  QEL_INLINE void add_step_by_vector(const T* a, index a_step, Mask rows, const T* b) {
    const auto* parts = reinterpret_cast<const real_t<T>*>(b);
    // Held in registers: the compiler otherwise folds a broadcast, or the load of a, into every
    // product.
    std::array<V, Columns * V::parts> factor;
    QEL_UNROLL for (int j = 0; j < Columns * V::parts; ++j) factor[j] = simd::pinned(V(parts[j]));
    QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
      const V column = simd::pinned(simd::load(a + v * a_step, simd::pinned(rows)));
      QEL_UNROLL for (int j = 0; j < Columns * V::parts; ++j) {
        chains_[j][v] = fma(column, factor[j], chains_[j][v]);
      }
    }
  }

  /// A depth step that only some rows and columns of the first vector take.
  template <class Mask>
  QEL_INLINE void add_part(V a, const T* b, Mask rows, range columns) {
    const auto* parts = reinterpret_cast<const real_t<T>*>(b);
    QEL_UNROLL for (int j = 0; j < Columns * V::parts; ++j) {
      V& chain = chains_[j][0];
      if (columns.contains(j / V::parts)) chain = simd::fma_where(rows, a, V(parts[j]), chain);
    }
  }

  QEL_INLINE V operator()(int v, int j) const {
    if constexpr (is_complex<T>)
      return chains_[2 * j][v] + times_i(chains_[2 * j + 1][v]);
    else
      return chains_[j][v];
  }

 private:
  V chains_[Columns * V::parts][Vectors];
};

/// Asks for the lines of a tile of C, which is written when its sums are complete.
template <int Vectors, int Columns, class T>
QEL_INLINE void prefetch_tile(const T* c, index ldc) {
  // Unrolled, this would keep every column's address in a register throughout the tile.
  for (int j = 0; j < Columns; ++j) {
    QEL_UNROLL for (int v = 0; v < Vectors; ++v)
        simd::prefetch_for_write(c + j * ldc, (v + 1) * simd::vector_bytes - 1);
  }
}

}  // namespace qel::blas
