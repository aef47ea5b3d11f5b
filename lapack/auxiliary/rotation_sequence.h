// A := P A for a sequence of m - 1 plane rotations from the left. Rotation k acts on the rows
// (p, q) = (k, k + 1) for a variable pivot, (0, k + 1) for the top one, (k, m - 1) for the bottom
// one; forward applies k = 0, 1, ..., backward the reverse:
//   A(q) := c A(q) - s A(p),  A(p) := c A(p) + s A(q), from the values before the rotation.
// A(q) is always fma(c, y, -(s x)). A(p) is fma(c, x, s y) (cosine-fused), except in complex
// matrices with a variable or bottom pivot outside the wide blocks of 16 (c) or 32 (z) columns,
// where it is fma(s, y, c x) (sine-fused): there a column's last bits depend on its position.
#pragma once

#include "lapack/small/forms.h"

namespace qel::lapack {

enum class pivot { variable, top, bottom };
enum class direction { forward, backward };

template <class R>
QEL_INLINE void rotate(R c, R s, R& x, R& y, bool sine_fused) {
  const R old_y = y;
  y = fma(c, y, -(s * x));
  x = sine_fused ? fma(s, old_y, c * x) : fma(c, x, s * old_y);
}

template <class T, pivot Pivot, direction Direction>
void apply_rotation_sequence(index m, index n, const real_t<T>* c, const real_t<T>* s,
                             matrix_view<T> a) {
  if (m <= 1 || n <= 0) return;
  constexpr index wide_block = is_single<T> ? 16 : 32;
  const index blocked = n / wide_block * wide_block;
  for (index j = 0; j < n; ++j) {
    const bool sine_fused = is_complex<T> && Pivot != pivot::top && j >= blocked;
    T* column = a.column(j);
    for (index step = 0; step < m - 1; ++step) {
      const index k = Direction == direction::forward ? step : m - 2 - step;
      const index p = Pivot == pivot::top ? 0 : k, q = Pivot == pivot::bottom ? m - 1 : k + 1;
      if constexpr (is_complex<T>) {
        rotate(c[k], s[k], column[p].re, column[q].re, sine_fused);
        rotate(c[k], s[k], column[p].im, column[q].im, sine_fused);
      } else {
        rotate(c[k], s[k], column[p], column[q], false);
      }
    }
  }
}

}  // namespace qel::lapack
