// The arrays of a matrix in block sparse rows, as the classic kernels get them.
//
// Block row i owns the positions begins[i] - begins[0] up to ends[i] - begins[0]; the block at
// position p is the b*b values from p*b*b on, by rows in the zero-based kernels and by columns in
// the one-based ones, and lies in the stored block column columns[p]. The kernels of products and
// sweeps shift that column by their last argument: added when one-based, subtracted when
// zero-based. Block columns are then counted from 0, and may be negative. `bsr_view` reads them.
#pragma once

#include <string_view>

#include "support/bsr.h"
#include "support/dense_slice.h"

namespace qel::spblas {

/// Which base a kernel's name implies: the zero-based ones say `cspblas` or `bsr0`.
consteval int base_of(std::string_view name) {
  return name.find("cspblas") == std::string_view::npos &&
                 name.find("bsr0") == std::string_view::npos
             ? 1
             : 0;
}

constexpr layout block_order(int base) {
  return base == 0 ? layout::row_major : layout::column_major;
}

/// A block size that the bodies of the sizes with code of their own see as the constant `Size`, so
/// that their loops over a block unroll; `Size` 0 keeps the run-time value.
template <int Size>
struct block_size {
  index runtime;
  constexpr operator index() const { return Size > 0 ? Size : runtime; }
};

/// Calls `body(t)` for the t of `span`, rising: over the whole block, unrolled and skipping the t
/// outside `span`, where the block size is the constant `Size`; a plain loop otherwise.
template <int Size, class Body>
QEL_INLINE void for_each_in(range span, Body&& body) {
  if constexpr (Size > 0) {
    QEL_UNROLL for (index t = 0; t < Size; ++t) if (span.contains(t)) body(t);
  } else {
    for (index t = span.begin; t < span.end; ++t) body(t);
  }
}

/// The arrays as a kernel of the given base sees them.
template <class T, class I, int Base>
using bsr_arrays = bsr_view<T, I, block_order(Base)>;

/// The arrays, with begins[0] read only when there are `rows` to work on: positions count from
/// there. The block columns are shifted by `shift`, the kernel's last argument.
template <int Base, class T, class I>
bsr_arrays<T, I, Base> bsr_of(index rows, index size, const T* values, const I* columns,
                              const I* begins, const I* ends, index shift) {
  return {.values = values,
          .columns = columns,
          .begins = begins,
          .ends = ends,
          .size = size,
          .origin = rows > 0 ? index{begins[0]} : 0,
          .column_origin = Base == 0 ? shift : 1 - shift};
}

/// A vector product over a slice of block rows: y := alpha A x + beta y on their segments.
template <class T, class I, int Base>
struct bsr_vector_product {
  range rows;  ///< Block rows, from 0.
  bsr_arrays<T, I, Base> a;
  T alpha, beta;
  const T* x;
  T* y;
};

}  // namespace qel::spblas
