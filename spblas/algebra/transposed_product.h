// What the products op(A) B share. Row i of A meets row i of B, and the columns of A are the rows
// of C.
#pragma once

#include "spblas/algebra/result.h"

namespace qel::spblas::algebra {

template <class T, class I>
struct transposed_product {
  index depth;          ///< The rows of A and of B.
  index rows, columns;  ///< Of C.
  compressed_input<T, I> a, b;
  bool conjugate;

  value_reader<T> a_values() const { return {a.values, conjugate}; }
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I>
transposed_product(index, index, index, compressed_input<T, I>, compressed_input<T, I>, bool)
    -> transposed_product<T, I>;

}  // namespace qel::spblas::algebra
