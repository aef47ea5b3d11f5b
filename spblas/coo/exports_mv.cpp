/*
 * Defines the exported COO products with a vector, handing each to coo_vector_product with a range
 * of entries and a row count for the unit term. Some members work on the caller's slice of
 * entries, while others take the whole matrix in one call. A diagonal member with a unit diagonal
 * needs no entries at all and becomes an axpy over m elements.
 */
#include "qel/spblas/coo_triangular.h"
#include "spblas/coo/entry_walk.h"
#include "spblas/core_vectors.h"

using namespace qel::spblas;

// Here first and last bound entries, not columns as in the products with a matrix. Where the
// member walks all entries they are not read, and a negative nnz gives an empty range. Otherwise
// the slice is used without looking at nnz, so it must stay within the arrays.
#define QEL_SLICED(name, T, I)                                                                 \
  void name(const I* first, const I* last, const I* m, const I*, const T* alpha, const T* val, \
            const I* rowind, const I* colind, const I* nnz, const T* x, T* y) {                \
    constexpr member it = member_of(#name);                                                    \
    const qel::range entries =                                                                 \
        walks_all_entries(it) ? qel::range{0, *nnz > 0 ? *nnz : 0} : slice_of(first, last);    \
    coo_vector_product<it, T, I>(entries, it.unit() ? qel::index{*m} : 0, *alpha,              \
                                 {val, rowind, colind}, x, y);                                 \
  }
QEL_COO_MV_PAR_MEMBERS(QEL_SLICED)
QEL_COO_TRMV_MEMBERS(QEL_SLICED)

#define QEL_DIAGONAL(name, T, I)                                                                  \
  void name(const I* m, const I*, const T* alpha, const T* val, const I* rowind, const I* colind, \
            const I* nnz, const T* x, T* y) {                                                     \
    constexpr member it = member_of(#name);                                                       \
    if constexpr (it.unit())                                                                      \
      core_axpy<I>(*m, *alpha, x, y);                                                             \
    else                                                                                          \
      coo_vector_product<it, T, I>({0, *nnz > 0 ? *nnz : 0}, 0, *alpha, {val, rowind, colind}, x, \
                                   y);                                                            \
  }
QEL_COO_MV_DIAGONAL_MEMBERS(QEL_DIAGONAL)
