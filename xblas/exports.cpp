/*
 * Builds by macro the column-major entry points of the matrix-vector products. Each entry
 * dereferences its pointer arguments, packs those that all families share into an `operands`, and
 * calls the family's worker; the worker checks them, computes, and returns a `fault` that goes on
 * to `report`. The one-vector and two-vector entries differ only in the list given as x and in the
 * reported name.
 */
#include "xblas/workers.h"

using namespace qel;
using namespace qel::xblas;

namespace {

/// Where every invalid argument is reported. By design it does nothing.
void xblas_error_report(const char* /*routine*/, int64_t /*negated position*/, int64_t /*value*/,
                        const void*) {}

// Positions count an `order` argument that the entries themselves lack: lda is sixth in the gemv
// entry but is reported as -7.
void report(const char* routine, fault f) {
  if (f.position != 0) xblas_error_report(routine, -f.position, f.value, nullptr);
}

}  // namespace

// The leading parameters of each kind of matrix, and their values.
#define QEL_GENERAL const int32_t *trans, const int64_t *m, const int64_t *n
// QEL_ENTRIES finds these by pasting `_VALUES` to the name of the parameter list, so the names
// must stay paired, and the values must follow the order of the worker's parameters.
#define QEL_GENERAL_VALUES *trans, *m, *n
#define QEL_BANDED QEL_GENERAL, const int64_t *kl, const int64_t *ku
#define QEL_BANDED_VALUES QEL_GENERAL_VALUES, *kl, *ku
#define QEL_SQUARE const int32_t *uplo, const int64_t *n
#define QEL_SQUARE_VALUES *uplo, *n

// The one-vector and the two-vector entry of a family; the first reports as `name`.
#define QEL_ENTRIES(p, T, family, shape, name)                                                     \
  void qel_xblas_avx512_kor_blas_##p##family##_x(                                                  \
      shape, const T* alpha, const T* a, const int64_t* lda, const T* x, const int64_t* incx,      \
      const T* beta, T* y, const int64_t* incy, const int32_t* prec) {                             \
    report(name, BLAS_##family##_x<T>(column_major, shape##_VALUES,                                \
                                      {*alpha, a, *lda, {x}, *incx, *beta, y, *incy, *prec}));     \
  }                                                                                                \
  void qel_xblas_avx512_kor_blas_##p##family##2_x(                                                 \
      shape, const T* alpha, const T* a, const int64_t* lda, const T* head_x, const T* tail_x,     \
      const int64_t* incx, const T* beta, T* y, const int64_t* incy, const int32_t* prec) {        \
    report(                                                                                        \
        "BLAS_" #p #family "2_x",                                                                  \
        BLAS_##family##_x<T>(column_major, shape##_VALUES,                                         \
                             {*alpha, a, *lda, {head_x, tail_x}, *incx, *beta, y, *incy, *prec})); \
  }

// The list names have to be written out here: handed on through a parameter of this macro, they
// would be expanded before QEL_ENTRIES could paste `_VALUES` to them.
#define QEL_FAMILIES(p, T)                                  \
  QEL_ENTRIES(p, T, gemv, QEL_GENERAL, "BLAS_" #p "gemv_x") \
  QEL_ENTRIES(p, T, gbmv, QEL_BANDED, "BLAS_" #p "gbmv_x")  \
  QEL_ENTRIES(p, T, symv, QEL_SQUARE, "BLAS_" #p "symv_x")

QEL_FAMILIES(s, float)
QEL_FAMILIES(d, double)
QEL_FAMILIES(c, cfloat)
QEL_FAMILIES(z, cdouble)
QEL_ENTRIES(c, cfloat, hemv, QEL_SQUARE, "BLAS_chemv")
QEL_ENTRIES(z, cdouble, hemv, QEL_SQUARE, "BLAS_zhemv")
