/*
 * Instantiates the C entry points by forwarding each one's arguments to the Gauss-Seidel and
 * dot-product templates.
 */
#include "qel/sparse/symgs.h"
#include "sparse/symgs/default.h"
#include "sparse/symgs/dot.h"

using namespace qel::sparse;

// The null y skips the final product; it is cast because a bare nullptr would fail deduction
// against T*.
QEL_SPARSE_FORMS(QEL_SPARSE_SYMGS, {
  return symmetric_gauss_seidel(n, values, starts, ends, columns, alpha, b, x,
                                static_cast<decltype(x)>(nullptr), descr);
})
QEL_SPARSE_FORMS(QEL_SPARSE_SYMGS_MV, {
  return symmetric_gauss_seidel(n, values, starts, ends, columns, alpha, b, x, y, descr);
})
QEL_SPARSE_FORMS(QEL_SPARSE_DOT, { *result = dense_dot(qel::index{n}, u, v); })
