/*
 * Gives the rank-one product an entry point for each of the four element types, with every
 * argument passed by pointer, and hands the work to gemm_rank_one. The transposition letters
 * choose only conjugation, and only for complex types, because x serves as a column and y as a row
 * whatever the letters say.
 */
#include "arith/complex.h"
#include "blas/rank_one_gemm/rank_one_gemm.h"
#include "qel/blas/gemm_extended.h"
#include "support/options.h"

using namespace qel;

namespace {

/// Any letter but N and T conjugates.
bool conjugates_letter(const char* option) {
  return !is_letter(*option, 'N') && !is_letter(*option, 'T');
}

}  // namespace

// An empty C returns before any pointer but m and n is read. With alpha 0 the increments are not
// read either, and gemm_rank_one then only applies beta.
#define QEL_GEMMGER(p, T)                                                                          \
  void qel_blas_avx512_kor_x##p##gemmger(const char* transa, const char* transb, const int64_t* m, \
                                         const int64_t* n, const T* alpha, const T* x,             \
                                         const int64_t* incx, const T* y, const int64_t* incy,     \
                                         const T* beta, T* c, const int64_t* ldc) {                \
    if (*m <= 0 || *n <= 0) return;                                                                \
    blas::rank_one_conjugation conjugate{};                                                        \
    if constexpr (is_complex<T>)                                                                   \
      conjugate = {conjugates_letter(transa), conjugates_letter(transb)};                          \
    /* With alpha 0, x and y are not read. */                                                      \
    const bool reads = !(*alpha == T{});                                                           \
    blas::gemm_rank_one<T>(*m, *n, *alpha, {x, reads ? *incx : 0}, {y, reads ? *incy : 0}, *beta,  \
                           {c, *ldc}, conjugate);                                                  \
  }

QEL_GEMMGER(s, float)
QEL_GEMMGER(d, double)
QEL_GEMMGER(c, cfloat)
QEL_GEMMGER(z, cdouble)
