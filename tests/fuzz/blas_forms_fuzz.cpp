// The vector operations at every increment, 0 and negative ones included; the triangular,
// symmetric and Hermitian forms of levels 2 and 3, with letters of either case, unit and stored
// diagonals, sizes of 0 and 1 and across the blocks, k = 0, alpha or beta 0; the compact batches
// with every layout letter and format; and the GEMM step that scales C. On small integers every sum
// is exact, and so is every solve whose diagonal is a unit (1, -1, i or -i): the results must equal
// a model written from the headers' definitions. What the headers say is not read (the other
// triangle, a unit diagonal, the imaginary part of a Hermitian diagonal, A for alpha 0, C for beta
// 0, spare lanes) holds NaN, which must not show; what lies outside the result as laid out (rows
// past m below ld, the other triangle of C, the gaps between strided elements, other groups and
// packs) must keep its bits.
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/control.h"
#include "qel/blas/compact.h"
#include "qel/blas/gemm_steps.h"
#include "qel/blas/level1.h"
#include "qel/blas/level2_symmetric.h"
#include "qel/blas/level2_triangular.h"
#include "qel/blas/level3.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/small_values.h"

namespace qel::fuzz {
namespace {

using wide = std::complex<double>;

template <class T>
T narrow(wide x) {
  // For a real type the imaginary part is dropped, which loses nothing because the models built
  // from real values keep it at 0.
  if constexpr (is_complex<T>) {
    return T{real_t<T>(x.real()), real_t<T>(x.imag())};
  } else {
    return T(x.real());
  }
}
template <class T>
T nan_value() {
  // Both parts are NaN, so reading either one of a complex element spoils the result.
  if constexpr (is_complex<T>) {
    using R = real_t<T>;
    return T{std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::quiet_NaN()};
  } else {
    return std::numeric_limits<T>::quiet_NaN();
  }
}
/// A scalar: 0 now and then, else a small integer.
template <class T>
T scalar(input& in) {
  return in.bits(1) % 6 == 0 ? T{} : small_integer<T>(in);
}
/// A unit: its reciprocal and every quotient by it are exact.
template <class T>
T unit(input& in) {
  // The reciprocal of i is -i, so dividing by one of these just swaps parts and signs and does not
  // round.
  if constexpr (is_complex<T>)
    return narrow<T>(in.one_of<wide>({{1, 0}, {-1, 0}, {0, 1}, {0, -1}}));
  else
    return T(in.flag() ? 1 : -1);
}
template <class T>
bool bits_equal(const T& x, const T& y) {
  // Compares bytes, not values: a NaN that was left alone must count as equal to itself, and a +0
  // turned into -0 as a change.
  return std::memcmp(&x, &y, sizeof(T)) == 0;
}

/// Mostly small, sometimes across the blocks of the level-3 forms.
std::int64_t size_in(input& in) {
  // Five of the eight residues give sizes up to 12, since the models below cost up to the cube of
  // the size; the rest reach further or insist on 0 and 1.
  switch (in.bits(1) % 8) {
    case 0: return in.between(0, 70);
    case 1: return in.between(120, 140);
    case 2: return in.between(0, 1);
    default: return in.between(0, 12);
  }
}

char upper_or_lower(input& in) { return in.one_of({'U', 'u', 'L', 'l'}); }
// Clearing bit 0x20 makes an ASCII letter upper case, 'u' (0x75) becoming 'U' (0x55), so `letter`
// must be given in upper case.
bool is(char option, char letter) { return (option & ~0x20) == letter; }

/// A square matrix of order n in full, packed or band storage, with what the form does not read
/// set to NaN, and the values the form sees.
enum class storage { full, packed, band };

template <class T>
struct square {
  // `at` gives a meaningful position just for pairs that `holds` accepts, so callers ask `holds`
  // first or know the answer.
  storage kind = storage::full;
  bool upper = true;
  std::int64_t n = 0, k = 0, ld = 1;  // k: the diagonals beside the main one, for a band.
  std::vector<T> stored;

  bool holds(std::int64_t i, std::int64_t j) const {
    if (upper ? i > j : i < j) return false;
    // Beyond the triangle test a band also drops elements further than k from the diagonal; with k
    // = 1 and an upper band, (0, 2) is not held.
    return kind != storage::band || (upper ? j - i <= k : i - j <= k);
  }
  std::size_t at(std::int64_t i, std::int64_t j) const {
    switch (kind) {
      case storage::full: return std::size_t(i + j * ld);
      // Each column of the band is stored as a column of ld. The main diagonal lies in row k for
      // an upper band and in row 0 for a lower one, so with k = 2 the upper element (1, 2) is in
      // row 1.
      case storage::band: return std::size_t((upper ? k + i - j : i - j) + j * ld);
      // Packed columns follow each other without gaps. Upper (1, 2) is at 1 + 2 * 3 / 2 = 4; lower
      // (2, 1) of order 4 is at 2 + 1 * 6 / 2 = 5, after the four elements of column 0 and the
      // diagonal of column 1.
      default: return std::size_t(upper ? i + j * (j + 1) / 2 : i + j * (2 * n - j - 1) / 2);
    }
  }
};

/// A triangle or the stored triangle of a symmetric (Hermitian) matrix. Elements outside the
/// triangle read nothing; a unit diagonal holds NaN; so does a Hermitian diagonal's imaginary part.
template <class T>
square<T> make_square(input& in, storage kind, bool upper, std::int64_t n, std::int64_t k,
                      bool unit_diagonal, bool units_on_diagonal, bool hermitian, bool unread) {
  // Outside band storage k is set to n but plays no part, because `holds` looks at it for bands
  // alone.
  square<T> a{kind, upper, n, kind == storage::band ? k : n, 1, {}};
  std::size_t count = 1;
  if (kind == storage::full) {
    a.ld = std::max<std::int64_t>(n, 1) + in.between(0, 2);
    // The last column ends with its n-th row, not with ld: order 4 with ld 5 takes 5 * 3 + 4 = 19
    // elements. A call that touched the padding of the last column would leave the vector.
    count = n == 0 ? 1 : std::size_t(a.ld * (n - 1) + n);
  } else if (kind == storage::band) {
    a.ld = a.k + 1 + in.between(0, 1);
    count = n == 0 ? 1 : std::size_t(a.ld * n);
  } else {
    count = std::max<std::size_t>(std::size_t(n * (n + 1) / 2), 1);
  }
  // Starts with NaN everywhere and then fills the held elements, so padding, the other triangle
  // and the unused corners of a band are marked without being listed.
  a.stored.assign(count, nan_value<T>());
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < n; ++i) {
      if (!a.holds(i, j)) continue;
      T& x = a.stored[a.at(i, j)];
      x = unread ? nan_value<T>() : small_integer<T>(in);
      // From here on x is a diagonal element that may be read. The callers ask for units only when
      // the diagonal is stored, so the two replacements below do not meet.
      if (i != j || unread) continue;
      if (unit_diagonal) x = nan_value<T>();
      if (units_on_diagonal) x = unit<T>(in);
      if constexpr (is_complex<T>)
        if (hermitian) x.im = nan_value<T>().im;
    }
  return a;
}

/// A(i, j) of a triangle, 0 outside it.
template <class T>
wide triangle_at(const square<T>& a, bool unit_diagonal, std::int64_t i, std::int64_t j) {
  if (!a.holds(i, j)) return 0;
  // Answers 1 without looking at the stored element, which holds NaN for a unit diagonal.
  if (i == j && unit_diagonal) return 1;
  return widen(a.stored[a.at(i, j)]);
}
/// op(A)(i, j) for a letter N, T or C.
template <class T>
wide op_triangle(const square<T>& a, char trans, bool unit_diagonal, std::int64_t i,
                 std::int64_t j) {
  if (is(trans, 'N')) return triangle_at(a, unit_diagonal, i, j);
  // Transposes by exchanging the indices, so the triangle test inside still speaks of the stored
  // triangle: op(A) of an upper A is lower.
  const wide x = triangle_at(a, unit_diagonal, j, i);
  return is(trans, 'C') ? std::conj(x) : x;
}
/// A(i, j) of the symmetric (Hermitian) matrix whose one triangle is stored.
template <class T>
wide symmetric_at(const square<T>& a, bool hermitian, std::int64_t i, std::int64_t j) {
  // Takes the real part alone, because the stored imaginary part is NaN.
  if (i == j && hermitian) return widen(a.stored[a.at(i, i)]).real();
  if (a.holds(i, j)) return widen(a.stored[a.at(i, j)]);
  // The element lies in the triangle that is not stored, so it comes from its mirror image. If
  // neither is held, the pair is outside the band and is 0.
  if (a.holds(j, i)) {
    const wide x = widen(a.stored[a.at(j, i)]);
    return hermitian ? std::conj(x) : x;
  }
  return 0;
}

/// A general rows x cols matrix with leading dimension ld, exactly as long as its elements need.
template <class T>
struct general {
  std::int64_t rows = 0, cols = 0, ld = 1;
  std::vector<T> stored;
  wide at(std::int64_t i, std::int64_t j) const { return widen(stored[std::size_t(i + j * ld)]); }
};
template <class T>
general<T> make_general(input& in, std::int64_t rows, std::int64_t cols, bool unread) {
  general<T> x{rows, cols, std::max<std::int64_t>(rows, 1) + in.between(0, 2), {}};
  // With 3 rows, 2 columns and ld 5 this is 5 + 3 = 8 elements, so the last column has no padding
  // behind it. An empty matrix still gets an element, which gives the calls a real address.
  x.stored.resize(cols == 0 ? 1 : std::size_t(x.ld * (cols - 1) + std::max<std::int64_t>(rows, 1)));
  for (T& value : x.stored) value = unread ? nan_value<T>() : small_integer<T>(in);
  return x;
}

/// Whether the result holds `want` in the cells `written` names, and its old bits elsewhere.
template <class T, class Written>
void compare(const std::vector<T>& got, const std::vector<T>& before, const std::vector<wide>& want,
             std::int64_t ld, Written written, const char* what) {
  // Walks the whole storage, padding included, and turns a position back into row and column.
  // `want` must be as long as the storage, but its entries count only where `written` says so. A
  // NaN that leaked into the result fails the comparison by value, since it equals nothing.
  for (std::size_t at = 0; at < got.size(); ++at) {
    const std::int64_t i = std::int64_t(at) % ld, j = std::int64_t(at) / ld;
    if (written(i, j))
      check(widen(got[at]) == want[at], what, std::int64_t(at));
    else
      check(bits_equal(got[at], before[at]), "nothing outside the result changes",
            std::int64_t(at));
  }
}

// ---- Level 3 ----

template <class T>
constexpr auto trmm = by_type<T>(qel_blas_avx512_kor_xstrmm, qel_blas_avx512_kor_xdtrmm,
                                 qel_blas_avx512_kor_xctrmm, qel_blas_avx512_kor_xztrmm);
// `by_type` takes the four routines in the order float, double, complex float, complex double,
// here and below.
template <class T>
constexpr auto trsm = by_type<T>(qel_blas_avx512_kor_xstrsm, qel_blas_avx512_kor_xdtrsm,
                                 qel_blas_avx512_kor_xctrsm, qel_blas_avx512_kor_xztrsm);
template <class T>
constexpr auto symm = by_type<T>(qel_blas_avx512_kor_xssymm, qel_blas_avx512_kor_xdsymm,
                                 qel_blas_avx512_kor_xcsymm, qel_blas_avx512_kor_xzsymm);
template <class T>
constexpr auto gemmt = by_type<T>(qel_blas_avx512_kor_xsgemmt, qel_blas_avx512_kor_xdgemmt,
                                  qel_blas_avx512_kor_xcgemmt, qel_blas_avx512_kor_xzgemmt);
template <class T>
constexpr auto syrk = by_type<T>(qel_blas_avx512_kor_xssyrk, qel_blas_avx512_kor_xdsyrk,
                                 qel_blas_avx512_kor_xcsyrk, qel_blas_avx512_kor_xzsyrk);
template <class T>
constexpr auto syr2k = by_type<T>(qel_blas_avx512_kor_xssyr2k, qel_blas_avx512_kor_xdsyr2k,
                                  qel_blas_avx512_kor_xcsyr2k, qel_blas_avx512_kor_xzsyr2k);

/// trmm, and trsm on B = op(A) X (or X op(A)), whose solution is alpha X exactly.
template <class T>
void run_triangular_product(input& in, bool solve, bool packed) {
  const char side = in.one_of({'L', 'l', 'R', 'r'}), uplo = upper_or_lower(in);
  const char transa = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  const char diag = in.one_of({'U', 'u', 'N', 'n'});
  const std::int64_t m = size_in(in), n = size_in(in);
  const T alpha = scalar<T>(in);
  const bool left = is(side, 'L'), unit_diagonal = is(diag, 'U');
  const bool alpha_zero = widen(alpha) == 0.0;
  // A is square with the order of the dimension that it multiplies: the rows of B from the left,
  // its columns from the right.
  const std::int64_t order = left ? m : n;
  // Real letters: C transposes as T does.
  const char op = !is_complex<T> && is(transa, 'C') ? 'T' : transa;
  // For a solve with a stored diagonal the diagonal is made of units, so the divisions are exact.
  // With alpha 0 all of A is NaN, which shows a call that forms the product anyway.
  const auto a = make_square<T>(in, packed ? storage::packed : storage::full, is(uplo, 'U'), order,
                                0, unit_diagonal, solve && !unit_diagonal, false, alpha_zero);
  general<T> b = make_general<T>(in, m, n, false);
  std::vector<wide> want(b.stored.size());
  // The product of op(A) and x, on the side the call names.
  const auto product = [&](const general<T>& x, std::int64_t i, std::int64_t j) {
    wide sum = 0;
    if (left)
      for (std::int64_t l = 0; l < m; ++l)
        sum += op_triangle(a, op, unit_diagonal, i, l) * x.at(l, j);
    else
      for (std::int64_t l = 0; l < n; ++l)
        sum += x.at(i, l) * op_triangle(a, op, unit_diagonal, l, j);
    return sum;
  };
  // The solve is tested backwards. With op(A) = [1 2; 0 -1] and X = (3, 2), B becomes (7, -2); for
  // alpha 2 the call must return (6, 4), and no solver is needed in the model.
  if (solve) {
    // X is what B holds now; B becomes op(A) X, and the solve must give alpha X.
    const general<T> x = b;
    // With alpha 0 A is all NaN, so no product can be formed. B keeps its numbers and the expected
    // result is 0 whatever they are.
    if (!alpha_zero)
      for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < m; ++i)
          b.stored[std::size_t(i + j * b.ld)] = narrow<T>(product(x, i, j));
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i)
        want[std::size_t(i + j * b.ld)] = widen(alpha) * x.at(i, j);
  } else {
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < m; ++i)
        want[std::size_t(i + j * b.ld)] = alpha_zero ? wide{} : widen(alpha) * product(b, i, j);
  }
  // Taken after a solve has rewritten B, so that it is what the call receives. The padding rows in
  // it are what `compare` holds the result against.
  const std::vector<T> before = b.stored;
  if (packed) {
    // There is no call here for complex types, so `packed` may be asked for with real T alone;
    // `run` sees to that.
    if constexpr (std::is_same_v<T, float>)
      qel_blas_avx512_kor_xsptrmm(&side, &uplo, &transa, &diag, &m, &n, &alpha, a.stored.data(),
                                  b.stored.data(), &b.ld);
    else if constexpr (std::is_same_v<T, double>)
      qel_blas_avx512_kor_xdptrmm(&side, &uplo, &transa, &diag, &m, &n, &alpha, a.stored.data(),
                                  b.stored.data(), &b.ld);
  } else {
    (solve ? trsm<T> : trmm<T>)(&side, &uplo, &transa, &diag, &m, &n, &alpha, a.stored.data(),
                                &a.ld, b.stored.data(), &b.ld);
  }
  compare(
      b.stored, before, want, b.ld, [&](std::int64_t i, std::int64_t j) { return i < m && j < n; },
      solve ? "a triangular solve gives alpha X" : "a triangular product holds the model's");
}

/// symm and hemm.
template <class T>
void run_symmetric_product(input& in, bool hermitian) {
  const char side = in.one_of({'L', 'l', 'R', 'r'}), uplo = upper_or_lower(in);
  const std::int64_t m = size_in(in), n = size_in(in);
  const T alpha = scalar<T>(in), beta = scalar<T>(in);
  const bool left = is(side, 'L');
  const bool alpha_zero = widen(alpha) == 0.0, beta_zero = widen(beta) == 0.0;
  // With alpha 0 A is NaN throughout, while B keeps its numbers, so of the two only a read of A
  // would show.
  const auto a = make_square<T>(in, storage::full, is(uplo, 'U'), left ? m : n, 0, false, false,
                                hermitian, alpha_zero);
  const general<T> b = make_general<T>(in, m, n, false);
  general<T> c = make_general<T>(in, m, n, false);
  std::vector<wide> want(c.stored.size());
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < m; ++i) {
      T& old = c.stored[std::size_t(i + j * c.ld)];
      wide sum = 0;
      // With alpha 0 A must not enter the model either: 0 times its NaN would still be NaN.
      if (!alpha_zero) {
        if (left)
          for (std::int64_t l = 0; l < m; ++l) sum += symmetric_at(a, hermitian, i, l) * b.at(l, j);
        else
          for (std::int64_t l = 0; l < n; ++l) sum += b.at(i, l) * symmetric_at(a, hermitian, l, j);
      }
      want[std::size_t(i + j * c.ld)] =
          widen(alpha) * sum + (beta_zero ? wide{} : widen(beta) * widen(old));
      // Done after the expected value is set. The call then finds NaN in C, and a routine that
      // multiplies by a beta of 0 instead of overwriting keeps it.
      if (beta_zero) old = nan_value<T>();
    }
  const std::vector<T> before = c.stored;
  // The Hermitian calls exist for the complex types alone. For a real T nothing would run, so
  // `run` asks for this form just with complex ones.
  if (hermitian) {
    if constexpr (std::is_same_v<T, qel_complex_float>)
      qel_blas_avx512_kor_xchemm(&side, &uplo, &m, &n, &alpha, a.stored.data(), &a.ld,
                                 b.stored.data(), &b.ld, &beta, c.stored.data(), &c.ld);
    else if constexpr (std::is_same_v<T, qel_complex_double>)
      qel_blas_avx512_kor_xzhemm(&side, &uplo, &m, &n, &alpha, a.stored.data(), &a.ld,
                                 b.stored.data(), &b.ld, &beta, c.stored.data(), &c.ld);
  } else {
    symm<T>(&side, &uplo, &m, &n, &alpha, a.stored.data(), &a.ld, b.stored.data(), &b.ld, &beta,
            c.stored.data(), &c.ld);
  }
  compare(
      c.stored, before, want, c.ld, [&](std::int64_t i, std::int64_t j) { return i < m && j < n; },
      hermitian ? "a Hermitian product holds the model's"
                : "a symmetric product holds the model's");
}

// The five updates share the model below, which writes one triangle of C. They differ in the term
// that is summed, in which scalars must be real and in what happens to the diagonal.
enum class update { gemmt, syrk, herk, syr2k, her2k };

/// The roads of syrk and herk: the plain one, the one in panels, and the one of order 4.
enum class road { plain, panels, order_four };

/// One triangle of C: gemmt, syrk, herk, syr2k and her2k.
template <class T>
void run_triangle_update(input& in, update kind, road way = road::plain) {
  const char uplo = upper_or_lower(in);
  const char transa = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  const char transb = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  // The road of order 4 takes every n but 0 for 4.
  const std::int64_t asked = size_in(in), k = in.bits(1) % 8 == 0 ? 0 : size_in(in);
  // C, A and the model are built for order 4 while the call is still given `asked`. A request for
  // 9 must therefore touch a 4 x 4 triangle and no more, and 0 stays 0.
  const std::int64_t n = way == road::order_four && asked != 0 ? 4 : asked;
  const bool hermitian = kind == update::herk || kind == update::her2k;
  T alpha = scalar<T>(in), beta = scalar<T>(in);
  using R = decltype(widen(T{}).real());
  // The Hermitian forms take a real beta, and herk a real alpha as well; her2k keeps its complex
  // alpha. The scalars are cut down before the zero tests, since dropping an imaginary part can
  // make one 0.
  if (hermitian) beta = narrow<T>(widen(beta).real());
  if (kind == update::herk) alpha = narrow<T>(widen(alpha).real());
  const bool alpha_zero = widen(alpha) == 0.0, beta_zero = widen(beta) == 0.0;
  const bool upper = is(uplo, 'U');
  // The stored shapes of A and B: op(A) is n x k for gemmt; A is n x k for N, else k x n.
  const bool plain_a = is(transa, 'N'), plain_b = is(transb, 'N');
  const bool gemmt_kind = kind == update::gemmt;
  const std::int64_t a_rows = plain_a ? n : k, a_cols = plain_a ? k : n;
  // For gemmt op(B) is k x n and has a letter of its own. In the rank-2k updates B has the shape
  // of A and follows transa, so transb is drawn but plays no part.
  const std::int64_t b_rows = gemmt_kind ? (plain_b ? k : n) : a_rows,
                     b_cols = gemmt_kind ? (plain_b ? n : k) : a_cols;
  // With alpha 0 A holds NaN, and B does not.
  const auto a = make_general<T>(in, a_rows, a_cols, alpha_zero);
  const bool has_b = gemmt_kind || kind == update::syr2k || kind == update::her2k;
  // Forms without a B get an empty one, whose single element is not passed on.
  const auto b = make_general<T>(in, has_b ? b_rows : 0, has_b ? b_cols : 0, false);
  const auto conj_if = [](wide x, bool c) { return c ? std::conj(x) : x; };
  const bool real_letters = !is_complex<T>;
  // op(X)(i, l), with X n x k under N and k x n otherwise; conjugated where the form says.
  const auto op = [&](const general<T>& x, bool plain, bool conjugate, std::int64_t i,
                      std::int64_t l) {
    return plain ? conj_if(x.at(i, l), conjugate) : conj_if(x.at(l, i), conjugate);
  };
  general<T> c = make_general<T>(in, n, n, false);
  std::vector<wide> want(c.stored.size());
  // With beta 1 and nothing to add, a routine may return at once and leave the diagonal as it was,
  // stray imaginary part included. The model has to allow for that.
  const bool keeps_diagonal = widen(beta) == 1.0 && (alpha_zero || k == 0);
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < n; ++i) {
      // Cells of the other triangle keep a 0 in `want` that is not looked at; `compare` holds them
      // to their old bits.
      if (upper ? i > j : i < j) continue;
      T& old = c.stored[std::size_t(i + j * c.ld)];
      wide sum = 0;
      if (!alpha_zero)
        for (std::int64_t l = 0; l < k; ++l) switch (kind) {
            case update::gemmt: {
              const bool ca = !real_letters && is(transa, 'C'),
                         cb = !real_letters && is(transb, 'C');
              sum += widen(alpha) * op(a, plain_a, ca, i, l) *
                     (plain_b ? conj_if(b.at(l, j), cb) : conj_if(b.at(j, l), cb));
              break;
            }
            // The letter C transposes here without conjugating, so it gives the same sum as T.
            case update::syrk:
              sum += widen(alpha) * op(a, plain_a, false, i, l) * op(a, plain_a, false, j, l);
              break;
            // Any letter other than N, T included, is modelled as the conjugate transpose.
            case update::herk:
              // A A^H for N, A^H A otherwise.
              sum += widen(alpha) * (plain_a ? a.at(i, l) * std::conj(a.at(j, l))
                                             : std::conj(a.at(l, i)) * a.at(l, j));
              break;
            case update::syr2k:
              sum += widen(alpha) * (op(a, plain_a, false, i, l) * op(b, plain_a, false, j, l) +
                                     op(b, plain_a, false, i, l) * op(a, plain_a, false, j, l));
              break;
            case update::her2k:
              // For N the sum is alpha A B^H plus its own conjugate transpose, and otherwise alpha
              // A^H B plus its own. That second half carries conj(alpha), which is what makes the
              // result Hermitian.
              sum += plain_a ? widen(alpha) * a.at(i, l) * std::conj(b.at(j, l)) +
                                   std::conj(widen(alpha)) * b.at(i, l) * std::conj(a.at(j, l))
                             : widen(alpha) * std::conj(a.at(l, i)) * b.at(l, j) +
                                   std::conj(widen(alpha)) * std::conj(b.at(l, i)) * a.at(l, j);
              break;
          }
      wide w = sum;
      if (!beta_zero) {
        wide o = widen(old);
        // C is drawn with imaginary parts on its diagonal as well. A Hermitian update must ignore
        // them, so they are dropped before beta multiplies.
        if (hermitian && i == j) o = o.real();
        w += widen(beta) * o;
      }
      // A diagonal of 2 + 3i with beta 2 and a sum of 5 becomes 9 + 0i. With beta 1 and no product
      // it is expected to stay 2 + 3i, which the loop after the call relaxes.
      if (hermitian && i == j) w = keeps_diagonal ? widen(old) : wide(w.real(), R(0));
      want[std::size_t(i + j * c.ld)] = w;
      if (beta_zero) old = nan_value<T>();
    }
  const std::vector<T> before = c.stored;
  const T* ad = a.stored.data();
  const T* bd = b.stored.data();
  T* cd = c.stored.data();
  switch (kind) {
    case update::gemmt:
      gemmt<T>(&uplo, &transa, &transb, &n, &k, &alpha, ad, &a.ld, bd, &b.ld, &beta, cd, &c.ld);
      break;
    case update::syrk:
      // The three roads share one model. The road of order 4 has no complex routine, so for
      // complex types that choice would call nothing, and `run` does not draw it.
      if (way == road::plain)
        syrk<T>(&uplo, &transa, &n, &k, &alpha, ad, &a.ld, &beta, cd, &c.ld);
      else if (way == road::panels)
        by_type<T>(qel_blas_avx512_kor_ssyrk_pst, qel_blas_avx512_kor_dsyrk_pst,
                   qel_blas_avx512_kor_csyrk_pst, qel_blas_avx512_kor_zsyrk_pst)(
            &uplo, &transa, &n, &k, &alpha, ad, &a.ld, &beta, cd, &c.ld);
      else if constexpr (!is_complex<T>)
        by_type<T>(qel_blas_avx512_kor_ssyrk_4k, qel_blas_avx512_kor_dsyrk_4k, nullptr, nullptr)(
            &uplo, &transa, &asked, &k, &alpha, ad, &a.ld, &beta, cd, &c.ld);
      break;
    case update::syr2k:
      syr2k<T>(&uplo, &transa, &n, &k, &alpha, ad, &a.ld, bd, &b.ld, &beta, cd, &c.ld);
      break;
    case update::herk:
      if constexpr (is_complex<T>) {
        // herk takes its scalars as reals, by pointer, so they are copied into variables of the
        // real type. Nothing is lost, because both were made real above.
        const auto ra = real_t<T>(widen(alpha).real()), rb = real_t<T>(widen(beta).real());
        const bool panels = way == road::panels;
        if constexpr (std::is_same_v<T, qel_complex_float>)
          (panels ? qel_blas_avx512_kor_cherk_pst : qel_blas_avx512_kor_xcherk)(
              &uplo, &transa, &n, &k, &ra, ad, &a.ld, &rb, cd, &c.ld);
        else
          (panels ? qel_blas_avx512_kor_zherk_pst : qel_blas_avx512_kor_xzherk)(
              &uplo, &transa, &n, &k, &ra, ad, &a.ld, &rb, cd, &c.ld);
      }
      break;
    case update::her2k:
      if constexpr (is_complex<T>) {
        const auto rb = real_t<T>(widen(beta).real());
        if constexpr (std::is_same_v<T, qel_complex_float>)
          qel_blas_avx512_kor_xcher2k(&uplo, &transa, &n, &k, &alpha, ad, &a.ld, bd, &b.ld, &rb, cd,
                                      &c.ld);
        else
          qel_blas_avx512_kor_xzher2k(&uplo, &transa, &n, &k, &alpha, ad, &a.ld, bd, &b.ld, &rb, cd,
                                      &c.ld);
      }
      break;
  }
  // A kept Hermitian diagonal may also have had its imaginary part cleared.
  for (std::int64_t i = 0; hermitian && keeps_diagonal && i < n; ++i) {
    const std::size_t at = std::size_t(i + i * c.ld);
    // Both 2 + 3i and 2 + 0i are right for a kept diagonal of 2 + 3i. If the call gave the second,
    // it becomes the expected value; any other value still fails in `compare`.
    if (widen(c.stored[at]) == wide(want[at].real(), 0)) want[at] = widen(c.stored[at]);
  }
  compare(
      c.stored, before, want, c.ld,
      [&](std::int64_t i, std::int64_t j) { return i < n && j < n && (upper ? i <= j : i >= j); },
      "one triangle of C holds the model's, and the other keeps its bits");
}

// ---- Level 2 ----

/// A strided vector of n elements: element i at i inc, or at (i - n + 1) inc for a negative inc.
template <class T>
struct strided {
  std::int64_t n = 0, inc = 1;
  std::vector<T> stored;
  std::size_t at(std::int64_t i) const {
    // With n = 4 and an increment of -2, element 0 is at (0 - 3) * -2 = 6 and element 3 at 0, so
    // the vector runs backwards from the end of its storage. At an increment of 0 all elements
    // share position 0.
    return std::size_t(inc >= 0 ? i * inc : (i - n + 1) * inc);
  }
};
template <class T>
strided<T> make_strided(input& in, std::int64_t n, bool zero_allowed) {
  // 1 is listed twice and so comes up more often. An increment of 0 is for operands that may
  // repeat one element; where it is not allowed it turns into 1.
  strided<T> x{n, in.one_of<std::int64_t>({1, 1, -1, 2, -2, 3, -3, 0}), {}};
  if (x.inc == 0 && !zero_allowed) x.inc = 1;
  // Ends exactly with the last element: 4 elements at a step of 2 or -2 take 7 places. An empty
  // vector still gets one, so that there is an address to pass.
  const std::int64_t span = n == 0 ? 1 : 1 + (n - 1) * std::abs(x.inc);
  x.stored.resize(std::size_t(span));
  for (T& value : x.stored) value = small_integer<T>(in);
  return x;
}
template <class T>
void compare_strided(const strided<T>& got, const std::vector<T>& before,
                     const std::vector<wide>& want, const char* what) {
  // Marks the places that belong to elements, so that the rest can be held to their old bits. The
  // increment must not be 0, or n expected values would compete for one place.
  std::vector<bool> element(got.stored.size());
  for (std::int64_t i = 0; i < got.n; ++i) {
    element[got.at(i)] = true;
    check(widen(got.stored[got.at(i)]) == want[std::size_t(i)], what, i);
  }
  for (std::size_t at = 0; at < got.stored.size(); ++at)
    check(element[at] || bits_equal(got.stored[at], before[at]),
          "the gaps between strided elements keep their bits", std::int64_t(at));
}

// The routines for full, packed and band storage take different arguments, so the choice is made
// at compile time and the variable gets the pointer type that fits. The call has to branch on S in
// the same way.
template <class T, storage S, bool Solve>
constexpr auto triangular_vector = [] {
  if constexpr (!Solve && S == storage::full) {
    return by_type<T>(qel_blas_avx512_kor_xstrmv, qel_blas_avx512_kor_xdtrmv,
                      qel_blas_avx512_kor_xctrmv, qel_blas_avx512_kor_xztrmv);
  } else if constexpr (!Solve && S == storage::packed) {
    return by_type<T>(qel_blas_avx512_kor_stpmv, qel_blas_avx512_kor_dtpmv,
                      qel_blas_avx512_kor_ctpmv, qel_blas_avx512_kor_ztpmv);
  } else if constexpr (!Solve) {
    return by_type<T>(qel_blas_avx512_kor_stbmv, qel_blas_avx512_kor_dtbmv,
                      qel_blas_avx512_kor_ctbmv, qel_blas_avx512_kor_ztbmv);
  } else if constexpr (S == storage::full) {
    return by_type<T>(qel_blas_avx512_kor_strsv, qel_blas_avx512_kor_xdtrsv,
                      qel_blas_avx512_kor_ctrsv, qel_blas_avx512_kor_ztrsv);
  } else if constexpr (S == storage::packed) {
    return by_type<T>(qel_blas_avx512_kor_stpsv, qel_blas_avx512_kor_dtpsv,
                      qel_blas_avx512_kor_ctpsv, qel_blas_avx512_kor_ztpsv);
  } else {
    return by_type<T>(qel_blas_avx512_kor_stbsv, qel_blas_avx512_kor_dtbsv,
                      qel_blas_avx512_kor_ctbsv, qel_blas_avx512_kor_ztbsv);
  }
}();

/// trmv, tpmv, tbmv and their solves, on x = op(A) x0 whose solution is x0.
template <class T, storage S, bool Solve>
void run_triangular_vector(input& in) {
  const char uplo = upper_or_lower(in), trans = in.one_of({'N', 'n', 'T', 't', 'C', 'c'});
  const char diag = in.one_of({'U', 'u', 'N', 'n'});
  // k may be larger than n - 1. The band then has rows that belong to no element; they hold NaN
  // and must not be read.
  const std::int64_t n = size_in(in), k = S == storage::band ? in.between(0, 4) : 0;
  const bool unit_diagonal = is(diag, 'U');
  const char op = !is_complex<T> && is(trans, 'C') ? 'T' : trans;
  const auto a = make_square<T>(in, S, is(uplo, 'U'), n, k, unit_diagonal, Solve && !unit_diagonal,
                                false, false);
  // The vector is overwritten, so an increment of 0 is not allowed: it would make one place the
  // result of several elements.
  strided<T> x = make_strided<T>(in, n, false);
  std::vector<wide> x0(static_cast<std::size_t>(n)), want(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) x0[std::size_t(i)] = widen(x.stored[x.at(i)]);
  // Forms the product densely from `op_triangle`, which gives 0 outside the triangle and the band.
  // One loop thus serves all three storages and both triangles.
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t l = 0; l < n; ++l)
      want[std::size_t(i)] += op_triangle(a, op, unit_diagonal, i, l) * x0[std::size_t(l)];
  // For a solve, x is given the product and x0 becomes the expected answer, so the model needs no
  // solver. A stored diagonal holds units, which keeps the divisions exact.
  if (Solve) {
    for (std::int64_t i = 0; i < n; ++i) x.stored[x.at(i)] = narrow<T>(want[std::size_t(i)]);
    want = x0;
  }
  const std::vector<T> before = x.stored;
  // Packed storage has no leading dimension and a band needs k besides, so the argument lists
  // differ with S.
  if constexpr (S == storage::full)
    triangular_vector<T, S, Solve>(&uplo, &trans, &diag, &n, a.stored.data(), &a.ld,
                                   x.stored.data(), &x.inc);
  else if constexpr (S == storage::packed)
    triangular_vector<T, S, Solve>(&uplo, &trans, &diag, &n, a.stored.data(), x.stored.data(),
                                   &x.inc);
  else
    triangular_vector<T, S, Solve>(&uplo, &trans, &diag, &n, &a.k, a.stored.data(), &a.ld,
                                   x.stored.data(), &x.inc);
  compare_strided(x, before, want,
                  Solve ? "a triangular vector solve gives x" : "op(A) x holds the model's");
}

// Complex types get the Hermitian routines here, not the symmetric ones, which is why the model
// takes `hermitian` straight from the type.
template <class T, storage S>
constexpr auto symmetric_vector = [] {
  if constexpr (S == storage::full) {
    return by_type<T>(qel_blas_avx512_kor_xssymv, qel_blas_avx512_kor_xdsymv,
                      qel_blas_avx512_kor_chemv, qel_blas_avx512_kor_zhemv);
  } else if constexpr (S == storage::packed) {
    return by_type<T>(qel_blas_avx512_kor_sspmv, qel_blas_avx512_kor_dspmv,
                      qel_blas_avx512_kor_chpmv, qel_blas_avx512_kor_zhpmv);
  } else {
    return by_type<T>(qel_blas_avx512_kor_ssbmv, qel_blas_avx512_kor_dsbmv,
                      qel_blas_avx512_kor_chbmv, qel_blas_avx512_kor_zhbmv);
  }
}();

/// y := alpha A x + beta y for a symmetric (real) or Hermitian (complex) A. In the real full form a
/// letter other than U and L forms no product: y := beta y, or y as it was for beta 0.
template <class T, storage S>
void run_symmetric_vector(input& in) {
  const bool odd_letters = !is_complex<T> && S == storage::full;
  // One draw in sixteen or so uses a letter that names no triangle, for the real full form alone.
  const char uplo =
      odd_letters && in.bits(1) % 16 == 0 ? in.one_of({'X', '\0', 'N'}) : upper_or_lower(in);
  const bool known = is(uplo, 'U') || is(uplo, 'L');
  const std::int64_t n = size_in(in), k = S == storage::band ? in.between(0, 4) : 0;
  const T alpha = scalar<T>(in), beta = scalar<T>(in);
  const bool hermitian = is_complex<T>;
  const bool alpha_zero = widen(alpha) == 0.0, beta_zero = widen(beta) == 0.0;
  // Without a known letter, or with alpha 0, no product is formed, so A is NaN throughout and must
  // not be touched.
  const auto a =
      make_square<T>(in, S, is(uplo, 'U'), n, k, false, false, hermitian, alpha_zero || !known);
  // x is only read, so its increment may be 0, and one element then stands for all n. y is written
  // and may not.
  const strided<T> x = make_strided<T>(in, n, true);
  strided<T> y = make_strided<T>(in, n, false);
  std::vector<wide> want(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    T& old = y.stored[y.at(i)];
    wide sum = 0;
    if (known && !alpha_zero)
      for (std::int64_t l = 0; l < n; ++l)
        sum += symmetric_at(a, hermitian, i, l) * widen(x.stored[x.at(l)]);
    // Without a product, beta 0 leaves y as it was, unless alpha is 0 too: y := beta y.
    const bool kept = !known && beta_zero && !alpha_zero;
    // With the letter X, beta 0 and alpha 2, an old y of 5 stays 5. With alpha 0 as well it
    // becomes 0, and with beta 3 it becomes 15, since sum is 0 without a product.
    want[std::size_t(i)] = kept        ? widen(old)
                           : beta_zero ? widen(alpha) * sum
                                       : widen(alpha) * sum + widen(beta) * widen(old);
    // Otherwise with beta 0 the old y does not count.
    if (beta_zero && !kept) old = nan_value<T>();
  }
  const std::vector<T> before = y.stored;
  if constexpr (S == storage::full)
    symmetric_vector<T, S>(&uplo, &n, &alpha, a.stored.data(), &a.ld, x.stored.data(), &x.inc,
                           &beta, y.stored.data(), &y.inc);
  else if constexpr (S == storage::packed)
    symmetric_vector<T, S>(&uplo, &n, &alpha, a.stored.data(), x.stored.data(), &x.inc, &beta,
                           y.stored.data(), &y.inc);
  else
    symmetric_vector<T, S>(&uplo, &n, &a.k, &alpha, a.stored.data(), &a.ld, x.stored.data(), &x.inc,
                           &beta, y.stored.data(), &y.inc);
  compare_strided(y, before, want, "alpha A x + beta y holds the model's");
}

// ---- Level 1 ----

/// The magnitude |re| + |im|.
double magnitude(wide x) { return std::abs(x.real()) + std::abs(x.imag()); }

/// The updates, modelled element by element in rising order, which at an increment of 0 makes
/// every step land on one element; and the reductions, whose sums are exact on small integers.
template <class T>
void run_vectors(input& in) {
  using R = real_t<T>;
  const std::int64_t n = size_in(in);
  strided<T> x = make_strided<T>(in, n, true), y = make_strided<T>(in, n, true);
  T alpha = scalar<T>(in), beta = scalar<T>(in);
  const bool alpha_zero = widen(alpha) == 0.0, beta_zero = widen(beta) == 0.0;
  // The models copy the whole storage and are indexed by position, not by element. The gaps are
  // therefore compared too, and at an increment of 0 the steps fall on one place just as in the
  // call.
  std::vector<wide> mx(x.stored.size()), my(y.stored.size());
  for (std::size_t i = 0; i < mx.size(); ++i) mx[i] = widen(x.stored[i]);
  for (std::size_t i = 0; i < my.size(); ++i) my[i] = widen(y.stored[i]);
  // x as a call that only reads it gets it, NaN included: it must keep its bits.
  std::vector<T> x_read;
  const auto check_x_read = [&] {
    // Compares bits because x may hold NaN, which would fail a comparison by value even when
    // untouched.
    for (std::size_t i = 0; i < x.stored.size(); ++i)
      check(bits_equal(x.stored[i], x_read[i]), "x keeps its bits", std::int64_t(i));
    // Once x is known to be unchanged, it and its model are both set to 0, so that `check_all`,
    // which compares by value, can go over it without meeting NaN.
    mx.assign(mx.size(), 0), x.stored.assign(x.stored.size(), T{});
  };
  const auto check_all = [&](const char* what) {
    for (std::size_t i = 0; i < mx.size(); ++i)
      check(widen(x.stored[i]) == mx[i], what, std::int64_t(i));
    for (std::size_t i = 0; i < my.size(); ++i)
      check(widen(y.stored[i]) == my[i], what, std::int64_t(i));
  };
  switch (in.between(0, 8)) {
    case 0: {  // axpy: for alpha 0 only the d form reads x.
      // With alpha 0 the other three forms get NaN in x, which must not reach y. The d form reads
      // x even then, so it gets numbers.
      const bool unread = alpha_zero && !std::is_same_v<T, double>;
      for (std::int64_t i = 0; i < n; ++i) {
        if (unread) x.stored[x.at(i)] = nan_value<T>();
        // Steps build on each other when y has an increment of 0: with alpha 2, x = (1, 2, 3) and
        // y = 1, the single place goes through 3 and 7 to 13.
        my[y.at(i)] = unread ? my[y.at(i)] : widen(alpha) * mx[x.at(i)] + my[y.at(i)];
      }
      x_read = x.stored;
      by_type<T>(qel_blas_avx512_kor_xsaxpy, qel_blas_avx512_kor_xdaxpy, qel_blas_avx512_kor_xcaxpy,
                 qel_blas_avx512_kor_xzaxpy)(&n, &alpha, x.stored.data(), &x.inc, y.stored.data(),
                                             &y.inc);
      check_x_read();
      return check_all("axpy holds the model's, element by element");
    }
    case 1: {  // axpby: beta 0 drops the old y; alpha 0 with beta 1 drops x.
      // For any other beta x still counts with alpha 0, so it must hold numbers; only the pair of
      // 0 and 1 may skip it.
      const bool x_unread = alpha_zero && widen(beta) == 1.0;
      for (std::int64_t i = 0; i < n; ++i) {
        if (x_unread) x.stored[x.at(i)] = nan_value<T>();
        // With beta 0 the old y is replaced by NaN, which must not show. At an increment of 0 the
        // places coincide, so that case is set up once after the loop, when the model is finished.
        if (beta_zero && y.inc != 0) y.stored[y.at(i)] = nan_value<T>();
        const wide old = beta_zero ? wide{} : widen(beta) * my[y.at(i)];
        my[y.at(i)] = x_unread ? my[y.at(i)] : widen(alpha) * widen(x.stored[x.at(i)]) + old;
      }
      // With an increment of 0 the first step's old y is the only one that does not count.
      if (beta_zero && y.inc == 0 && n > 0) y.stored[0] = nan_value<T>();
      // Copied once x holds its NaN and before the call, so it is exactly what the call was given.
      x_read = x.stored;
      by_type<T>(qel_blas_avx512_kor_xsaxpby, qel_blas_avx512_kor_xdaxpby,
                 qel_blas_avx512_kor_xcaxpby, qel_blas_avx512_kor_xzaxpby)(
          &n, &alpha, x.stored.data(), &x.inc, &beta, y.stored.data(), &y.inc);
      check_x_read();
      return check_all("axpby holds the model's, element by element");
    }
    case 2:
      // With an increment of 0 in y, the last element copied is the one that stays.
      for (std::int64_t i = 0; i < n; ++i) my[y.at(i)] = mx[x.at(i)];
      by_type<T>(qel_blas_avx512_kor_xscopy, qel_blas_avx512_kor_xdcopy, qel_blas_avx512_kor_xccopy,
                 qel_blas_avx512_kor_xzcopy)(&n, x.stored.data(), &x.inc, y.stored.data(), &y.inc);
      return check_all("copy holds the model's, element by element");
    case 3:
      // Order matters at an increment of 0: x = (1, 2, 3) and a single y of 9 end as x = (9, 1, 2)
      // and y = 3, because y carries each element on to the next step.
      for (std::int64_t i = 0; i < n; ++i) std::swap(mx[x.at(i)], my[y.at(i)]);
      by_type<T>(qel_blas_avx512_kor_xsswap, qel_blas_avx512_kor_xdswap, qel_blas_avx512_kor_xcswap,
                 qel_blas_avx512_kor_xzswap)(&n, x.stored.data(), &x.inc, y.stored.data(), &y.inc);
      return check_all("swap holds the model's, element by element");
    case 4: {  // scal, and the complex vector by a real scalar; at an increment of 0 by a unit.
      const bool real_scalar = is_complex<T> && in.flag();
      // At an increment of 0 one place is multiplied n times. An alpha of 3 would pass 2^53 within
      // 40 steps and stop being exact, so alpha is 0 or a unit there.
      if (x.inc == 0) alpha = in.flag() ? T{} : unit<T>(in);
      if (real_scalar) alpha = narrow<T>(widen(alpha).real());
      for (std::int64_t i = 0; i < n; ++i) mx[x.at(i)] = widen(alpha) * mx[x.at(i)];
      const R real_alpha = R(widen(alpha).real());
      if constexpr (is_complex<T>) {
        // The form with a real scalar takes a pointer to a real. alpha was cut to its real part
        // before the model used it, so both see the same factor.
        if (real_scalar)
          by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcsscal, qel_blas_avx512_kor_xzdscal)(
              &n, &real_alpha, x.stored.data(), &x.inc);
        else
          by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcscal, qel_blas_avx512_kor_xzscal)(
              &n, &alpha, x.stored.data(), &x.inc);
      } else {
        by_type<T>(qel_blas_avx512_kor_xsscal, qel_blas_avx512_kor_xdscal, nullptr, nullptr)(
            &n, &alpha, x.stored.data(), &x.inc);
      }
      return check_all("scal holds the model's, element by element");
    }
    case 5: {  // dot, dotu and dotc.
      const bool conjugate = is_complex<T> && in.flag();
      wide sum = 0;
      for (std::int64_t i = 0; i < n; ++i)
        sum += (conjugate ? std::conj(mx[x.at(i)]) : mx[x.at(i)]) * my[y.at(i)];
      T got{};
      // The complex forms hand back the result through their first argument, the real ones return
      // it.
      if constexpr (is_complex<T>)
        (conjugate
             ? by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcdotc, qel_blas_avx512_kor_xzdotc)
             : by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_xcdotu,
                          qel_blas_avx512_kor_xzdotu))(&got, &n, x.stored.data(), &x.inc,
                                                       y.stored.data(), &y.inc);
      else
        got = by_type<T>(qel_blas_avx512_kor_xsdot, qel_blas_avx512_kor_xddot, nullptr, nullptr)(
            &n, x.stored.data(), &x.inc, y.stored.data(), &y.inc);
      check(widen(got) == sum, "a dot product is the model's sum", n);
      return check_all("a dot product changes nothing");
    }
    case 6: {  // asum.
      double sum = 0;
      // At an increment of 0 the same element is added n times, so the sum is n times its
      // magnitude.
      for (std::int64_t i = 0; i < n; ++i) sum += magnitude(mx[x.at(i)]);
      const R got = by_type<T>(qel_blas_avx512_kor_xsasum, qel_blas_avx512_kor_xdasum,
                               qel_blas_avx512_kor_xscasum,
                               qel_blas_avx512_kor_xdzasum)(&n, x.stored.data(), &x.inc);
      check(double(got) == sum, "asum is the model's sum of magnitudes", n);
      return check_all("asum changes nothing");
    }
    case 7: {  // iamax and iamin: the first extreme from 1, and 0 for an increment below 1.
      const bool largest = in.flag();
      std::int64_t want = 0;
      if (x.inc > 0)
        for (std::int64_t i = 0; i < n; ++i) {
          const double v = magnitude(mx[x.at(i)]);
          // The strict comparison keeps the first of equal extremes: magnitudes 1, 3, 3 give 2 for
          // the largest and 1 for the smallest. `want` counts from 1, so 0 still means that
          // nothing was found, as for n = 0.
          if (want == 0 ||
              (largest ? v > magnitude(mx[x.at(want - 1)]) : v < magnitude(mx[x.at(want - 1)])))
            want = i + 1;
        }
      const std::int64_t got =
          largest ? by_type<T>(qel_blas_avx512_kor_xisamax, qel_blas_avx512_kor_xidamax,
                               qel_blas_avx512_kor_xicamax,
                               qel_blas_avx512_kor_xizamax)(&n, x.stored.data(), &x.inc)
                  : by_type<T>(qel_blas_avx512_kor_xisamin, qel_blas_avx512_kor_xidamin,
                               qel_blas_avx512_kor_xicamin,
                               qel_blas_avx512_kor_xizamin)(&n, x.stored.data(), &x.inc);
      check(got == want, "iamax and iamin give the first extreme's position", got);
      return check_all("iamax and iamin change nothing");
    }
    default: {  // rot with real c and s, at increments other than 0.
      // Nothing is called or checked in this case.
      if (x.inc == 0 || y.inc == 0) return;
      // c and s are small integers, not a cosine and a sine, so the vectors are not really rotated
      // but the arithmetic stays exact.
      const R c = R(in.between(-2, 2)), s = R(in.between(-2, 2));
      for (std::int64_t i = 0; i < n; ++i) {
        // Both old values are taken first, because each of the two updates needs both.
        const wide xi = mx[x.at(i)], yi = my[y.at(i)];
        mx[x.at(i)] = double(c) * xi + double(s) * yi;
        my[y.at(i)] = double(c) * yi - double(s) * xi;
      }
      by_type<T>(qel_blas_avx512_kor_xsrot, qel_blas_avx512_kor_xdrot, qel_blas_avx512_kor_xcsrot,
                 qel_blas_avx512_kor_xzdrot)(&n, x.stored.data(), &x.inc, y.stored.data(), &y.inc,
                                             &c, &s);
      return check_all("rot holds the model's, element by element");
    }
  }
}

// ---- The compact layout ----

/// A batch of packs: group (i, j) of pack p at p * size + (column-major ? j ldap + i : i ldap + j),
/// each group P reals, or P real parts and then P imaginary parts, one per lane.
template <class T>
struct compact {
  using R = real_t<T>;
  static constexpr int parts = is_complex<T> ? 2 : 1;
  bool column_major = true;
  std::int64_t rows = 0, cols = 0, ld = 1, lanes = 1, packs = 0;
  std::vector<R> reals;

  // Counts the groups of one pack with its padding, and so is the distance from one pack to the
  // next.
  std::int64_t size() const { return ld * (column_major ? cols : rows); }
  std::size_t at(std::int64_t pack, std::int64_t i, std::int64_t j, std::int64_t lane,
                 int part) const {
    // In column-major order with ld 3, four lanes and complex elements, element (1, 2) of pack 0
    // is group 7. Its imaginary part in lane 3 is the real at (7 * 2 + 1) * 4 + 3 = 63.
    const std::int64_t group = pack * size() + (column_major ? j * ld + i : i * ld + j);
    return std::size_t((group * parts + part) * lanes + lane);
  }
  wide get(std::int64_t b, std::int64_t i, std::int64_t j) const {
    // Matrix b sits in lane b % lanes of pack b / lanes: with 4 lanes, matrix 6 is lane 2 of pack
    // 1.
    const std::int64_t p = b / lanes, l = b % lanes;
    return {double(reals[at(p, i, j, l, 0)]), parts == 2 ? double(reals[at(p, i, j, l, 1)]) : 0.0};
  }
  void set(std::int64_t b, std::int64_t i, std::int64_t j, wide x) {
    const std::int64_t p = b / lanes, l = b % lanes;
    reals[at(p, i, j, l, 0)] = R(x.real());
    if (parts == 2) reals[at(p, i, j, l, 1)] = R(x.imag());
  }
  // The z forms take their arrays as complex elements, the others as reals.
  auto data() {
    if constexpr (std::is_same_v<T, qel_complex_double>)
      return reinterpret_cast<T*>(reals.data());
    else
      return reals.data();
  }
};
template <class T>
compact<T> make_compact(input& in, bool column_major, std::int64_t rows, std::int64_t cols,
                        std::int64_t lanes, std::int64_t packs) {
  compact<T> x{column_major, rows, cols, 1, lanes, packs, {}};
  // In row-major order the rows are contiguous, so the leading dimension has to cover the columns.
  x.ld = std::max<std::int64_t>(column_major ? rows : cols, 1) + in.between(0, 2);
  x.reals.assign(std::size_t(std::max<std::int64_t>(x.size() * packs * x.parts * lanes, 1)),
                 real_t<T>(0));
  // The input gives just a seed, and a small generator makes the rest, because a batch can hold
  // thousands of reals and would use up the input. The top byte is reduced to integers from -3 to
  // 3.
  std::uint32_t state = std::uint32_t(in.bits(2));
  for (auto& value : x.reals)
    state = state * 1664525u + 1013904223u, value = real_t<T>(int(state >> 24) % 7 - 3);
  return x;
}

/// Pack, the product and unpack on batches in the compact layout. Pack and unpack take C for
/// column-major, the product R for row-major; a format outside 0 to 2 is one lane for the
/// product, and nothing for pack and unpack.
template <class T>
void run_compact(input& in) {
  using R = real_t<T>;
  const std::int64_t format = in.one_of<std::int64_t>({0, 1, 2, 0, 1, 2, 3, -1});
  // Formats 0, 1 and 2 give 4, 8 and 16 lanes for float and 2, 4 and 8 for double. The range is
  // tested first, since other formats would shift by a negative count or too little.
  const std::int64_t lanes =
      format >= 0 && format <= 2 ? (std::int64_t(64 / sizeof(R)) >> (2 - format)) : 1;
  const std::int64_t nm = in.between(0, 20);
  const std::int64_t m = in.between(0, 6), n = in.between(0, 6), k = in.between(0, 6);
  switch (in.between(0, 2)) {
    case 0:
    case 1: {  // Pack, or unpack.
      const bool unpacking = in.flag();
      const char layout = in.one_of({'C', 'c', 'R', 'r', 'X'});
      // The three known formats have at least 2 lanes, so more than one lane means a known format.
      // A letter other than C counts as row-major here.
      const bool column_major = is(layout, 'C'), works = lanes > 1;
      // Rounds up: 5 matrices in 4 lanes take 2 packs, and the last 3 lanes are spare.
      const std::int64_t packs = (nm + lanes - 1) / lanes;
      compact<T> ap = make_compact<T>(in, column_major, m, n, lanes, packs);
      // The matrices, some named twice when unpacking, each as long as its elements need.
      const std::int64_t lda = std::max<std::int64_t>(column_major ? m : n, 1) + in.between(0, 2);
      const std::int64_t outer = column_major ? n : m, inner = column_major ? m : n;
      // Each matrix ends with its last element, without the padding of the last column or row, so
      // a call that copies whole leading dimensions would leave the vector.
      const std::size_t length =
          outer == 0 ? 1 : std::size_t(lda * (outer - 1) + std::max<std::int64_t>(inner, 1));
      std::vector<std::vector<T>> matrices(std::size_t(std::max<std::int64_t>(nm, 1)));
      for (auto& x : matrices) {
        x.resize(length);
        for (T& value : x) value = small_integer<T>(in);
      }
      // Maps a place in the batch to the matrix behind it. Unpacking now and then names one matrix
      // twice; packing keeps them distinct.
      std::vector<std::size_t> named(matrices.size());
      for (std::size_t b = 0; b < named.size(); ++b)
        named[b] =
            unpacking && nm > 1 && in.bits(1) % 8 == 0 ? std::size_t(in.between(0, nm - 1)) : b;
      std::vector<T*> pointers;
      for (const std::size_t b : named) pointers.push_back(matrices[b].data());
      const auto element = [&](std::int64_t i, std::int64_t j) {
        return std::size_t(column_major ? i + j * lda : i * lda + j);
      };
      const compact<T> ap_before = ap;
      const auto matrices_before = matrices;
      // Spare lanes are not read by unpack.
      if (unpacking)
        for (std::int64_t b = nm; b < packs * lanes; ++b)
          for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < m; ++i) ap.set(b, i, j, {NAN, NAN});
      // Taken after the spare lanes were set to NaN, because unpack must leave those bits alone as
      // well and the copied elements are compared with what it was given.
      const compact<T> ap_called = ap;
      if (unpacking)
        by_type<T>(qel_blas_avx512_kor_xsgeunpack_compact, qel_blas_avx512_kor_xdgeunpack_compact,
                   qel_blas_avx512_kor_xcgeunpack_compact, qel_blas_avx512_kor_xzgeunpack_compact)(
            &layout, &m, &n, pointers.data(), &lda, ap.data(), &ap.ld, &format, &nm);
      else
        by_type<T>(qel_blas_avx512_kor_xsgepack_compact, qel_blas_avx512_kor_xdgepack_compact,
                   qel_blas_avx512_kor_xcgepack_compact, qel_blas_avx512_kor_xzgepack_compact)(
            &layout, &m, &n, const_cast<const T* const*>(pointers.data()), &lda, ap.data(), &ap.ld,
            &format, &nm);
      if (unpacking) {
        // The last naming of each matrix wins; only its m x n elements are written.
        std::vector<std::int64_t> source(matrices.size(), -1);
        // A later place overwrites an earlier one, as the call does when it works through the
        // batch in order. Matrices that no pointer names keep -1 and must not change.
        for (std::int64_t b = 0; b < nm; ++b) source[named[std::size_t(b)]] = b;
        for (std::size_t x = 0; x < matrices.size(); ++x)
          for (std::size_t e = 0; e < length; ++e) {
            const std::int64_t i = column_major ? std::int64_t(e) % lda : std::int64_t(e) / lda,
                               j = column_major ? std::int64_t(e) / lda : std::int64_t(e) % lda;
            const bool inside = i < m && j < n;
            // The other branch covers the padding, the matrices not named and all elements when
            // the format is unknown.
            if (works && source[x] >= 0 && inside)
              check(widen(matrices[x][e]) == ap_called.get(source[x], i, j),
                    "unpack copies each lane to its matrix", std::int64_t(e));
            else
              check(bits_equal(matrices[x][e], matrices_before[x][e]),
                    "unpack writes only the m x n elements", std::int64_t(e));
          }
        for (std::size_t at = 0; at < ap.reals.size(); ++at)
          check(bits_equal(ap.reals[at], ap_called.reals[at]), "unpack only reads the packs");
        return;
      }
      std::vector<bool> written(ap.reals.size());
      // Goes over the spare lanes too, since pack fills them. With an unknown format the loop does
      // not run, so no place is marked as written and the whole buffer must keep its bits.
      for (std::int64_t b = 0; works && b < packs * lanes; ++b)
        for (std::int64_t j = 0; j < n; ++j)
          for (std::int64_t i = 0; i < m; ++i) {
            // Spare lanes get an identity matrix, 1 where i equals j and 0 elsewhere, also when
            // the matrix is not square.
            const wide want =
                b < nm ? widen(matrices[std::size_t(b)][element(i, j)]) : wide(i == j ? 1 : 0);
            check(ap.get(b, i, j) == want,
                  "pack copies each matrix to its lane, spares the identity", b);
            for (int part = 0; part < ap.parts; ++part)
              written[ap.at(b / lanes, i, j, b % lanes, part)] = true;
          }
      for (std::size_t at = 0; at < ap.reals.size(); ++at)
        check(written[at] || bits_equal(ap.reals[at], ap_before.reals[at]),
              "pack writes only the groups of the m x n elements", std::int64_t(at));
      return;
    }
    default: {  // C := alpha op(A) op(B) + beta C on every full pack.
      const char layout = in.one_of({'R', 'r', 'C', 'c', 'X'});
      const char transa = in.one_of({'N', 'n', 'T', 't', 'C', 'c', 'X'});
      const char transb = in.one_of({'N', 'n', 'T', 't', 'C', 'c', 'X'});
      // The default is the opposite of that of pack and unpack: here the unknown letter X means
      // column-major, there row-major.
      const bool column_major = !is(layout, 'R');
      const T alpha = scalar<T>(in), beta = scalar<T>(in);
      const bool beta_zero = widen(beta) == 0.0, beta_one = widen(beta) == 1.0;
      // With 7 matrices in 4 lanes one pack is full, and the 3 left over are not multiplied.
      // Sometimes a further pack lies behind the full ones to show that it is left alone;
      // otherwise touching it would leave the buffer.
      const std::int64_t full = nm / lanes, packs = full + in.between(0, 1);
      // A letter that is neither T nor C, X included, leaves the matrix as it is.
      const auto transposes = [](char t) { return is(t, 'T') || is(t, 'C'); };
      const auto conjugates = [](char t) { return is_complex<T> && is(t, 'C'); };
      const bool ta = transposes(transa), tb = transposes(transb);
      // The stored shapes follow the letters: a transposed A is k x m and a transposed B n x k, so
      // that op(A) op(B) is m x n.
      const compact<T> a = make_compact<T>(in, column_major, ta ? k : m, ta ? m : k, lanes, packs);
      const compact<T> b = make_compact<T>(in, column_major, tb ? n : k, tb ? k : n, lanes, packs);
      compact<T> c = make_compact<T>(in, column_major, m, n, lanes, packs);
      std::vector<wide> want(std::size_t(std::max<std::int64_t>(packs * lanes * m * n, 1)));
      for (std::int64_t x = 0; x < full * lanes; ++x)
        for (std::int64_t j = 0; j < n; ++j)
          for (std::int64_t i = 0; i < m; ++i) {
            wide sum = 0;
            for (std::int64_t l = 0; l < k; ++l) {
              wide ai = ta ? a.get(x, l, i) : a.get(x, i, l),
                   bj = tb ? b.get(x, j, l) : b.get(x, l, j);
              if (conjugates(transa)) ai = std::conj(ai);
              if (conjugates(transb)) bj = std::conj(bj);
              sum += ai * bj;
            }
            // The expected values are packed tightly by matrix, column and row, without the
            // padding or lanes of the compact layout.
            want[std::size_t((x * n + j) * m + i)] =
                widen(alpha) * sum + (beta_zero ? wide{} : widen(beta) * c.get(x, i, j));
            // Set after the model has read the old value, so that a product which multiplies by a
            // beta of 0 gives NaN.
            if (beta_zero) c.set(x, i, j, {NAN, NAN});
          }
      const compact<T> c_before = c;
      // `data` is not a const method, so the call gets copies of the two constant operands.
      compact<T> a_call = a, b_call = b;
      by_type<T>(qel_blas_avx512_kor_xsgemm_compact, qel_blas_avx512_kor_xdgemm_compact,
                 qel_blas_avx512_kor_xcgemm_compact, qel_blas_avx512_kor_xzgemm_compact)(
          &layout, &transa, &transb, &m, &n, &k, &alpha, a_call.data(), &a_call.ld, b_call.data(),
          &b_call.ld, &beta, c.data(), &c.ld, &format, &nm);
      std::vector<bool> written(c.reals.size());
      for (std::int64_t x = 0; x < full * lanes; ++x)
        for (std::int64_t j = 0; j < n; ++j)
          for (std::int64_t i = 0; i < m; ++i) {
            check(c.get(x, i, j) == want[std::size_t((x * n + j) * m + i)] ||
                      (beta_one && k == 0 && c.get(x, i, j) == c_before.get(x, i, j)),
                  "a compact product holds the model's values", x);
            for (int part = 0; part < c.parts; ++part)
              written[c.at(x / lanes, i, j, x % lanes, part)] = true;
          }
      // What was not marked is padding, or a pack behind the full ones, and has to keep its bits.
      for (std::size_t at = 0; at < c.reals.size(); ++at)
        check(written[at] || bits_equal(c.reals[at], c_before.reals[at]),
              "a compact product writes only the full packs' m x n groups", std::int64_t(at));
      return;
    }
  }
}

/// The GEMM step C := beta C: beta 0 writes +0 without reading, any other multiplies.
template <class T>
void run_scale(input& in) {
  const std::int64_t m = size_in(in), n = size_in(in);
  const T beta = in.bits(1) % 4 == 0 ? T{} : small_integer<T>(in);
  const bool beta_zero = widen(beta) == 0.0;
  general<T> c = make_general<T>(in, m, n, false);
  std::vector<wide> want(c.stored.size());
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t i = 0; i < m; ++i) {
      T& old = c.stored[std::size_t(i + j * c.ld)];
      // For beta 0 this is 0 from a finite element, and the element then becomes NaN. A routine
      // that multiplies instead of writing zeros therefore fails the comparison.
      want[std::size_t(i + j * c.ld)] = widen(beta) * widen(old);
      if (beta_zero) old = nan_value<T>();
    }
  const std::vector<T> before = c.stored;
  by_type<T>(qel_blas_avx512_kor_sgemm_mscale, qel_blas_avx512_kor_dgemm_mscale,
             qel_blas_avx512_kor_cgemm_mscale,
             qel_blas_avx512_kor_zgemm_mscale)(&m, &n, &beta, c.stored.data(), &c.ld);
  compare(
      c.stored, before, want, c.ld, [&](std::int64_t i, std::int64_t j) { return i < m && j < n; },
      "C := beta C holds the model's");
  // `compare` takes -0 and +0 as equal, so the sign is looked at separately.
  for (std::int64_t j = 0; beta_zero && j < n; ++j)
    for (std::int64_t i = 0; i < m; ++i)
      check(!std::signbit(widen(c.stored[std::size_t(i + j * c.ld)]).real()) &&
                !std::signbit(widen(c.stored[std::size_t(i + j * c.ld)]).imag()),
            "a beta of 0 writes +0", i + j * c.ld);
}

template <class T>
void run(input& in) {
  // One draw picks the operation. Forms that a type does not have return without a call, so the
  // numbering is the same for all four types.
  switch (in.between(0, 20)) {
    case 0: return run_triangular_product<T>(in, false, false);
    case 1: return run_triangular_product<T>(in, true, false);
    case 2:
      if constexpr (!is_complex<T>) return run_triangular_product<T>(in, false, true);
      return;
    case 3: return run_symmetric_product<T>(in, false);
    case 4:
      if constexpr (is_complex<T>) return run_symmetric_product<T>(in, true);
      return;
    case 5: return run_triangle_update<T>(in, update::gemmt);
    case 6:
      // Complex types have no road of order 4, so they draw from the first two.
      return run_triangle_update<T>(in, update::syrk, road(in.between(0, is_complex<T> ? 1 : 2)));
    case 7: return run_triangle_update<T>(in, update::syr2k);
    case 8:
      if constexpr (is_complex<T>)
        return run_triangle_update<T>(in, update::herk, road(in.between(0, 1)));
      return;
    case 9:
      if constexpr (is_complex<T>) return run_triangle_update<T>(in, update::her2k);
      return;
    case 10: return run_triangular_vector<T, storage::full, false>(in);
    case 11: return run_triangular_vector<T, storage::packed, false>(in);
    case 12: return run_triangular_vector<T, storage::band, false>(in);
    case 13: return run_triangular_vector<T, storage::full, true>(in);
    case 14: return run_triangular_vector<T, storage::packed, true>(in);
    case 15: return run_triangular_vector<T, storage::band, true>(in);
    case 16: return run_symmetric_vector<T, storage::full>(in);
    case 17: return run_vectors<T>(in);
    case 18: return run_scale<T>(in);
    case 19: return run_compact<T>(in);
    default:
      // The packed and the band form share this last choice.
      return in.flag() ? run_symmetric_vector<T, storage::packed>(in)
                       : run_symmetric_vector<T, storage::band>(in);
  }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  // The element type is drawn before anything else, and `run` then takes the rest of the input for
  // one operation on that type.
  return each_input(data, size, "a call leaves no block behind",
                    [](input& in) { with_type(in.between(0, 3), [&]<class T>() { run<T>(in); }); });
}
