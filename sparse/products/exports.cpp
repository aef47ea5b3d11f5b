/*
 * Exports the sparse products. The dense-result entry fixes its element type by its form, while
 * those returning a handle exist per integer width and take the type from A through
 * `with_operands`, after its null checks.
 */
#include "qel/sparse/products.h"
#include "sparse/products/dense.h"
#include "sparse/products/results.h"

using namespace qel;
using namespace qel::sparse;

QEL_SPARSE_FORMS(QEL_SPARSE_SPMMD, { return spmmd(op, a, b, layout, c, ldc); })

QEL_SPARSE_WIDTHS(QEL_SPARSE_SPMM, {
  return with_operands(op, a, b && c, [&]<class T>(T) { return spmm<T>(op, *a, *b, c); });
})

QEL_SPARSE_WIDTHS(QEL_SPARSE_SYRK, {
  return with_operands(op, a, c != nullptr,
                       [&]<class T>(T) { return syrk<T>(op, *a, decltype(a){}, nullptr, c); });
})

QEL_SPARSE_WIDTHS(QEL_SPARSE_SYRK_2S, {
  return with_operands(op, a, b && b_descr && c,
                       [&]<class T>(T) { return syrk<T>(op, *a, b, b_descr, c); });
})
