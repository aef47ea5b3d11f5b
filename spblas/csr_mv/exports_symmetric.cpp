/*
 * Defines the products that mirror one stored triangle into the other, then a simpler family that
 * adds A x to y over all rows, without alpha or beta, its triangle and base read at run time.
 */
#include "qel/spblas/csr_mv.h"
#include "spblas/csr_mv/mirrored.h"

QEL_CSR_MV_SYMMETRIC_MEMBERS(QEL_DEFINE_MIRRORED)

#define QEL_WHOLE_MATRIX(name, T, I)                                                              \
  void name(const I* lower, const I* m, const T* val, const I* indx, const I* rowptr, const T* x, \
            T* y, const void*, const I* base) {                                                   \
    qel::spblas::add_symmetric_product<I>(*lower ? qel::triangle::lower : qel::triangle::upper,   \
                                          *m, {val, indx, rowptr, rowptr + 1, 0}, *base, x, y);   \
  }
QEL_CSR_SYMMVS_MEMBERS(QEL_WHOLE_MATRIX)
