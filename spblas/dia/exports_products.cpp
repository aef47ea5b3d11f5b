/*
 * Turns the pointer arguments of the exported DIA products into a matrix view and dense operands,
 * and passes them to the product templates. Each macro makes a function whose own name, read by
 * member_of at compile time, picks the shape, operation and kind. Results are added to y or C, so
 * what the caller left there stays as a summand.
 */
#include "qel/spblas/dia.h"
#include "spblas/dia/products.h"

using namespace qel::spblas;

template <member M, class T, class I>
void dia_mv(const I* m, const I* k, const T* alpha, const T* val, const I* lval, const I* idiag,
            const I* ndiag, const T* x, T* y) {
  const dia_view<T, I> a{val, *lval, idiag, *ndiag};
  // A diagonal matrix needs no blocking, so k goes unread; distances other than 0 are skipped.
  if constexpr (M.shape == structure::diagonal)
    diagonal_vector_product<M.op != qel::operation::plain>(*m, *alpha, a, x, y);
  else
    vector_product<kind_of(M)>(*m, *k, *alpha, a, x, y);
}

template <member M, class T, class I>
void dia_mm(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val,
            const I* lval, const I* idiag, const I* ndiag, const T* b, const I* ldb, T* c,
            const I* ldc) {
  const dia_view<T, I> a{val, *lval, idiag, *ndiag};
  const qel::range slice = slice_of(first, last);
  // Both operands take the same slice, so column j of C gets its terms from column j of B.
  const dense_operands<T> d{qel::slice_columns(b, qel::layout::column_major, *ldb, slice),
                            qel::slice_columns(c, qel::layout::column_major, *ldc, slice)};
  if constexpr (M.shape == structure::diagonal)
    diagonal_matrix_product<M.op != qel::operation::plain>(*m, *alpha, a, d);
  else
    matrix_product<kind_of(M)>(*m, *k, *alpha, a, d);
}

// The two leading pointers are unnamed and unread, since one vector has no columns to share out.
#define QEL_MV(name, T, I)                                                            \
  void name(const I*, const I*, const I* m, const I* k, const T* alpha, const T* val, \
            const I* lval, const I* idiag, const I* ndiag, const T* x, T* y) {        \
    dia_mv<member_of(#name)>(m, k, alpha, val, lval, idiag, ndiag, x, y);             \
  }
QEL_DIA_MV_MEMBERS(QEL_MV)

#define QEL_MM(name, T, I)                                                                       \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* lval, const I* idiag, const I* ndiag, const T* b, const I* ldb, const T*,   \
            T* c, const I* ldc) {                                                                \
    dia_mm<member_of(#name)>(first, last, m, k, alpha, val, lval, idiag, ndiag, b, ldb, c, ldc); \
  }
QEL_DIA_MM_MEMBERS(QEL_MM)
