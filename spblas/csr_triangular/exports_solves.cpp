/*
 * Defines the exported triangular solves, which overwrite the right-hand sides with the unknowns.
 * The member parsed from the name fixes the kernel at compile time. Rows depend on each other, so
 * a call walks all m of them, and the matrix members divide the work by columns instead: first and
 * last pick the slice of c to solve.
 */
#include "qel/spblas/csr_triangular.h"
#include "spblas/csr_triangular/solves.h"

using namespace qel::spblas;

// y goes in as a matrix of one column. Without n, first column or shift the defaults hold: only
// the lower matrix solve reads n, and the base stays the member's 0 or 1. Only diagonal members
// use alpha.
#define QEL_VECTOR(name, T, I)                                                       \
  void name(const I* m, const T* alpha, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, T* y) {                                                  \
    constexpr member kind = member_of(#name);                                        \
    solve<kind, unknowns::vector, T, I>(                                             \
        {kind, *m, val, indx, pntrb, pntre, qel::single_column(y)}, alpha);          \
  }
QEL_CSR_SV_MEMBERS(QEL_VECTOR)

#define QEL_MATRIX(name, T, I)                                                                    \
  void name(const I* first, const I* last, const I* m, const I* n, const T* alpha, const T* val,  \
            const I* indx, const I* pntrb, const I* pntre, T* c, const I* ldc,                    \
            const I* colshift) {                                                                  \
    constexpr member kind = member_of(#name);                                                     \
    const qel::range slice = slice_of(first, last);                                               \
    const auto x = qel::slice_columns(c, kind.dense, *ldc, slice);                                \
    solve<kind, unknowns::matrix, T, I>({kind, *m, val, indx, pntrb, pntre, x, *colshift}, alpha, \
                                        n, slice.begin);                                          \
  }
QEL_CSR_SM_MEMBERS(QEL_MATRIX)
