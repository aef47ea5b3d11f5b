/*
 * Binds the exported sparse product and sum routines to the templates that compute them, turning
 * pointer arguments into matrix views, row ranges and a pass. Routines with a sparse result choose
 * the pass from `*request`; an unknown request falls back to fill, count or none, depending on the
 * routine. They report through `*status`, where a row that did not fit appears counted from 1. The
 * routines with a dense result have no status.
 */
#include "qel/spblas/algebra.h"
#include "spblas/algebra/dense_product.h"
#include "spblas/algebra/dense_windows.h"
#include "spblas/algebra/sum.h"
#include "spblas/algebra/transposed_windows.h"
#include "spblas/member.h"

// The view of the arguments a_*, b_* or c_*.
#define CSR(m) (compressed{m##_values, m##_columns, m##_row_ptr})

namespace qel::spblas::algebra {
namespace {

/// The argument `conjugate`, which only complex routines read.
template <class T, class I>
index conjugation(const T*, const I* conjugate) {
  // For real T the pointer is not read, so it may be null. The number comes back raw because
  // callers test it differently: a 2 conjugates where the test is `!= 0`, but not where it is `==
  // 1`.
  return is_complex<T> ? *conjugate : 0;
}

}  // namespace
}  // namespace qel::spblas::algebra

using namespace qel::spblas;
using namespace qel::spblas::algebra;

// Clears and writes just the rows of the slice, so calls with disjoint slices can share one `c`.
// `*ldc` is the distance between its columns.
QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRMULTD_KER, {
  multiply_into_dense(slice_of(first_row, last_row), *columns, CSR(a),
                      conjugation(c, conjugate) != 0, CSR(b), {c, *ldc});
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_CSRMULTD_KER_T, {
  const bool conjugated = conjugation(c, conjugate) != 0;
  multiply_into_dense(transposed_product{*a_rows, *rows, *columns, CSR(a), CSR(b), conjugated},
                      {c, *ldc});
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_MCSR_NOTR, {
  sparse_result result(CSR(c), pass_of(*request, pass::fill), capacity);
  if (result.mode == pass::single) result.next = *c_offset;
  *status = multiply(slice_of(first_row, last_row), *columns, CSR(a), CSR(b), result);
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_MULTCSR_TR, {
  const bool conjugated = conjugation(a_values, conjugate) != 0;
  *status = multiply_by_dense_windows(
      transposed_product{*a_rows, *rows, *columns, CSR(a), CSR(b), conjugated}, *window_width,
      sparse_result(CSR(c), pass_of(*request, pass::count), capacity));
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_MULTCSR_TROM, {
  const bool conjugated = conjugation(a_values, conjugate) == 1, sorted = *sort >= 0 && *sort <= 3;
  *status = multiply_by_transposed_windows(
      transposed_product{*a_rows, *rows, *columns, CSR(a), CSR(b), conjugated}, *window_width,
      sorted, *split_hint, sparse_result(CSR(c), pass_of(*request, pass::none), capacity));
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_MCSRADD_NOTR, {
  *status = add(slice_of(first_row, last_row).size(), {CSR(a), CSR(b), beta, sort},
                sparse_result(CSR(c), pass_of(*request, pass::none), capacity));
})

QEL_SPBLAS_FORMS(QEL_SPBLAS_MCSRADD_TR, {
  *status = add_transposed(*rows, *columns, {CSR(a), CSR(b), beta, sort},
                           conjugation(beta, conjugate) != 0, *window_width,
                           sparse_result(CSR(c), pass_of(*request, pass::none), capacity));
})
