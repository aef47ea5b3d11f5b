/*
 * Defines the general and diagonal exports, each a thin call of a driver instantiated for its
 * member. General members pass on the caller's slice and choose their kernel by the dense layout.
 * Diagonal members take no slice, so they supply columns 1 to n themselves.
 */
#include "qel/spblas/csr_mm.h"
#include "spblas/csr_mm/diagonal.h"
#include "spblas/csr_mm/general_by_columns.h"
#include "spblas/csr_mm/general_by_rows.h"

using namespace qel::spblas;

template <member M, class T, class I>
static void general_matrix_product(const mm_arguments<T, I>& args) {
  // The layout is part of the template argument, so each member compiles in only the kernel it
  // uses.
  if constexpr (M.dense == qel::layout::row_major)
    multiply_by_rows(M, args);
  else
    multiply_by_columns<column_order<T>(M)>(M, args);
}

#define QEL_GENERAL(name, T, I) QEL_DEFINE_CSR_MM(general_matrix_product, name, T, I)
QEL_CSR_MM_GENERAL_MEMBERS(QEL_GENERAL)

#define QEL_DIAGONAL(name, T, I)                                                             \
  void name(const I* m, const I* n, const I* k, const T* alpha, const T* val, const I* indx, \
            const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c, const I* ldc,    \
            const T* beta) {                                                                 \
    const I first = 1;                                                                       \
    diagonal_matrix_product<member_of(#name), T, I>(                                         \
        {&first, n, m, n, k, alpha, val, indx, pntrb, pntre, b, ldb, c, ldc, beta});         \
  }
QEL_CSR_MM_DIAGONAL_MEMBERS(QEL_DIAGONAL)
