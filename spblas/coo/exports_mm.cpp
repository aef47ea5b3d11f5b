/*
 * Defines the exported COO products with a dense matrix, one function for each member listed in
 * the tables. The member is decoded from the function's own name at compile time, so the bodies
 * only turn pointer arguments into values and pick the template instance. The transposing members
 * take no beta: they accumulate in the caller's cwork and leave the result in bwork.
 */
#include "qel/spblas/coo_mm.h"
#include "spblas/coo/matrix_product.h"

using namespace qel::spblas;

// When a unit diagonal is the whole matrix, the condition stops before nnz is dereferenced and no
// stored entry counts. A negative nnz becomes 0, so the beta step still runs. With m = 3 and k =
// 5, a triangular member scales 5 rows of C but adds its unit term to 3.
#define QEL_MATRIX(name, T, I)                                                                   \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* rowind, const I* colind, const I* nnz, const T* b, const I* ldb, T* c,      \
            const I* ldc, const T* beta) {                                                       \
    constexpr member it = member_of(#name);                                                      \
    constexpr bool reads_entries = !(it.shape == structure::diagonal && it.unit());              \
    const qel::index rows = it.shape == structure::triangular ? *k : *m;                         \
    const qel::index entries = reads_entries && *nnz > 0 ? *nnz : 0;                             \
    coo_matrix_product<it, T, I>(slice_of(first, last), {*ldb, *ldc, rows, it.unit() ? *m : 0},  \
                                 *alpha, {val, rowind, colind}, entries, b, c, *beta);           \
  }
QEL_COO_MM_MEMBERS(QEL_MATRIX)
QEL_COO_TRMM_MEMBERS(QEL_MATRIX)

#define QEL_TRANSPOSING(name, T, I)                                                                \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val,   \
            const I* rowind, const I* colind, const I* nnz, const T* b, const I* ldb, const void*, \
            const void*, T* bwork, T* cwork) {                                                     \
    coo_transposing_product<member_of(#name), T, I>(slice_of(first, last), *m, *k, *alpha,         \
                                                    {val, rowind, colind}, *nnz > 0 ? *nnz : 0, b, \
                                                    *ldb, bwork, cwork);                           \
  }
QEL_COO_MM_TRANSPOSING_MEMBERS(QEL_TRANSPOSING)
