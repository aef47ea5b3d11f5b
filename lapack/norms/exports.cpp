// The C entries of the matrix norms.
#include "lapack/norms/norms.h"
#include "qel/lapack.h"

using namespace qel;
using namespace qel::lapack;

// Turns the by-pointer C arguments into one call of general_norm: the letter becomes a norm_kind,
// and `a` with its leading dimension a column-major view. R has to be real_t<T>, since both the
// result and `work` are real. `work` is touched only for the infinity norm, which needs m entries;
// an unrecognised letter or an empty matrix returns 0.
#define QEL_GENERAL_NORM(p, R, T)                                                              \
  R qel_lapack_ps_avx512_kor_x##p##lange(const char* norm, const int64_t* m, const int64_t* n, \
                                         const T* a, const int64_t* lda, R* work) {            \
    return general_norm(norm_of(norm), *m, *n, matrix_view<const T>{a, *lda}, work);           \
  }
// The first argument is pasted into the symbol, so s yields qel_lapack_ps_avx512_kor_xslange.
QEL_GENERAL_NORM(s, float, float)
QEL_GENERAL_NORM(d, double, double)
QEL_GENERAL_NORM(c, float, cfloat)
QEL_GENERAL_NORM(z, double, cdouble)

#define QEL_SYMMETRIC_NORM(name, symmetry, R, T)                                             \
  R qel_lapack_ps_avx512_kor_x##name(const char* norm, const char* uplo, const int64_t* n,   \
                                     const T* a, const int64_t* lda, R* work) {              \
    return symmetric_norm<symmetry>(norm_of(norm), qel_serv_lsame(uplo, "U", 1, 1) != 0, *n, \
                                    matrix_view<const T>{a, *lda}, work);                    \
  }
QEL_SYMMETRIC_NORM(slansy, symmetry::symmetric, float, float)
QEL_SYMMETRIC_NORM(dlansy, symmetry::symmetric, double, double)
QEL_SYMMETRIC_NORM(clansy, symmetry::symmetric, float, cfloat)
QEL_SYMMETRIC_NORM(zlansy, symmetry::symmetric, double, cdouble)
QEL_SYMMETRIC_NORM(clanhe, symmetry::hermitian, float, cfloat)
QEL_SYMMETRIC_NORM(zlanhe, symmetry::hermitian, double, cdouble)
