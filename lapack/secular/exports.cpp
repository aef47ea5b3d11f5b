// The C entries of the secular-equation root finder and the SVD merge step.
#include "lapack/secular/merge.h"
#include "qel/lapack.h"

using namespace qel;
using namespace qel::lapack;

// Each use defines two C entries that load scalars through their pointers and hand the work to
// secular_root or merge_secular. The first passes the root finder's result straight out through
// `info`. The second checks the shape and the five leading dimensions before any array is used: a
// nonzero code stays in `info`, its negation goes to qel_serv_xerbla as a positive argument
// position (-7 is reported as 7), and the entry returns with the arrays untouched. The braces of
// merge_arrays are filled by position, so their order must follow the member order of that struct.
#define QEL_SECULAR(p, R, NAME)                                                                   \
  void qel_lapack_ps_avx512_kor_##p##lasd4(const int64_t* n, const int64_t* i, const R* d,        \
                                           const R* z, R* delta, const R* rho, R* sigma, R* work, \
                                           int64_t* info) {                                       \
    *info = 0;                                                                                    \
    *info = secular_root(*n, *i, d, z, delta, *rho, sigma, work);                                 \
  }                                                                                               \
  void qel_lapack_ps_avx512_kor_##p##lasd3(                                                       \
      const int64_t* nl, const int64_t* nr, const int64_t* sqre, const int64_t* k, R* d, R* q,    \
      const int64_t* ldq, R* dsigma, R* u, const int64_t* ldu, const R* u2, const int64_t* ldu2,  \
      R* vt, const int64_t* ldvt, R* vt2, const int64_t* ldvt2, const int64_t* idxc,              \
      const int64_t* ctot, R* z, int64_t* info) {                                                 \
    const merge_shape shape{*nl, *nr, *sqre, *k};                                                 \
    *info = merge_argument_error(shape, *ldq, *ldu, *ldu2, *ldvt, *ldvt2);                        \
    if (*info != 0) {                                                                             \
      const int64_t position = -*info;                                                            \
      qel_serv_xerbla(NAME, &position, 6);                                                        \
      return;                                                                                     \
    }                                                                                             \
    *info = merge_secular(shape, merge_arrays<R>{d,                                               \
                                                 {q, *ldq},                                       \
                                                 dsigma,                                          \
                                                 {u, *ldu},                                       \
                                                 {u2, *ldu2},                                     \
                                                 {vt, *ldvt},                                     \
                                                 {vt2, *ldvt2},                                   \
                                                 idxc,                                            \
                                                 ctot,                                            \
                                                 z});                                             \
  }
// The string is the routine name handed to qel_serv_xerbla, and its length is the literal 6 in the
// macro, so a name of another length would need that literal changed too. Only the lasd3 entry
// uses it; lasd4 reports through `info` alone.
QEL_SECULAR(s, float, "SLASD3")
QEL_SECULAR(d, double, "DLASD3")
