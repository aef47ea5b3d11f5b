// The band kernels of the blocked symmetric reductions against dense loops in long double.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Declared but not defined here, so an element type without a specialization below fails to
// compile.
template <class T>
struct band_entries;

// Pastes the type letter p and the routine names together. The complex types pass hemv, her2 and
// her2k, yet the members keep the names symv, syr2 and syr2k, so one typed test body serves all
// four types.
#define QEL_ENTRIES(p, T, mv, r2, r2k)                                    \
  template <>                                                             \
  struct band_entries<T> {                                                \
    static constexpr auto symv = qel_lapack_ps_avx512_kor_##p##mv##_nb;   \
    static constexpr auto syr2 = qel_lapack_ps_avx512_kor_##p##r2##_nb;   \
    static constexpr auto syr2k = qel_lapack_ps_avx512_kor_##p##r2k##_nb; \
  };
QEL_ENTRIES(s, float, symv, syr2, syr2k)
QEL_ENTRIES(d, double, symv, syr2, syr2k)
QEL_ENTRIES(c, cfloat, hemv, her2, her2k)
QEL_ENTRIES(z, cdouble, hemv, her2, her2k)
#undef QEL_ENTRIES

/// Whether (i, j) is in the band's stored triangle.
bool in_band(bool upper, index n, index nb, index i, index j) {
  // The upper band is the last nb columns on and above the diagonal, the lower one the first nb
  // columns on and below it. For n = 5 and nb = 3 that is columns 2 to 4, or columns 0 to 2.
  return upper ? j >= n - nb && i <= j : j < nb && i >= j;
}

template <class T>
class BandUpdates : public testing::Test {};
TYPED_TEST_SUITE(BandUpdates, element_types);

// The three blocks share a, x, y and alpha. Each kernel writes to its own copy (z, b or c), so the
// originals stay valid as the input of the expected values and of the later blocks.
TYPED_TEST(BandUpdates, MatchDenseLoops) {
  using T = TypeParam;
  using E = band_entries<T>;
  random_source random;
  for (index n : {1, 5, 17, 40})
    for (index nb : {1, 3, 8})
      for (const char* uplo : {"U", "l"}) {
        // Leaves only nb = 1 for n = 1, and nb = 8 only for n = 17 and 40.
        if (nb > n) continue;
        const bool upper = *uplo == 'U';
        // One row more than the matrix has, so each column ends in a padding element that the
        // kernels must not write.
        const index lda = n + 1;
        std::vector<T> a(lda * n, sentinel<T>);
        for (index j = 0; j < n; ++j)
          for (index i = 0; i < n; ++i)
            if (in_band(upper, n, nb, i, j)) a[i + j * lda] = random.uniform<T>();
        std::vector<T> x(n), y(n);
        for (index i = 0; i < n; ++i) x[i] = random.uniform<T>(), y[i] = random.uniform<T>();
        const T alpha = random.uniform<T>(), beta = random.uniform<T>();
        // Tries the stored position, then the mirrored one, conjugated; a position in neither is
        // 0. In the lower case with n = 5 and nb = 1, only column 0 and row 0 are nonzero, and
        // entry(3, 3) is 0. The diagonal counts by its real part, although a holds random values
        // there.
        const auto entry = [&](index i, index j) -> wide {  // Of the Hermitian band matrix.
          if (in_band(upper, n, nb, i, j))
            return i == j ? wide(widen(a[i + j * lda]).real()) : widen(a[i + j * lda]);
          if (in_band(upper, n, nb, j, i)) return std::conj(widen(a[j + i * lda]));
          return 0;
        };
        // Grows with n because each element of H x sums n products.
        const long double bound = 16 * (n + 2) * epsilon<T>;
        {  // y := beta y + alpha H x
          std::vector<wide> expected;
          for (index i = 0; i < n; ++i) {
            wide sum = 0;
            for (index k = 0; k < n; ++k) sum += entry(i, k) * widen(x[k]);
            expected.push_back(widen(beta) * widen(y[i]) + widen(alpha) * sum);
          }
          std::vector<T> z = y;
          // Passed for both increments while x and z are laid out with a step of 1, so the result
          // matches only if the kernel takes no step from them.
          const index unread = 0;
          E::symv(uplo, &n, &nb, &alpha, a.data(), &lda, x.data(), &unread, &beta, z.data(),
                  &unread);
          EXPECT_TRUE(within(z, expected, bound)) << n << " " << nb << " " << uplo;
        }
        {  // A := A + alpha x y^H + conj(alpha) y x^H on the band
          std::vector<T> b = a;
          const index unread = 0;
          E::syr2(uplo, &n, &nb, &alpha, x.data(), &unread, y.data(), &unread, b.data(), &lda);
          // Walks i up to lda, not n, to take in the padding row.
          for (index j = 0; j < n; ++j)
            for (index i = 0; i < lda; ++i) {
              const T got = b[i + j * lda];
              if (i >= n || !in_band(upper, n, nb, i, j)) {
                EXPECT_TRUE(same_bits(got, a[i + j * lda]));
                continue;
              }
              wide want = widen(a[i + j * lda]) +
                          widen(alpha) * widen(x[i]) * std::conj(widen(y[j])) +
                          std::conj(widen(alpha)) * widen(y[i]) * std::conj(widen(x[j]));
              // The update leaves a real diagonal, dropping any imaginary part that a held; the
              // check below wants that part to be exactly 0.
              if (i == j) want = want.real();
              EXPECT_TRUE(within(got, want, bound)) << i << " " << j;
              if constexpr (is_complex<T>)
                if (i == j) {
                  EXPECT_TRUE(same_bits(got.im, real_t<T>(0)));
                }
            }
        }
        {  // C := C - A B^H - B A^H on the band, nb clamped to n
          // For nb = 8 the kernel gets a width beyond the order: n = 17 passes 22, which must act
          // as 17, the whole triangle. The other widths pass unchanged.
          const index k = 3, wide_nb = nb == 8 ? n + 5 : nb, band_nb = min(wide_nb, n);
          std::vector<T> p(lda * k), q(lda * k);
          for (T& v : p) v = random.uniform<T>();
          for (T& v : q) v = random.uniform<T>();
          std::vector<T> c = a;
          // Columns that only the clamped band reaches still hold the sentinel from a, so they
          // need ordinary values before the update.
          for (index j = 0; j < n; ++j)
            for (index i = 0; i < n; ++i)
              if (in_band(upper, n, band_nb, i, j) && !in_band(upper, n, nb, i, j))
                c[i + j * lda] = random.uniform<T>();
          const std::vector<T> before = c;
          // Stands in for both factors, as "X" does for the operation letter: the expected values
          // depend on none of them.
          const T unused = poison<T>;
          E::syr2k(uplo, "X", &n, &k, &wide_nb, &unused, p.data(), &lda, q.data(), &lda, &unused,
                   c.data(), &lda);
          for (index j = 0; j < n; ++j)
            for (index i = 0; i < lda; ++i) {
              if (i >= n || !in_band(upper, n, band_nb, i, j)) {
                EXPECT_TRUE(same_bits(c[i + j * lda], before[i + j * lda]));
                continue;
              }
              // Unlike in the syr2 block, the diagonal is not cut to its real part. The two
              // products there are conjugates of each other, so their sum is real and the old
              // imaginary part stays.
              wide want = widen(before[i + j * lda]);
              for (index l = 0; l < k; ++l)
                want -= widen(p[i + l * lda]) * std::conj(widen(q[j + l * lda])) +
                        widen(q[i + l * lda]) * std::conj(widen(p[j + l * lda]));
              EXPECT_TRUE(within(c[i + j * lda], want, bound)) << i << " " << j;
            }
        }
      }
}

TYPED_TEST(BandUpdates, BetaZeroClearsY) {
  using T = TypeParam;
  const index n = 3, nb = 1, unread = 0;
  const T a[9] = {make<T>(1), make<T>(0), make<T>(0)};
  const T x[3] = {make<T>(1), make<T>(1), make<T>(1)};
  T y[3];
  // NaN times 0 is still NaN, so the test passes only if a zero beta overwrites y instead of
  // scaling it.
  std::fill(y, y + 3, make<T>(std::numeric_limits<real_t<T>>::quiet_NaN()));
  const T alpha = make<T>(2), beta = T{};
  band_entries<T>::symv("L", &n, &nb, &alpha, a, &n, x, &unread, &beta, y, &unread);
  // H has a single nonzero element, 1 at (0, 0), so y[0] is 2 * 1 * 1 = 2, while y[2] gets no term
  // and must be a positive zero to the bit.
  EXPECT_TRUE(same_values(y[0], make<T>(2)));
  EXPECT_TRUE(same_bits(y[2], T{}));
}

TEST(PackedRankOne, MatchesADenseLoop) {
  random_source random;
  for (index n : {1, 5, 17, 20})
    for (index incx : {1, 2, -1, 0})
      for (const char* uplo : {"u", "L"}) {
        const bool upper = *uplo == 'u';
        // For n = 5 and incx = 2, x spans 9 elements; for incx = 0 it is one element that stands
        // for the whole vector.
        const index count = n * (n + 1) / 2, span = 1 + (n - 1) * std::abs(incx);
        // The extra last element of ap is a guard that the kernel must leave alone.
        std::vector<cfloat> ap(count + 1, sentinel<cfloat>), x(span);
        for (index k = 0; k < count; ++k) ap[k] = random.uniform<cfloat>();
        for (cfloat& v : x) v = random.uniform<cfloat>();
        if (incx == 1 && n > 2) x[1] = cfloat{};  // A column passed over.
        const cfloat alpha = random.uniform<cfloat>();
        const auto element = [&](index i) {
          // A negative increment reads x from its far end: with n = 5 and incx = -1, element 0 is
          // x[4] and element 4 is x[0].
          return widen(x[incx > 0 ? i * incx : (n - 1 - i) * -incx]);
        };
        std::vector<wide> expected;
        // Visits the triangle column by column in packed order, so expected.size() is the packed
        // index of the element about to be added. The product has no conjugate, as the update is
        // symmetric, not Hermitian.
        for (index j = 0; j < n; ++j)
          for (index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i)
            expected.push_back(
                widen(ap[expected.size()]) +
                (element(j) == wide(0) ? wide(0) : widen(alpha) * element(i) * element(j)));
        std::vector<cfloat> out = ap;
        qel_lapack_ps_avx512_kor_cspr(uplo, &n, &alpha, x.data(), &incx, out.data());
        EXPECT_TRUE(within(std::vector<cfloat>(out.begin(), out.begin() + count), expected,
                           8 * epsilon<cfloat>))
            << n << " " << incx << " " << uplo;
        EXPECT_TRUE(same_bits(out[count], sentinel<cfloat>));
      }
}

}  // namespace
}  // namespace qel::test
