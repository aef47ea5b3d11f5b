/*
 * Adds alpha op(A) x to y for DIA matrices, through exported functions that each take their
 * variant from their own name at compile time.
 */
#include "qel/spblas/dia.h"
#include "spblas/dia/products.h"

using namespace qel::spblas;

template <member M, class T, class I>
void dia_mv(const I* m, const I* k, const T* alpha, const T* val, const I* lval, const I* idiag,
            const I* ndiag, const T* x, T* y) {
  const dia_view<T, I> a{val, *lval, idiag, *ndiag};
  // The diagonal branch adds v (x alpha) for each stored main diagonal: with alpha 2, v 3, x 5 and
  // y 1, y becomes 31.
  if constexpr (M.shape == structure::diagonal)
    diagonal_vector_product<M.op != qel::operation::plain>(*m, *alpha, a, x, y);
  else
    vector_product<kind_of(M)>(*m, *k, *alpha, a, x, y);
}

#define QEL_MV(name, T, I)                                                            \
  void name(const I*, const I*, const I* m, const I* k, const T* alpha, const T* val, \
            const I* lval, const I* idiag, const I* ndiag, const T* x, T* y) {        \
    dia_mv<member_of(#name)>(m, k, alpha, val, lval, idiag, ndiag, x, y);             \
  }
QEL_DIA_MV_MEMBERS(QEL_MV)
