// The small LAPACK drivers, the compact batches, the merge step's checks and the extended-precision
// matrix-vector products, with shapes, leading dimensions, increments, letters, formats and codes
// from the input, some of them wrong or near the largest index. Matrices are built from small
// integers, now and then with a NaN or an infinity among them. A factorization must reproduce its
// matrix within the rounding bound of its algorithm (|P A - L U| <= c n eps |L| |U| entry by
// entry), a solve and an inverse must leave a backward error of that size, a norm must match the
// plain sum and, for double data, the reference LAPACK's, and every status must be the one the
// header promises. Each array is exactly as large as the call may touch, so that the sanitizer
// sees a write past its end, and the rows between a matrix and its leading dimension must keep
// their bits.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/control.h"
#include "qel/lapack.h"
#include "qel/xblas.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

using wide = std::complex<long double>;

template <class T>
constexpr long double eps = std::numeric_limits<real_t<T>>::epsilon() / 2;

template <class T>
wide widen(T x) {
  if constexpr (is_complex<T>)
    return {x.re, x.im};
  else
    return x;
}

template <class T>
T narrow(wide x) {
  if constexpr (is_complex<T>)
    return {real_t<T>(x.real()), real_t<T>(x.imag())};
  else
    return T(x.real());
}

template <class T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0);
}

bool finite(wide x) { return std::isfinite(x.real()) && std::isfinite(x.imag()); }

#define QEL_ENTRY(name)                                                              \
  template <class T>                                                                 \
  constexpr auto name =                                                              \
      by_type<T>(qel_lapack_ps_avx512_kor_s##name, qel_lapack_ps_avx512_kor_d##name, \
                 qel_lapack_ps_avx512_kor_c##name, qel_lapack_ps_avx512_kor_z##name)
QEL_ENTRY(getrf_small);
QEL_ENTRY(getrs_small);
QEL_ENTRY(getri_small);
QEL_ENTRY(getrfnp_small);
QEL_ENTRY(getrinp_small);
QEL_ENTRY(getc2);
QEL_ENTRY(potrf_small);
QEL_ENTRY(potrf_l_small);
QEL_ENTRY(potrf_u_small);
QEL_ENTRY(geqrf_small);
#undef QEL_ENTRY

template <class T>
constexpr auto lange = by_type<T>(qel_lapack_ps_avx512_kor_xslange,
                                  qel_lapack_ps_avx512_kor_xdlange,
                                  qel_lapack_ps_avx512_kor_xclange,
                                  qel_lapack_ps_avx512_kor_xzlange);
template <class T>
constexpr auto lansy = by_type<T>(qel_lapack_ps_avx512_kor_xslansy,
                                  qel_lapack_ps_avx512_kor_xdlansy,
                                  qel_lapack_ps_avx512_kor_xclansy,
                                  qel_lapack_ps_avx512_kor_xzlansy);

#define QEL_XBLAS(name)                                                                \
  template <class T>                                                                   \
  constexpr auto name =                                                                \
      by_type<T>(qel_xblas_avx512_kor_blas_s##name, qel_xblas_avx512_kor_blas_d##name, \
                 qel_xblas_avx512_kor_blas_c##name, qel_xblas_avx512_kor_blas_z##name)
QEL_XBLAS(gemv_x);
QEL_XBLAS(gbmv_x);
QEL_XBLAS(symv_x);
#undef QEL_XBLAS

/// The reference LAPACK, as an oracle for double data, when it is installed.
struct reference {
  using lange_type = double (*)(const char*, const std::int32_t*, const std::int32_t*,
                                const double*, const std::int32_t*, double*, std::size_t);
  using lansy_type = double (*)(const char*, const char*, const std::int32_t*, const double*,
                                const std::int32_t*, double*, std::size_t, std::size_t);
  using getrf_type = void (*)(const std::int32_t*, const std::int32_t*, double*,
                              const std::int32_t*, std::int32_t*, std::int32_t*);
  lange_type dlange = nullptr;
  lansy_type dlansy = nullptr;
  getrf_type dgetrf = nullptr;

  reference() {
    void* library =
        dlopen("/usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    dlange = reinterpret_cast<lange_type>(dlsym(library, "dlange_"));
    dlansy = reinterpret_cast<lansy_type>(dlsym(library, "dlansy_"));
    dgetrf = reinterpret_cast<getrf_type>(dlsym(library, "dgetrf_"));
  }
};

const reference& lapack_reference() {
  static const reference loaded;
  return loaded;
}

/// A value: mostly a small integer; with `wild`, now and then a NaN, an infinity or -0.
template <class T>
T number(input& in, bool wild) {
  auto part = [&]() -> real_t<T> {
    if (wild && in.bits(1) % 8 == 0) return real_t<T>(in.real() * 4);
    return real_t<T>(in.between(-3, 3));
  };
  if constexpr (is_complex<T>) {
    const real_t<T> re = part();
    return T{re, part()};
  } else {
    return part();
  }
}

/// The bits that a call must not change: every stored row from m to the leading dimension.
template <class T>
const T fence = [] {
  if constexpr (is_complex<T>)
    return T{real_t<T>(77), real_t<T>(-77)};
  else
    return T(77);
}();

/// A column-major m x n matrix in an array of exactly (n - 1) ld + m elements.
template <class T>
struct matrix {
  std::int64_t m, n, ld;
  std::vector<T> v;

  matrix(std::int64_t rows, std::int64_t cols, std::int64_t lead)
      : m(rows),
        n(cols),
        ld(lead),
        v(static_cast<std::size_t>(rows <= 0 || cols <= 0 ? 1 : (cols - 1) * lead + rows),
          fence<T>) {}
  T& operator()(std::int64_t i, std::int64_t j) { return v[static_cast<std::size_t>(i + j * ld)]; }
  T operator()(std::int64_t i, std::int64_t j) const {
    return v[static_cast<std::size_t>(i + j * ld)];
  }
  wide at(std::int64_t i, std::int64_t j) const { return widen((*this)(i, j)); }
  /// Whether every element outside the matrix holds the fence.
  bool fenced() const {
    if (m <= 0 || n <= 0) return true;
    for (std::int64_t j = 0; j + 1 < n; ++j)
      for (std::int64_t i = m; i < ld; ++i)
        if (std::memcmp(&v[static_cast<std::size_t>(i + j * ld)], &fence<T>, sizeof(T)) != 0)
          return false;
    return true;
  }
};

template <class T>
matrix<T> make_matrix(input& in, std::int64_t m, std::int64_t n, bool wild) {
  const std::int64_t ld = std::max<std::int64_t>(1, m) + (in.flag() ? 0 : in.between(0, 3));
  matrix<T> a(m, n, ld);
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < m; ++i) a(i, j) = number<T>(in, wild);
  return a;
}

bool all_finite(const auto& a) {
  for (std::int64_t j = 0; j < a.n; ++j)
    for (std::int64_t i = 0; i < a.m; ++i)
      if (!finite(a.at(i, j))) return false;
  return true;
}

/// Whether every entry is of the size of the small integers, where the rounding bounds hold
/// without underflow.
bool tame(const auto& a) {
  for (std::int64_t j = 0; j < a.n; ++j)
    for (std::int64_t i = 0; i < a.m; ++i) {
      const wide x = a.at(i, j);
      if (!finite(x) || std::abs(x) > 8 || (x != wide(0) && std::abs(x) < 1e-3L)) return false;
    }
  return true;
}

/// The bound of a product's rounding: tolerance * (|X| |Y|), with a floor for exact zeros.
template <class T>
long double tolerance(std::int64_t n) {
  return 16 * (n + 4) * eps<T>;
}

/// Rows exchanged as ipiv says, in the order of the steps (forward) or back.
template <class A>
void exchange_rows(A& a, std::int64_t steps, const std::int64_t* ipiv, bool forward) {
  for (std::int64_t s = 0; s < steps; ++s) {
    const std::int64_t j = forward ? s : steps - 1 - s, p = ipiv[j] - 1;
    if (p != j) std::swap(a[j], a[p]);
  }
}

/// The factors of a square LU factorization as wide rows: |L| |U| with P applied back.
struct lu_model {
  std::int64_t n;
  std::vector<std::vector<wide>> l, u;
  std::vector<std::vector<long double>> bound;  // P^T |L| |U|
};

template <class T>
lu_model factors(const matrix<T>& f, std::int64_t rows, std::int64_t cols, const std::int64_t* ipiv,
                 bool unit_lower) {
  const std::int64_t k = std::min(rows, cols);
  lu_model model{k, std::vector(rows, std::vector<wide>(k)),
                 std::vector(k, std::vector<wide>(cols)),
                 std::vector(rows, std::vector<long double>(cols))};
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < k; ++j)
      model.l[i][j] = i == j && unit_lower               ? wide(1)
                      : i > j || (!unit_lower && i == j) ? f.at(i, j)
                                                         : wide(0);
  for (std::int64_t i = 0; i < k; ++i)
    for (std::int64_t j = i; j < cols; ++j) model.u[i][j] = f.at(i, j);
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < cols; ++j)
      for (std::int64_t p = 0; p < k; ++p)
        model.bound[i][j] += std::abs(model.l[i][p]) * std::abs(model.u[p][j]);
  if (ipiv) exchange_rows(model.bound, k, ipiv, false);
  return model;
}

/// |P A - L U| within the rounding bound, entry by entry.
template <class T>
void check_lu(const matrix<T>& a, const matrix<T>& f, const std::int64_t* ipiv, const char* what) {
  const std::int64_t k = std::min(a.m, a.n);
  const lu_model model = factors(f, a.m, a.n, ipiv, true);
  std::vector<std::vector<wide>> pa(a.m, std::vector<wide>(a.n));
  for (std::int64_t i = 0; i < a.m; ++i)
    for (std::int64_t j = 0; j < a.n; ++j) pa[i][j] = a.at(i, j);
  if (ipiv) exchange_rows(pa, k, ipiv, true);
  std::vector<std::vector<long double>> bound = model.bound;
  if (ipiv) exchange_rows(bound, k, ipiv, true);
  for (std::int64_t i = 0; i < a.m; ++i)
    for (std::int64_t j = 0; j < a.n; ++j) {
      wide lu = 0;
      for (std::int64_t p = 0; p < k; ++p) lu += model.l[i][p] * model.u[p][j];
      if (std::abs(pa[i][j] - lu) > tolerance<T>(k) * bound[i][j]) fail(what, i * 1000 + j);
    }
}

template <class T>
std::int64_t call_getrf(matrix<T>& f, std::vector<std::int64_t>& ipiv) {
  std::int64_t info = -77;
  getrf_small<T>(&f.m, &f.n, f.v.data(), &f.ld, ipiv.data(), &info);
  return info;
}

/// Partial pivoting: the factors, the pivots, the status; then solves and the inverse with them.
template <class T>
void run_lu(input& in, bool wild) {
  // Mostly the orders with code of their own; now and then past a vector's groups of rows.
  const bool square = in.flag(), large = in.bits(1) % 4 == 0;
  const std::int64_t m = in.between(large ? -1 : 0, large ? 40 : 12),
                     n = square ? m : in.between(large ? -1 : 0, large ? 40 : 12);
  const matrix<T> a = make_matrix<T>(in, m, n, wild);
  matrix<T> f = a;
  const std::int64_t k = std::min(m, n);
  std::vector<std::int64_t> ipiv(static_cast<std::size_t>(std::max<std::int64_t>(k, 1)), -5);
  const std::int64_t info = call_getrf(f, ipiv);
  check(f.fenced(), "getrf wrote between the rows and the leading dimension");
  if (k <= 0) {
    check(info == 0 && same_bits(f.v, a.v), "getrf of an empty matrix", info);
    check(ipiv[0] == -5, "getrf of an empty matrix wrote ipiv");
    return;
  }
  check(info >= 0 && info <= k, "getrf status out of range", info);
  for (std::int64_t j = 0; j < k; ++j)
    check(ipiv[j] >= j + 1 && ipiv[j] <= m, "getrf pivot out of range", ipiv[j]);
  if (!tame(a)) return;
  for (std::int64_t j = 0; j < k; ++j) {
    const bool zero = f.at(j, j) == wide(0);
    if (j + 1 < info || info == 0) check(!zero, "getrf missed a zero pivot", j);
    if (j + 1 == info) check(zero, "getrf reported a nonzero pivot", j);
  }
  if constexpr (!is_complex<T>)
    for (std::int64_t j = 0; j < k; ++j)
      for (std::int64_t i = j + 1; i < m; ++i)
        check(std::abs(f(i, j)) <= 1, "getrf took a pivot smaller than a multiplier", i);
  check_lu(a, f, ipiv.data(), "getrf residual");
  if constexpr (std::is_same_v<T, double>) {
    // The first pivot and a singular first column meet no rounding: the reference's choice.
    if (const auto dgetrf = lapack_reference().dgetrf) {
      matrix<T> g = a;
      std::vector<std::int32_t> pivots(static_cast<std::size_t>(k));
      const std::int32_t rows = std::int32_t(m), cols = std::int32_t(n), ld = std::int32_t(g.ld);
      std::int32_t status = 0;
      dgetrf(&rows, &cols, g.v.data(), &ld, pivots.data(), &status);
      check(pivots[0] == ipiv[0], "getrf first pivot differs from the reference", pivots[0]);
      check((status == 1) == (info == 1), "getrf zero first column differs from the reference",
            status);
    }
  }
  if (!square || info != 0) return;

  // The solve, with a letter that may be lower case, and a right-hand side of integers.
  const char trans = in.one_of<char>({'N', 'n', 'T', 't', 'C', 'c'});
  const std::int64_t nrhs = in.between(0, 4);
  matrix<T> b = make_matrix<T>(in, n, nrhs, false);
  const matrix<T> b0 = b;
  std::int64_t status = -77;
  getrs_small<T>(&trans, &n, &nrhs, f.v.data(), &f.ld, ipiv.data(), b.v.data(), &b.ld, &status);
  check(status == 0 && b.fenced(), "getrs of valid arguments", status);
  const bool transposes = (trans & ~0x20) != 'N', conjugates = (trans & ~0x20) == 'C';
  const lu_model model = factors(f, n, n, ipiv.data(), true);
  for (std::int64_t j = 0; j < nrhs && all_finite(b); ++j)
    for (std::int64_t i = 0; i < n; ++i) {
      wide r = b0.at(i, j);
      long double bound = std::abs(r);
      for (std::int64_t p = 0; p < n; ++p) {
        wide e = transposes ? a.at(p, i) : a.at(i, p);
        if (conjugates && is_complex<T>) e = std::conj(e);
        r -= e * b.at(p, j);
        bound += (transposes ? model.bound[p][i] : model.bound[i][p]) * std::abs(b.at(p, j));
      }
      if (!(std::abs(r) <= 2 * tolerance<T>(n) * bound)) fail("getrs residual", i * 1000 + j);
    }

  // The inverse, with a workspace of exactly max(1, n), after a query.
  std::vector<T> work(static_cast<std::size_t>(std::max<std::int64_t>(1, n)));
  std::int64_t query = -1, lwork = std::int64_t(work.size()), answer = -77;
  getri_small<T>(&n, f.v.data(), &f.ld, ipiv.data(), work.data(), &query, &answer);
  check(answer == -77, "getri query wrote info");
  check(widen(work[0]) == wide(static_cast<long double>(work.size())), "getri query size");
  getri_small<T>(&n, f.v.data(), &f.ld, ipiv.data(), work.data(), &lwork, &answer);
  check(answer == 0 && f.fenced(), "getri of a nonsingular factor", answer);
  check(widen(work[0]) == wide(static_cast<long double>(work.size())),
        "getri size after the inverse");
  // |X A - I| <= c n eps |X| P |L| |U|, the left residual of this inverse, while it is finite.
  if (!all_finite(f)) return;
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      wide r = i == j ? wide(-1) : wide(0);
      long double bound = 0;
      for (std::int64_t p = 0; p < n; ++p) {
        r += f.at(i, p) * a.at(p, j);
        bound += std::abs(f.at(i, p)) * model.bound[p][j];
      }
      if (!(std::abs(r) <= 4 * tolerance<T>(n) * (bound + 1))) fail("getri residual", i * 1000 + j);
    }
}

/// The LU solve's argument checks: each bad argument in the header's order, B untouched.
template <class T>
void run_solve_checks(input& in) {
  const char trans = in.one_of<char>({'N', 't', 'c', 'X', char(0xee), '\0', 'R', '1'});
  const std::int64_t n = in.size_or_odd(0, 6), nrhs = in.size_or_odd(0, 3);
  const std::int64_t lda = in.size_or_odd(0, 8), ldb = in.size_or_odd(0, 8);
  const bool known = (trans & ~0x20) == 'N' || (trans & ~0x20) == 'T' || (trans & ~0x20) == 'C';
  const std::int64_t least = std::max<std::int64_t>(1, n);
  const std::int64_t want = !known        ? -1
                            : n < 0       ? -2
                            : nrhs < 0    ? -3
                            : lda < least ? -5
                            : ldb < least ? -8
                                          : 0;
  if (want == 0) return;  // valid calls are driven by run_lu with arrays of their size
  std::vector<T> a(1, fence<T>), b(4, fence<T>);
  const std::vector<T> b0 = b;
  const std::int64_t ipiv[1] = {1};
  std::int64_t info = 77;
  core::report_log reports;
  getrs_small<T>(&trans, &n, &nrhs, a.data(), &lda, ipiv, b.data(), &ldb, &info);
  check(info == want, "getrs status", info);
  check(same_bits(b, b0), "getrs wrote B on a bad argument");
  const auto made = reports.take();
  check(made.size() == 1 && made[0].position == -want, "getrs report", std::int64_t(made.size()));
}

/// The inverse's edge cases: n <= 0, a query, a singular U left unchanged.
template <class T>
void run_inverse_edges(input& in) {
  const std::int64_t n = in.between(-3, 6);
  const bool unpivoted = in.flag();
  matrix<T> f =
      make_matrix<T>(in, std::max<std::int64_t>(n, 0), std::max<std::int64_t>(n, 0), false);
  // A zero on the diagonal, at a chosen place, if any.
  if (n > 0 && in.flag()) f(in.between(0, n - 1), in.between(0, n - 1)) = T{};
  std::vector<std::int64_t> ipiv(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
  for (std::int64_t j = 0; j < n; ++j) ipiv[j] = in.between(j + 1, n);
  std::vector<T> work(static_cast<std::size_t>(std::max<std::int64_t>(1, n)), fence<T>);
  const std::int64_t lwork = in.flag() ? -1 : std::int64_t(work.size());
  const matrix<T> f0 = f;
  std::int64_t info = -77;
  if (unpivoted)
    getrinp_small<T>(&n, f.v.data(), &f.ld, work.data(), &lwork, &info);
  else
    getri_small<T>(&n, f.v.data(), &f.ld, ipiv.data(), work.data(), &lwork, &info);
  check(f.fenced(), "getri wrote between the rows and the leading dimension");
  check(widen(work[0]) == wide(static_cast<long double>(std::max<std::int64_t>(1, n))),
        "getri work size");
  if (lwork == -1 || n == 0) {
    check(info == -77 && same_bits(f.v, f0.v), "getri query or empty call wrote", info);
    return;
  }
  if (n < 0) return check(info == 0 && same_bits(f.v, f0.v), "getri of n < 0", info);
  std::int64_t first_zero = 0;
  for (std::int64_t i = n - 1; i >= 0; --i)
    if (f0.at(i, i) == wide(0)) first_zero = i + 1;
  check(info == first_zero, "getri status", info);
  if (first_zero) check(same_bits(f.v, f0.v), "getri changed a singular factor");
}

/// A diagonally dominant matrix of integers, strictly, so that no pivot is small.
template <class T>
matrix<T> dominant(input& in, std::int64_t m, std::int64_t n) {
  matrix<T> a = make_matrix<T>(in, m, n, false);
  for (std::int64_t j = 0; j < std::min(m, n); ++j) {
    const real_t<T> big = real_t<T>(4 * std::max(m, n) + 1);
    if constexpr (is_complex<T>)
      a(j, j) = T{in.flag() ? big : -big, a(j, j).im};
    else
      a(j, j) = in.flag() ? big : -big;
  }
  return a;
}

/// Without interchanges: the factors of a dominant matrix, and its inverse.
template <class T>
void run_unpivoted(input& in) {
  const std::int64_t m = in.between(0, 10), n = in.flag() ? m : in.between(0, 10);
  const matrix<T> a = dominant<T>(in, m, n);
  matrix<T> f = a;
  std::int64_t info = 0;
  getrfnp_small<T>(&f.m, &f.n, f.v.data(), &f.ld, &info);
  check(info == 0 && f.fenced(), "getrfnp of a dominant matrix", info);
  if (m == 0 || n == 0) return check(same_bits(f.v, a.v), "getrfnp of an empty matrix");
  check_lu(a, f, nullptr, "getrfnp residual");
  if (m != n) return;
  std::vector<T> work(static_cast<std::size_t>(n));
  const std::int64_t lwork = n;
  getrinp_small<T>(&n, f.v.data(), &f.ld, work.data(), &lwork, &info);
  check(info == 0 && f.fenced(), "getrinp of a dominant factor", info);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      wide r = i == j ? wide(-1) : wide(0);
      long double bound = 0;
      for (std::int64_t p = 0; p < n; ++p) {
        r += f.at(i, p) * a.at(p, j);
        bound += std::abs(f.at(i, p)) * std::abs(a.at(p, j));
      }
      if (!(std::abs(r) <= 8 * tolerance<T>(n) * (bound + 1))) fail("getrinp residual", i);
    }
}

/// Complete pivoting: P A Q = L U, with the pivots in range.
template <class T>
void run_complete(input& in, bool wild) {
  const std::int64_t n = in.between(-2, 9);
  const std::int64_t size = std::max<std::int64_t>(n, 0);
  const matrix<T> a = make_matrix<T>(in, size, size, wild);
  matrix<T> f = a;
  std::vector<std::int64_t> ipiv(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)), -5),
      jpiv(ipiv.size(), -5);
  std::int64_t info = -77;
  getc2<T>(&n, f.v.data(), &f.ld, ipiv.data(), jpiv.data(), &info);
  check(f.fenced(), "getc2 wrote between the rows and the leading dimension");
  if (n <= 0)
    return check(info == 0 && ipiv[0] == -5 && jpiv[0] == -5 && same_bits(f.v, a.v),
                 "getc2 of n <= 0", info);
  check(info >= 0 && info <= n, "getc2 status", info);
  for (std::int64_t i = 0; i < n; ++i)
    check(ipiv[i] >= i + 1 && ipiv[i] <= n && jpiv[i] >= i + 1 && jpiv[i] <= n,
          "getc2 pivot out of range", i);
  check(ipiv[n - 1] == n && jpiv[n - 1] == n, "getc2 last pivot");
  if (!tame(a) || info != 0) return;
  // P A Q: rows as ipiv says, columns as jpiv says.
  matrix<T> paq = a;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) std::swap(paq(i, j), paq(ipiv[i] - 1, j));
    for (std::int64_t r = 0; r < n; ++r) std::swap(paq(r, i), paq(r, jpiv[i] - 1));
  }
  check_lu(paq, f, nullptr, "getc2 residual");
}

/// Cholesky: the factor of a matrix B^H B + c I, and the first failing column of one that is not.
template <class T>
void run_cholesky(input& in) {
  const int road = int(in.between(0, 2));
  const char uplo = in.one_of<char>({'U', 'u', 'L', 'l', 'X', '\0'});
  const bool upper = road == 0 ? (uplo == 'U' || uplo == 'u') : road == 2;
  const std::int64_t n = in.between(road == 0 ? -2 : 0, 9), size = std::max<std::int64_t>(n, 0);
  const bool definite = in.flag();
  const matrix<T> c = make_matrix<T>(in, size, size, false);
  // H = C^H C + shift I; with a negative shift it need not be definite.
  const long double shift = definite ? 1 : -static_cast<long double>(in.between(0, 40));
  matrix<T> h(size, size, std::max<std::int64_t>(1, size) + in.between(0, 2));
  std::vector<std::vector<wide>> full(size, std::vector<wide>(size));
  for (std::int64_t i = 0; i < size; ++i)
    for (std::int64_t j = 0; j < size; ++j) {
      wide s = i == j ? wide(shift) : wide(0);
      for (std::int64_t p = 0; p < size; ++p) s += std::conj(c.at(p, i)) * c.at(p, j);
      full[i][j] = s;
      // Only the named triangle is read: the other holds garbage.
      const bool stored = upper ? i <= j : i >= j;
      h(i, j) = stored ? narrow<T>(s) : narrow<T>(wide(1e30L, -1e30L));
    }
  matrix<T> f = h;
  std::int64_t info = road == 0 ? -77 : 0;
  if (road == 0) potrf_small<T>(&uplo, &n, f.v.data(), &f.ld, &info);
  if (road == 1) potrf_l_small<T>(&uplo, &n, f.v.data(), &f.ld, &info);
  if (road == 2) potrf_u_small<T>(&uplo, &n, f.v.data(), &f.ld, &info);
  check(f.fenced(), "potrf wrote between the rows and the leading dimension");
  if (n <= 0) return check(info == 0 && same_bits(f.v, h.v), "potrf of n <= 0", info);
  check(info >= 0 && info <= n, "potrf status", info);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j)
      if (upper ? i > j : i < j)
        check(std::memcmp(&f(i, j), &h(i, j), sizeof(T)) == 0, "potrf wrote the other triangle",
              i * 1000 + j);
  const std::int64_t done = info == 0 ? n : info - 1;
  if (info != 0)
    check(!(f.at(info - 1, info - 1).real() > 0), "potrf failed at a positive pivot", info);
  if (definite) check(info == 0, "potrf failed on a definite matrix", info);
  // The leading block of the steps done: L L^H (or U^H U) = H there.
  for (std::int64_t i = 0; i < done; ++i)
    for (std::int64_t j = 0; j <= i; ++j) {
      wide s = 0;
      long double bound = 0;
      for (std::int64_t p = 0; p <= j; ++p) {
        const wide x = upper ? std::conj(f.at(p, i)) : f.at(i, p),
                   y = upper ? f.at(p, j) : std::conj(f.at(j, p));
        s += x * y;
        bound += std::abs(x) * std::abs(y);
      }
      if (!(std::abs(s - full[i][j]) <= tolerance<T>(n) * (bound + 1)))
        fail("potrf residual", i * 1000 + j);
    }
  for (std::int64_t j = 0; j < done; ++j)
    check(f.at(j, j).imag() == 0 && f.at(j, j).real() > 0, "potrf diagonal", j);
}

/// Householder QR: A^H A = R^H R, the reflectors' scalars in range, and the workspace contract.
template <class T>
void run_qr(input& in, bool wild) {
  const std::int64_t high = in.flag() ? 10 : 36;
  const std::int64_t m = in.between(0, high), n = in.flag() ? m : in.between(0, high);
  const matrix<T> a = make_matrix<T>(in, m, n, wild);
  matrix<T> f = a;
  const std::int64_t k = std::min(m, n);
  std::vector<T> tau(static_cast<std::size_t>(std::max<std::int64_t>(k, 1)), fence<T>);
  const bool query = in.flag();
  std::vector<T> work(static_cast<std::size_t>(std::max<std::int64_t>(1, n - 1)), fence<T>);
  const std::int64_t lwork = query ? -1 : std::int64_t(work.size());
  std::int64_t info = -77;
  geqrf_small<T>(&f.m, &f.n, f.v.data(), &f.ld, tau.data(), work.data(), &lwork, &info);
  check(info == 0 && f.fenced(), "geqrf status", info);
  if (query) {
    check(same_bits(f.v, a.v) && std::memcmp(&tau[0], &fence<T>, sizeof(T)) == 0,
          "geqrf query changed A or tau");
    return check(widen(work[0]) == wide(static_cast<long double>(std::max<std::int64_t>(1, n))),
                 "geqrf query size");
  }
  if (!tame(a) || k == 0) return;
  // Q^H Q = I makes A^H A = R^H R; each side within the rounding of its products.
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      wide ata = 0, rtr = 0;
      long double bound = 0;
      for (std::int64_t p = 0; p < m; ++p) {
        ata += std::conj(a.at(p, i)) * a.at(p, j);
        bound += std::abs(a.at(p, i)) * std::abs(a.at(p, j));
      }
      for (std::int64_t p = 0; p <= std::min({i, j, k - 1}); ++p)
        rtr += std::conj(f.at(p, i)) * f.at(p, j);
      long double norms = 0, ni = 0, nj = 0;
      for (std::int64_t p = 0; p < m; ++p) ni += std::norm(a.at(p, i)), nj += std::norm(a.at(p, j));
      norms = std::sqrt(ni * nj);
      if (!(std::abs(ata - rtr) <= 4 * tolerance<T>(m + n) * (bound + norms)))
        fail("geqrf residual", i * 1000 + j);
    }
  for (std::int64_t j = 0; j < k; ++j) {
    const wide t = widen(tau[j]);
    check(finite(t) && std::abs(t - wide(1)) <= 1 + 8 * eps<T>, "geqrf tau out of range", j);
  }
}

/// The norms: the plain sums in wide precision, unknown letters 0, and work only for I.
template <class T>
void run_norms(input& in, bool wild) {
  const bool symmetric = in.flag();
  const char norm = in.one_of<char>({'M', 'm', 'O', 'o', '1', 'I', 'i', 'F', 'f', 'E', 'e', 'X'});
  const char uplo = in.one_of<char>({'U', 'u', 'L', 'X'});
  const std::int64_t m = in.between(0, 14), n = symmetric ? m : in.between(0, 14);
  const matrix<T> a = make_matrix<T>(in, m, n, wild);
  std::vector<real_t<T>> work(static_cast<std::size_t>(std::max<std::int64_t>(1, std::max(m, n))),
                              real_t<T>(77));
  const std::vector<real_t<T>> work0 = work;
  const real_t<T> got = symmetric ? lansy<T>(&norm, &uplo, &n, a.v.data(), &a.ld, work.data())
                                  : lange<T>(&norm, &m, &n, a.v.data(), &a.ld, work.data());
  const bool upper = (uplo & ~0x20) == 'U';
  auto entry = [&](std::int64_t i, std::int64_t j) {
    if (symmetric && (upper ? i > j : i < j)) std::swap(i, j);
    return a.at(i, j);
  };
  const char letter = char(norm & ~0x20);
  long double want = 0;
  bool nan = false;
  std::vector<long double> rows(static_cast<std::size_t>(m)), cols(static_cast<std::size_t>(n));
  long double frobenius = 0;
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < m; ++i) {
      const wide e = entry(i, j);
      const long double x = std::abs(e);
      nan |= std::isnan(e.real()) || std::isnan(e.imag());
      want = letter == 'M' ? std::max(want, x) : want;
      rows[i] += x, cols[j] += x, frobenius += x * x;
    }
  if (letter == 'O' || norm == '1')
    want = cols.empty() ? 0 : *std::max_element(cols.begin(), cols.end());
  if (letter == 'I') want = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
  if (letter == 'F' || letter == 'E') want = std::sqrt(frobenius);
  const bool known = letter == 'M' || letter == 'O' || norm == '1' || letter == 'I' ||
                     letter == 'F' || letter == 'E';
  if (!known || m == 0 || n == 0) return check(got == 0, "norm of an unknown letter or no matrix");
  if (symmetric ? letter != 'I' && letter != 'O' && norm != '1' : letter != 'I')
    check(std::memcmp(work.data(), work0.data(), work.size() * sizeof(real_t<T>)) == 0,
          "norm wrote work it does not use");
  if (nan) return check(std::isnan(got), "a NaN entry gives a NaN norm");
  if (std::isinf(want)) return check(got == want, "an infinite entry");
  if (!(std::abs(got - want) <= tolerance<T>(m * n) * want)) {
    fprintf(stderr, "DBG %c %c sym=%d m=%ld n=%ld got=%.17g want=%.17Lg\n", norm, uplo, symmetric,
            m, n, double(got), want);
    fail("norm value", letter);
  }
  if constexpr (std::is_same_v<T, double>) {
    const reference& ref = lapack_reference();
    if (!ref.dlange) return;
    const std::int32_t rows32 = std::int32_t(m), cols32 = std::int32_t(n), ld = std::int32_t(a.ld);
    std::vector<double> scratch(work.size());
    const double theirs =
        symmetric ? ref.dlansy(&norm, &uplo, &cols32, a.v.data(), &ld, scratch.data(), 1, 1)
                  : ref.dlange(&norm, &rows32, &cols32, a.v.data(), &ld, scratch.data(), 1);
    if (!(std::abs(got - theirs) <= tolerance<T>(m * n) * want))
      fail("norm differs from the reference", letter);
  }
}

/// The extended-precision products: an invalid call leaves y alone; a valid one gives the plain
/// product of small integers, which every format of the sums holds exactly.
template <class T>
void run_xblas(input& in) {
  const int family = int(in.between(0, 2));  // gemv, gbmv, symv
  const std::int32_t trans = in.one_of<std::int32_t>({111, 112, 113, 111, 0, 114});
  const std::int32_t uplo = in.one_of<std::int32_t>({121, 122});
  const std::int32_t prec = in.one_of<std::int32_t>({211, 212, 213, 214, 210});
  // Now and then a band whose widths, and their sum, are near the largest index.
  const bool wide_band = family == 1 && in.bits(1) % 4 == 0;
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const auto huge = [&] {
    return in.one_of<std::int64_t>({big, big - 1, std::int64_t(1) << 62, 3});
  };
  const std::int64_t m = wide_band ? huge() : in.size_or_odd(0, 9), n = family == 2 ? m
                                                                        : wide_band
                                                                            ? huge()
                                                                            : in.size_or_odd(0, 9);
  const std::int64_t kl = wide_band ? huge() : in.between(-1, 4),
                     ku = wide_band ? huge() : in.between(-1, 4);
  const std::int64_t incx = in.one_of<std::int64_t>({1, -1, 2, -3, 0}),
                     incy = in.one_of<std::int64_t>({1, -2, 3, 0, -1});
  const std::int64_t lda_least = family == 0   ? std::max<std::int64_t>(m, 0)
                                 : family == 1 ? (wide_band ? 1 : kl + ku + 1)
                                               : std::max<std::int64_t>(n, 0);
  const std::int64_t lda =
      in.flag() && lda_least < 100 ? lda_least + in.between(-1, 2) : in.size_or_odd(0, 10);
  const T alpha = number<T>(in, false), beta = number<T>(in, false);
  const bool changes_nothing = widen(alpha) == wide(0) && widen(beta) == wide(1);
  // The checks the header lists, in the families' terms.
  const bool valid =
      prec >= 211 && prec <= 214 && incx != 0 && incy != 0 &&
      (family == 0   ? m >= 0 && n > 0 && lda >= m
       : family == 1 ? trans >= 111 && trans <= 113 && m >= 0 && n >= 0 && kl >= 0 && kl < m &&
                           ku >= 0 && ku < n && lda > __int128{kl} + ku && !changes_nothing
                     : n > 0 && lda >= n && !changes_nothing);
  // A valid call reads what its sizes say: keep to those that fit in memory.
  if (valid && (m > 9 || n > 9 || lda > 12)) return;
  const bool transposes = family != 2 && trans != 111;
  const std::int64_t rows_y = transposes ? n : m, cols_x = transposes ? m : n;
  const std::int64_t stored_rows = family == 1 ? lda : family == 0 ? m : n;
  matrix<T> a =
      valid ? matrix<T>(stored_rows, n, std::max<std::int64_t>(lda, 1)) : matrix<T>(1, 1, 1);
  for (std::int64_t j = 0; j < a.n; ++j)
    for (std::int64_t i = 0; i < a.m; ++i) a(i, j) = number<T>(in, false);
  const auto length = [&](std::int64_t count, std::int64_t step) {
    return valid && count > 0 ? (count - 1) * std::abs(step) + 1 : 1;
  };
  std::vector<T> x(static_cast<std::size_t>(length(cols_x, incx))),
      y(static_cast<std::size_t>(length(rows_y, incy)));
  for (T& v : x) v = number<T>(in, false);
  for (T& v : y) v = number<T>(in, false);
  const std::vector<T> y0 = y;
  if (family == 0)
    gemv_x<T>(&trans, &m, &n, &alpha, a.v.data(), &lda, x.data(), &incx, &beta, y.data(), &incy,
              &prec);
  if (family == 1)
    gbmv_x<T>(&trans, &m, &n, &kl, &ku, &alpha, a.v.data(), &lda, x.data(), &incx, &beta, y.data(),
              &incy, &prec);
  if (family == 2)
    symv_x<T>(&uplo, &n, &alpha, a.v.data(), &lda, x.data(), &incx, &beta, y.data(), &incy, &prec);
  if (!valid || rows_y == 0)
    return check(same_bits(y, y0), "xblas wrote y on an empty or invalid call");
  const auto element = [&](std::int64_t i, std::int64_t j) -> wide {
    if (family == 2) {
      if (uplo == 121 ? i > j : i < j) std::swap(i, j);
      return a.at(i, j);
    }
    if (family == 1) return i - j > kl || j - i > ku ? wide(0) : a.at(ku + i - j, j);
    return a.at(i, j);
  };
  const auto at = [](std::int64_t k, std::int64_t count, std::int64_t step) {
    return static_cast<std::size_t>(step > 0 ? k * step : (count - 1 - k) * -step);
  };
  for (std::int64_t r = 0; r < rows_y; ++r) {
    wide s = 0;
    for (std::int64_t c = 0; c < cols_x; ++c) {
      wide e = transposes ? element(c, r) : element(r, c);
      if (trans == 113 && transposes) e = std::conj(e);
      s += e * widen(x[at(c, cols_x, incx)]);
    }
    const std::size_t i = at(r, rows_y, incy);
    const wide want = widen(alpha) * s + widen(beta) * widen(y0[i]);
    check(widen(y[i]) == want, "xblas product", r);
  }
}

/// The merge step's argument checks: each bad argument as the header orders them, with sizes
/// whose sums leave an index, reported and with nothing else written.
template <class R>
void run_merge_checks(input& in) {
  const auto size = [&] { return in.flag() ? in.between(-1, 8) : in.size_or_odd(0, 8); };
  const std::int64_t nl = size(), nr = size(), sqre = in.flag() ? in.between(-1, 2) : size(),
                     k = size(), ldq = size(), ldu = size(), ldu2 = size(), ldvt = size(),
                     ldvt2 = size();
  const __int128 n = __int128{nl} + nr + 1, m = n + sqre;
  std::int64_t want = nl < 1 ? -1 : nr < 1 ? -2 : sqre != 0 && sqre != 1 ? -3 : 0;
  if (k < 1 || k > n)
    want = -4;
  else if (ldq < k)
    want = -7;
  else if (ldu < n)
    want = -10;
  else if (ldu2 < n)
    want = -12;
  else if (ldvt < m)
    want = -14;
  else if (ldvt2 < m)
    want = -16;
  if (want == 0) return;  // a valid call needs arrays of its sizes
  std::vector<R> any(4, R(77));
  const std::vector<R> any0 = any;
  const std::int64_t idxc[1] = {1}, ctot[4] = {};
  std::int64_t info = 77;
  core::report_log reports;
  const auto lasd3 = by_type<R>(qel_lapack_ps_avx512_kor_slasd3, qel_lapack_ps_avx512_kor_dlasd3,
                                nullptr, nullptr);
  R* a = any.data();
  lasd3(&nl, &nr, &sqre, &k, a, a, &ldq, a, a, &ldu, a, &ldu2, a, &ldvt, a, &ldvt2, idxc, ctot, a,
        &info);
  check(info == want, "lasd3 status", info);
  check(same_bits(any, any0), "lasd3 wrote on a bad argument");
  const auto made = reports.take();
  check(made.size() == 1 && made[0].position == -want, "lasd3 report", std::int64_t(made.size()));
}

template <class T>
constexpr auto compact_getrfnp = by_type<T>(qel_lapack_ps_avx512_kor_sgetrfnp_compact_ps,
                                            qel_lapack_ps_avx512_kor_dgetrfnp_compact_ps,
                                            qel_lapack_ps_avx512_kor_cgetrfnp_compact_ps,
                                            qel_lapack_ps_avx512_kor_zgetrfnp_compact_ps);
template <class T>
constexpr auto compact_potrf = by_type<T>(qel_lapack_ps_avx512_kor_spotrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_dpotrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_cpotrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_zpotrf_compact_ps);
template <class T>
constexpr auto compact_getrinp = by_type<T>(qel_lapack_ps_avx512_kor_sgetrinp_compact_ps,
                                            qel_lapack_ps_avx512_kor_dgetrinp_compact_ps,
                                            qel_lapack_ps_avx512_kor_cgetrinp_compact_ps,
                                            qel_lapack_ps_avx512_kor_zgetrinp_compact_ps);
template <class T>
constexpr auto compact_geqrf = by_type<T>(qel_lapack_ps_avx512_kor_sgeqrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_dgeqrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_cgeqrf_compact_ps,
                                          qel_lapack_ps_avx512_kor_zgeqrf_compact_ps);

/// A batch in the compact layout: matrix b in pack b / P, lane b % P, group (i, j) at i + j ldap
/// (layout 102) or i ldap + j, complex groups the P real parts and then the P imaginary ones.
template <class T>
struct compact_batch {
  using R = real_t<T>;
  std::int64_t m, n, ldap, p, packs;
  bool column_major;
  std::vector<R> v;

  std::int64_t group_reals() const { return is_complex<T> ? 2 * p : p; }
  std::int64_t pack_groups() const { return ldap * (column_major ? n : m); }
  std::size_t at(std::int64_t b, std::int64_t i, std::int64_t j) const {
    const std::int64_t g = column_major ? i + j * ldap : i * ldap + j;
    return static_cast<std::size_t>((b / p) * pack_groups() * group_reals() + g * group_reals() +
                                    b % p);
  }
  T get(std::int64_t b, std::int64_t i, std::int64_t j) const {
    if constexpr (is_complex<T>)
      return T{v[at(b, i, j)], v[at(b, i, j) + p]};
    else
      return v[at(b, i, j)];
  }
  void set(std::int64_t b, std::int64_t i, std::int64_t j, T x) {
    if constexpr (is_complex<T>)
      v[at(b, i, j)] = x.re, v[at(b, i, j) + p] = x.im;
    else
      v[at(b, i, j)] = x;
  }
  matrix<T> lane(std::int64_t b) const {
    matrix<T> a(m, n, std::max<std::int64_t>(m, 1));
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i) a(i, j) = get(b, i, j);
    return a;
  }
};

/// The workspace answer: `count` blocks of `reals`, a real not below it while it is below 2^63.
template <class R>
bool answers(R got, std::int64_t count, std::int64_t reals) {
  const long double exact = static_cast<long double>(count) * reals;
  if (std::abs(exact) < 0x1p24L) return got == R(exact);
  if (exact > 0 && exact < 0x1p63L && got < exact) return false;
  return std::abs(got - exact) <= 4 * eps<R> * std::abs(exact);
}

/// The compact factorizations: formats, layouts and counts from the input, some unknown or
/// absurd. Unknown formats and empty sizes touch nothing but the workspace answer; a batch gives
/// each matrix's factors within the rounding bound, and the NaN in the last pack's spare lanes
/// stays there.
template <class T>
void run_compact(input& in) {
  using R = real_t<T>;
  const int routine = int(in.between(0, 3));  // getrfnp, potrf, getrinp, geqrf
  const std::int32_t format = in.one_of<std::int32_t>({181, 182, 183, 183, 0, 184, -1});
  const std::int32_t layout = in.one_of<std::int32_t>({102, 101, 7});
  const std::int32_t uplo = in.one_of<std::int32_t>({121, 122, 0});
  const bool odd = in.bits(1) % 4 == 0;
  const auto size = [&](std::int64_t high) {
    return odd ? in.size_or_odd(0, high) : in.between(0, high);
  };
  const std::int64_t n = size(6), m = routine == 0 || routine == 3 ? size(6) : n;
  const std::int64_t nm = size(20);
  const bool query = (routine == 2 || routine == 3) && in.flag();
  const std::int64_t lanes = std::is_same_v<R, float> ? 16 : 8;
  const std::int64_t p = format >= 181 && format <= 183 ? lanes >> (183 - format) : -1;
  const bool touches = p > 0 && nm > 0 && n > 0 && m > 0 && !query;
  if (touches && (m > 6 || n > 6 || nm > 40)) return;  // the caller's storage for these
  const bool column_major = layout == 102;
  const std::int64_t ldap =
      touches ? (column_major ? m : n) + (in.flag() ? 0 : in.between(0, 2)) : in.between(0, 8);
  compact_batch<T> batch{m, n, ldap, p, 0, column_major, {}};
  const std::int64_t k = std::min(m, n);
  std::vector<R> tau(1, R(77)), work(1, R(77));
  if (touches) {
    batch.packs = nm / p + (nm % p != 0);
    batch.v.assign(
        static_cast<std::size_t>(batch.packs * batch.pack_groups() * batch.group_reals()),
        std::numeric_limits<R>::quiet_NaN());
    tau.assign(static_cast<std::size_t>(batch.packs * k * batch.group_reals()), R(77));
    work.assign(static_cast<std::size_t>(std::max<std::int64_t>(1, n * batch.group_reals())),
                R(77));
  } else {
    batch.v.assign(4, R(77));
  }
  // Dominant matrices for the LU and its inverse, C^H C + I for the Cholesky factor.
  std::vector<matrix<T>> given;
  for (std::int64_t b = 0; touches && b < nm; ++b) {
    matrix<T> a = routine == 1 ? matrix<T>(n, n, n) : dominant<T>(in, m, n);
    if (routine == 1) {
      const matrix<T> c = make_matrix<T>(in, n, n, false);
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
          wide s = i == j ? wide(1) : wide(0);
          for (std::int64_t q = 0; q < n; ++q) s += std::conj(c.at(q, i)) * c.at(q, j);
          a(i, j) = narrow<T>(s);
        }
    }
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i) batch.set(b, i, j, a(i, j));
    given.push_back(a);
  }
  const std::vector<R> before = batch.v, tau0 = tau, work0 = work;
  std::int64_t info = 77;
  const std::int64_t lwork = query ? -1 : std::int64_t(work.size());
  R* ap = batch.v.data();
  if (routine == 0) compact_getrfnp<T>(&layout, &m, &n, ap, &ldap, &info, &format, &nm);
  if (routine == 1) compact_potrf<T>(&layout, &uplo, &n, ap, &ldap, &info, &format, &nm);
  if (routine == 2)
    compact_getrinp<T>(&layout, &n, ap, &ldap, work.data(), &lwork, &info, &format, &nm);
  if (routine == 3)
    compact_geqrf<T>(&layout, &m, &n, ap, &ldap, tau.data(), work.data(), &lwork, &info, &format,
                     &nm);
  check(info == 0, "compact status", info);
  const std::int64_t group = is_complex<T> ? 2 * p : p;
  // The QR's factorizing calls use the answer's real as scratch.
  if (routine == 2 || (routine == 3 && !touches))
    check(answers(work[0], n, group), "compact workspace answer", n);
  if (!touches) {
    check(same_bits(batch.v, before) && same_bits(tau, tau0), "compact call touched the packs");
    if (routine < 2) check(same_bits(work, work0), "compact call wrote work");
    return;
  }
  // The spare lanes keep their NaN to themselves; the positions between matrices keep theirs.
  for (std::int64_t b = 0; b < nm; ++b) {
    const matrix<T> f = batch.lane(b), &a = given[static_cast<std::size_t>(b)];
    if (routine == 0) check_lu(a, f, nullptr, "compact getrfnp residual");
    if (routine == 1) {
      const bool upper = uplo == 121;
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
          if (upper ? i > j : i < j) continue;
          wide s = 0;
          long double bound = 0;
          for (std::int64_t q = 0; q <= j; ++q) {
            const wide x = upper ? std::conj(f.at(q, i)) : f.at(i, q),
                       y = upper ? f.at(q, j) : std::conj(f.at(j, q));
            s += x * y, bound += std::abs(x) * std::abs(y);
          }
          if (!(std::abs(s - a.at(i, j)) <= tolerance<T>(n) * (bound + 1)))
            fail("compact potrf residual", b);
        }
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j)
          if (upper ? i > j : i < j)
            check(same_bits(std::vector<T>{f(i, j)}, std::vector<T>{a(i, j)}),
                  "compact potrf wrote the other triangle", b);
    }
    if (routine == 2) {
      // a holds L (unit, below) and U (on and above): f must be inv(L U).
      std::vector<std::vector<wide>> lu(n, std::vector<wide>(n));
      std::vector<std::vector<long double>> bound(n, std::vector<long double>(n));
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j)
          for (std::int64_t q = 0; q <= std::min(i, j); ++q) {
            const wide l = q == i ? wide(1) : a.at(i, q), u = a.at(q, j);
            lu[i][j] += l * u, bound[i][j] += std::abs(l) * std::abs(u);
          }
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
          wide r = i == j ? wide(-1) : wide(0);
          long double limit = 0;
          for (std::int64_t q = 0; q < n; ++q)
            r += f.at(i, q) * lu[q][j], limit += std::abs(f.at(i, q)) * bound[q][j];
          if (!(std::abs(r) <= 8 * tolerance<T>(n) * (limit + 1))) fail("compact getrinp", b);
        }
    }
    if (routine == 3) {
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j) {
          wide ata = 0, rtr = 0;
          long double ni = 0, nj = 0;
          for (std::int64_t q = 0; q < m; ++q) {
            ata += std::conj(a.at(q, i)) * a.at(q, j);
            ni += std::norm(a.at(q, i)), nj += std::norm(a.at(q, j));
          }
          for (std::int64_t q = 0; q <= std::min({i, j, k - 1}); ++q)
            rtr += std::conj(f.at(q, i)) * f.at(q, j);
          if (!(std::abs(ata - rtr) <= 8 * tolerance<T>(m + n) * std::sqrt(ni * nj)))
            fail("compact geqrf residual", b);
        }
    }
  }
}

template <class T>
void run(input& in) {
  const bool wild = in.bits(1) % 4 == 0;
  switch (in.between(0, 10)) {
    case 0: return run_lu<T>(in, wild);
    case 1: return run_solve_checks<T>(in);
    case 2: return run_inverse_edges<T>(in);
    case 3: return run_unpivoted<T>(in);
    case 4: return run_complete<T>(in, wild);
    case 5: return run_cholesky<T>(in);
    case 6: return run_qr<T>(in, wild);
    case 7: return run_norms<T>(in, wild);
    case 8: return run_compact<T>(in);
    case 9:
      if constexpr (!is_complex<T>) return run_merge_checks<T>(in);
      return run_compact<T>(in);
    default: return run_xblas<T>(in);
  }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  input in(data, size);
  with_type(in.between(0, 3), [&]<class T>() { run<T>(in); });
  return 0;
}
