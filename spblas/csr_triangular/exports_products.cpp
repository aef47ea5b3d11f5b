/*
 * Defines the exported triangular products, each of which hands its own name to `member_of` as a
 * template argument, so the spelling of the name picks the kernel at compile time.
 */
#include "qel/spblas/csr_triangular.h"
#include "spblas/csr_triangular/products.h"

using namespace qel::spblas;

// Rows gather into their own y, so a call may cover a slice and ignores k; the transposed members
// scatter, so they take all m rows and first scale k elements of y.
#define QEL_DIRECT(name, T, I) QEL_DEFINE_CSR_MV(triangular_product, name, T, I)
QEL_CSR_TRMV_MEMBERS(QEL_DIRECT)

#define QEL_TRANSPOSED(name, T, I)                                                               \
  void name(const I* m, const I* k, const T* alpha, const T* val, const I* indx, const I* pntrb, \
            const I* pntre, const T* x, T* y, const T* beta) {                                   \
    const qel::range rows{0, *m};                                                                \
    transposed_triangular_product<member_of(#name), T, I>(                                       \
        {rows, classic_csr(rows, val, indx, pntrb, pntre), *alpha, *beta, x, y}, *k);            \
  }
QEL_CSR_TRMV_TRANSPOSED_MEMBERS(QEL_TRANSPOSED)
