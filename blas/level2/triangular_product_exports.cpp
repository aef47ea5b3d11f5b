/*
 * Defines the exports for x := op(A) x in the three storage forms, plus one that computes a single
 * slice of the full-storage product.
 */
#include "blas/level2/triangular_exports.h"
#include "blas/level2/triangular_products.h"

using namespace qel;
using namespace qel::blas::level2;

// In the slice export, n is the length of xcopy and nslice the order of the slice's triangle: 10
// and 4 leave a rectangle of 6. Factors come from xcopy, because x receives the results.
#define QEL_PRODUCTS(p, T)                                                                      \
  QEL_FULL(x##p##trmv, T, trmv)                                                                 \
  QEL_PACKED(p##tpmv, T, tpmv)                                                                  \
  QEL_BAND(p##tbmv, T, tbmv)                                                                    \
  void qel_blas_avx512_kor_x##p##trmv_in_thread(QEL_OPTIONS, const int64_t* n, const T* a,      \
                                                const int64_t* lda, T* x, const int64_t* incx,  \
                                                const int64_t* nslice, const T* xcopy) {        \
    if (*n > 0 && *nslice > 0)                                                                  \
      trmv_slice(QEL_TRIANGULAR(T, full, *nslice, a, *lda), *n, blas_vector(x, *nslice, *incx), \
                 xcopy);                                                                        \
  }

QEL_PRODUCTS(s, float)
QEL_PRODUCTS(d, double)
QEL_PRODUCTS(c, cfloat)
QEL_PRODUCTS(z, cdouble)
