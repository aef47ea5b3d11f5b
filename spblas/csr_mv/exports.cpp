// The mirrored members take longest to compile, and have export files of their own.
#include "qel/spblas/csr_mv.h"
#include "spblas/csr_mv/diagonal.h"
#include "spblas/csr_mv/general.h"
#include "spblas/csr_mv/reduction.h"

using namespace qel::spblas;

// Puts general_product in front of the three arguments that a member list passes, the form
// QEL_DEFINE_CSR_MV takes. The member's operation then settles the path at compile time: a
// transposed one scales all *y_size entries of y by beta before the first row scatters, since a
// row may add to y at any column; the others hand beta to the row update and leave y_size unread.
#define QEL_GENERAL(name, T, I) QEL_DEFINE_CSR_MV(general_product, name, T, I)
// For the members that gather, the type, integer width and base also fix the order of a row's sum,
// through general_sums, where the specific rows stand before the wider ones. A zero-based double
// member with 32-bit integers fits both the second row and the third, and takes masked_rest from
// the second; the one-based member fits the third alone and gets scalar_rest.
QEL_CSR_MV_GENERAL_MEMBERS(QEL_GENERAL)

#define QEL_PLAIN(name, T, I)                                                          \
  void name(const I* first, const I* last, const I*, const I*, const T*, const T* val, \
            const I* indx, const I* pntrb, const I*, const T* x, T* y, const T*) {     \
    const qel::range rows = slice_of(first, last);                                     \
    plain_product(rows, classic_csr(rows, val, indx, pntrb, pntrb + 1), x, y);         \
  }
QEL_CSR_GEMV_MEMBERS(QEL_PLAIN)

#define QEL_DIAGONAL(name, T, I)                                                                 \
  void name(const I* m, const I* k, const T* alpha, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, const T* x, T* y, const T* beta) {                                   \
    diagonal_product<member_of(#name)>(m, *k, alpha, val, indx, pntrb, pntre, x, y, *beta);      \
  }
QEL_CSR_MV_DIAGONAL_MEMBERS(QEL_DIAGONAL)

// Nothing else is read where there is nothing to add.
#define QEL_STRIDED(name, T, I)                                                             \
  void name(const I* first, const I* last, const I* nparts, const I* ld, const T* partials, \
            T* y) {                                                                         \
    const qel::range slice = slice_of(first, last);                                         \
    if (!slice.empty()) reduce_strided(slice, *nparts - 1, *ld, partials, y);               \
  }
QEL_SPLIT_MEMBERS(QEL_STRIDED)

#define QEL_LOWER(name, T, I)                                                                     \
  void name(const I* nparts, const I* len, const I* chunk, const void*, const T* const* partials, \
            T* y) {                                                                               \
    if (*len > 0) reduce_lower<I>(*nparts, *len, *chunk - 1, partials, y);                        \
  }
QEL_SPLIT_LOWER_MEMBERS(QEL_LOWER)

#define QEL_UPPER(name, T, I)                                                                     \
  void name(const I* len, const I* stride, const I* chunk, const void*, const T* const* partials, \
            T* y) {                                                                               \
    if (*len > 0) reduce_upper<I>(*len, *stride, *chunk, partials, y);                            \
  }
QEL_SPLIT_UPPER_MEMBERS(QEL_UPPER)
