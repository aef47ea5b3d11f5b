// The body of the exported DIA products with a matrix, whose table is split by value type over two
// translation units.
#pragma once

#include "qel/spblas/dia.h"
#include "spblas/dia/products.h"

namespace qel::spblas {

// Adds to C and never clears it, so any scaling of C has to happen before the call. M is a
// template argument, so each exported name compiles just its own branch.
template <member M, class T, class I>
void dia_mm(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val,
            const I* lval, const I* idiag, const I* ndiag, const T* b, const I* ldb, T* c,
            const I* ldc) {
  const dia_view<T, I> a{val, *lval, idiag, *ndiag};
  const range slice = slice_of(first, last);
  // One slice cuts both operands, which keeps the columns of B and C paired.
  const dense_operands<T> d{slice_columns(b, layout::column_major, *ldb, slice),
                            slice_columns(c, layout::column_major, *ldc, slice)};
  if constexpr (M.shape == structure::diagonal)
    diagonal_matrix_product<M.op != operation::plain>(*m, *alpha, a, d);
  else
    matrix_product<kind_of(M)>(*m, *k, *alpha, a, d);
}

}  // namespace qel::spblas

// Names are fully qualified because the macro is expanded outside the namespace. The unnamed
// pointer between ldb and c keeps its place in the argument list but is not read.
#define QEL_DEFINE_DIA_MM(name, T, I)                                                              \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val,   \
            const I* lval, const I* idiag, const I* ndiag, const T* b, const I* ldb, const T*,     \
            T* c, const I* ldc) {                                                                  \
    qel::spblas::dia_mm<qel::spblas::member_of(#name)>(first, last, m, k, alpha, val, lval, idiag, \
                                                       ndiag, b, ldb, c, ldc);                     \
  }
