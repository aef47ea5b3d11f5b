// The small services of the secular-equation solvers: the two-pole root, the three-pole step, a
// sum kept out of registers, scaling by a quotient without overflow, and a matrix copy.
#include <algorithm>
#include <cmath>
#include <limits>

#include "qel/core/lapack.h"
#include "qel/core/services.h"

namespace {

/// The root of 1/rho + z1^2 / (d1^2 - s^2) + z2^2 / (d2^2 - s^2) = 0 of index i (1 or 2), with
/// delta(j) = d(j) - s and work(j) = d(j) + s formed from the pole nearer the root.
template <class R>
void two_pole_root(int64_t i, const R* d, const R* z, R* delta, R rho, R* sigma, R* work) {
  const R delsq = (d[1] - d[0]) * (d[1] + d[0]);
  const R z1 = z[0] * z[0], z2 = z[1] * z[1];
  // The secular function at the squared mid-point tells which pole the root of index 1 is near.
  const bool from_first = i == 1 && 1 / rho + 2 * (z2 - z1) / delsq > 0;
  R t;  // The root's square minus the square of its origin pole.
  if (from_first) {
    const R b = delsq + rho * (z1 + z2), c = rho * z1 * delsq;
    t = 2 * c / (b + std::sqrt(std::abs(b * b - 4 * c)));
  } else {
    const R p = delsq - rho * (z1 + z2), c = rho * z2 * delsq;
    const R r = std::sqrt(p * p + 4 * c);
    if (i == 1)
      t = p >= 0 ? -(p + r) / 2 : -2 * c / (r - p);
    else
      t = p >= 0 ? 2 * c / (p + r) : (r - p) / 2;
  }
  const R origin = from_first ? d[0] : d[1];
  const R tau = t / (origin + std::sqrt(origin * origin + t));
  *sigma = origin + tau;
  for (int j = 0; j < 2; ++j) {
    delta[j] = (d[j] - origin) - tau;
    work[j] = (d[j] + origin) + tau;
  }
}

/// The root of c + sum zz(j) / (dd(j) - x) = 0 between dd(2) and dd(3) (from_left) or dd(1) and
/// dd(2), with f(0) = finit: Newton's steps kept inside a shrinking bracket, halving it when a
/// step leaves it. Returns 0 with the root in *tau, or 1 when it does not settle.
template <class R>
int64_t three_pole_step(bool from_left, R c, const R* dd, const R* zz, R finit, R* tau) {
  constexpr R eps = std::numeric_limits<R>::epsilon() / 2;
  R lower = from_left ? dd[1] : dd[0], upper = from_left ? dd[2] : dd[1];
  R x = 0, f = finit;
  if (!(x > lower && x < upper)) x = (lower + upper) / 2;
  for (int iteration = 0; iteration < 200; ++iteration) {
    R slope = 0, size = std::abs(c);
    f = c;
    for (int j = 0; j < 3; ++j) {
      const R inverse = 1 / (dd[j] - x), term = zz[j] * inverse;
      f += term;
      slope += term * inverse;
      size += std::abs(term);
    }
    if (!std::isfinite(f)) return 1;
    if (std::abs(f) <= 4 * eps * size) {
      *tau = x;
      return 0;
    }
    (f < 0 ? lower : upper) = x;
    R next = x - f / slope;
    if (!(next > lower && next < upper)) next = lower + (upper - lower) / 2;
    if (next == x || next == lower || next == upper) {
      *tau = x;
      return 0;
    }
    x = next;
  }
  return 1;
}

/// A := A cto / cfrom, by factors that neither overflow nor underflow on the way.
template <class R>
void scale_by_quotient(R cfrom, R cto, int64_t m, int64_t n, R* a, int64_t lda) {
  const R small = std::numeric_limits<R>::min(), big = 1 / small;
  bool done = false;
  while (!done) {
    const R from_small = cfrom * small, to_small = cto / big;
    R factor;
    if (from_small == cfrom) {  // cfrom is infinite.
      factor = cto / cfrom, done = true;
    } else if (std::abs(from_small) > std::abs(cto) && cto != 0) {
      factor = small, done = false, cfrom = from_small;
    } else if (to_small == cto) {  // cto is zero or infinite.
      factor = cto, done = true, cfrom = 1;
    } else if (std::abs(to_small) > std::abs(cfrom)) {
      factor = big, done = false, cto = to_small;
    } else {
      factor = cto / cfrom, done = true;
    }
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < m; ++i) a[i + j * lda] *= factor;
  }
}

template <class R>
void copy_matrix(const char* uplo, int64_t m, int64_t n, const R* a, int64_t lda, R* b,
                 int64_t ldb) {
  const bool upper = qel_serv_lsame(uplo, "U", 1, 1) != 0;
  const bool lower = !upper && qel_serv_lsame(uplo, "L", 1, 1) != 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t begin = lower ? std::min(j, m) : 0, end = upper ? std::min(j + 1, m) : m;
    for (int64_t i = begin; i < end; ++i) b[i + j * ldb] = a[i + j * lda];
  }
}

template <class R>
void checked_scale(const char* type, const int64_t* kl, const int64_t* ku, const R* cfrom,
                   const R* cto, const int64_t* m, const int64_t* n, R* a, const int64_t* lda,
                   int64_t* info, const char* name) {
  *info = 0;
  if (qel_serv_lsame(type, "G", 1, 1) == 0)
    *info = -1;
  else if (*cfrom == 0 || std::isnan(*cfrom))
    *info = -4;
  else if (std::isnan(*cto))
    *info = -5;
  else if (*m < 0)
    *info = -6;
  else if (*n < 0)
    *info = -7;
  else if (*lda < std::max<int64_t>(1, *m))
    *info = -9;
  (void)kl, (void)ku;
  if (*info != 0) {
    const int64_t position = -*info;
    qel_serv_xerbla(name, &position, 6);
    return;
  }
  if (*m > 0 && *n > 0) scale_by_quotient(*cfrom, *cto, *m, *n, a, *lda);
}

}  // namespace

void qel_lapack_slasd5(const int64_t* i, const float* d, const float* z, float* delta,
                       const float* rho, float* dsigma, float* work) {
  two_pole_root(*i, d, z, delta, *rho, dsigma, work);
}
void qel_lapack_dlasd5(const int64_t* i, const double* d, const double* z, double* delta,
                       const double* rho, double* dsigma, double* work) {
  two_pole_root(*i, d, z, delta, *rho, dsigma, work);
}

void qel_lapack_slaed6(const int64_t*, const int64_t* orgati, const float* rho, const float* d,
                       const float* z, const float* finit, float* tau, int64_t* info) {
  *info = three_pole_step(*orgati != 0, *rho, d, z, *finit, tau);
}
void qel_lapack_dlaed6(const int64_t*, const int64_t* orgati, const double* rho, const double* d,
                       const double* z, const double* finit, double* tau, int64_t* info) {
  *info = three_pole_step(*orgati != 0, *rho, d, z, *finit, tau);
}

float qel_lapack_slamc3(const float* a, const float* b) {
  volatile float sum = *a + *b;
  return sum;
}
double qel_lapack_dlamc3(const double* a, const double* b) {
  volatile double sum = *a + *b;
  return sum;
}

void qel_lapack_slascl(const char* type, const int64_t* kl, const int64_t* ku, const float* cfrom,
                       const float* cto, const int64_t* m, const int64_t* n, float* a,
                       const int64_t* lda, int64_t* info, int64_t) {
  checked_scale(type, kl, ku, cfrom, cto, m, n, a, lda, info, "SLASCL");
}
void qel_lapack_dlascl(const char* type, const int64_t* kl, const int64_t* ku, const double* cfrom,
                       const double* cto, const int64_t* m, const int64_t* n, double* a,
                       const int64_t* lda, int64_t* info, int64_t) {
  checked_scale(type, kl, ku, cfrom, cto, m, n, a, lda, info, "DLASCL");
}

void qel_lapack_xslacpy(const char* uplo, const int64_t* m, const int64_t* n, const float* a,
                        const int64_t* lda, float* b, const int64_t* ldb, int64_t) {
  copy_matrix(uplo, *m, *n, a, *lda, b, *ldb);
}
void qel_lapack_xdlacpy(const char* uplo, const int64_t* m, const int64_t* n, const double* a,
                        const int64_t* lda, double* b, const int64_t* ldb, int64_t) {
  copy_matrix(uplo, *m, *n, a, *lda, b, *ldb);
}
