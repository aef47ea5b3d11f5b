// The operands of the family. Inside, every matrix is column-major: a row-major one is seen as its
// transpose, which changes no operation.
#pragma once

#include <optional>

#include "simd/gather.h"
#include "support/options.h"
#include "support/view.h"

namespace qel::trans {

struct shape {
  index rows, columns;

  bool empty() const { return rows == 0 || columns == 0; }
  shape transposed() const { return {columns, rows}; }
};

/// The column-major shape under ordering 'C' or 'R'; nothing for another letter.
inline std::optional<shape> stored_shape(char ordering, shape given) {
  if (is_letter(ordering, 'C')) return given;
  if (is_letter(ordering, 'R')) return given.transposed();
  return {};
}

inline std::optional<operation> operation_named(char letter) {
  if (is_letter(letter, 'N')) return operation::plain;
  if (is_letter(letter, 'T')) return operation::transpose;
  if (is_letter(letter, 'R')) return operation::conjugate;
  if (is_letter(letter, 'C')) return operation::conjugate_transpose;
  return {};
}

/// A matrix whose columns hold their elements `step` apart.
template <class T>
struct spaced_matrix {
  T* data;
  index ld, step;

  T& operator()(index i, index j) const { return data[i * step + j * ld]; }
  strided<T> column(index j) const { return {data + j * ld, step}; }
  spaced_matrix from(index i, index j) const { return {&(*this)(i, j), ld, step}; }
};

template <class T, class Mask>
QEL_INLINE simd::vec<T> load_from(strided<const T> x, index i, Mask lanes) {
  return x.contiguous() ? simd::load(x.data + i, lanes) : simd::load_strided(&x[i], x.step, lanes);
}

template <class T, class Mask>
QEL_INLINE void store_to(strided<T> x, index i, simd::vec<T> v, Mask lanes) {
  x.contiguous() ? simd::store(x.data + i, v, lanes) : simd::store_strided(&x[i], x.step, v, lanes);
}

}  // namespace qel::trans
