// The rotation sequences against the product of their rotations, in long double.
#include "qel/lapack.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

// Six kernels apply a sequence of plane rotations to a matrix from the left, one for each pairing
// of pivot and direction. The test looks a kernel up by its variant and compares it with the same
// rotations carried out one by one in long double on each column. It also checks that a real
// column comes out with the same bits whether it is processed alone or among others, and that
// identity rotations are carried out and not skipped.
template <class T>
using kernel = void (*)(const int64_t*, const int64_t*, const real_t<T>*, const real_t<T>*, T*,
                        const int64_t*);

// The pivot selects the two rows that rotation k mixes; the direction tells whether k runs upward
// ('f') or downward ('b').
struct variant {
  char pivot, direction;
};
constexpr variant variants[] = {{'v', 'f'}, {'v', 'b'}, {'t', 'f'},
                                {'t', 'b'}, {'b', 'f'}, {'b', 'b'}};

// Defines a variable template that picks the kernel for the element type; the name passed in is
// both the template's name and the tail of the four entry points.
#define QEL_ENTRY(name)                                                              \
  template <class T>                                                                 \
  constexpr kernel<T> name =                                                         \
      by_type<T>(qel_lapack_ps_avx512_kor_s##name, qel_lapack_ps_avx512_kor_d##name, \
                 qel_lapack_ps_avx512_kor_c##name, qel_lapack_ps_avx512_kor_z##name);
QEL_ENTRY(lasr_lvf)
QEL_ENTRY(lasr_lvb)
QEL_ENTRY(lasr_ltf)
QEL_ENTRY(lasr_ltb)
QEL_ENTRY(lasr_lbf)
QEL_ENTRY(lasr_lbb)
#undef QEL_ENTRY

template <class T>
kernel<T> lasr(variant v) {
  const kernel<T> all[] = {lasr_lvf<T>, lasr_lvb<T>, lasr_ltf<T>,
                           lasr_ltb<T>, lasr_lbf<T>, lasr_lbb<T>};
  // The pivot picks a pair and the direction an entry within it, so the table must keep this
  // order: 't' with 'b' gives 2 + 1 = 3, lasr_ltb.
  return all[(v.pivot == 'v' ? 0 : v.pivot == 't' ? 2 : 4) + (v.direction == 'b')];
}

template <class T>
class RotationSequences : public testing::Test {};
TYPED_TEST_SUITE(RotationSequences, element_types);

TYPED_TEST(RotationSequences, ApplyTheirRotationsInOrder) {
  using T = TypeParam;
  using R = real_t<T>;
  random_source random;
  for (const variant v : variants)
    for (auto [m, n] : {std::pair<index, index>{2, 1}, {3, 5}, {9, 17}, {17, 33}, {5, 70}}) {
      const index lda = m + 1;
      std::vector<T> a(lda * n, sentinel<T>);
      for (index j = 0; j < n; ++j)
        for (index i = 0; i < m; ++i) a[i + j * lda] = random.uniform<T>();
      std::vector<R> c(m - 1), s(m - 1);
      for (index k = 0; k + 1 < m; ++k) {
        const long double angle = 3 * random.uniform<double>();
        // The reference uses these rounded values as well, so rounding c and s does not count as
        // an error of the kernel.
        c[k] = R(std::cos(angle)), s[k] = R(std::sin(angle));
      }
      std::vector<wide> expected(m * n);
      for (index j = 0; j < n; ++j) {
        std::vector<wide> x(m);
        for (index i = 0; i < m; ++i) x[i] = widen(a[i + j * lda]);
        for (index step = 0; step + 1 < m; ++step) {
          // Backward with m = 5 visits k = 3, 2, 1, 0. The order matters, since neighbouring
          // rotations share a row.
          const index k = v.direction == 'f' ? step : m - 2 - step;
          // For k = 1 and m = 5 the rows are (1, 2) for 'v', (0, 2) for 't' and (1, 4) for 'b'.
          const index p = v.pivot == 't' ? 0 : k, q = v.pivot == 'b' ? m - 1 : k + 1;
          // Both old values are saved first, as the second update needs x[p] from before the
          // first.
          const wide xp = x[p], xq = x[q];
          x[p] = (long double)c[k] * xp + (long double)s[k] * xq;
          x[q] = (long double)c[k] * xq - (long double)s[k] * xp;
        }
        for (index i = 0; i < m; ++i) expected[i + j * m] = x[i];
      }
      std::vector<T> rotated = a;
      lasr<T>(v)(&m, &n, c.data(), s.data(), rotated.data(), &lda);
      // Gathers the columns without their padding row, to match the layout of expected.
      std::vector<T> stored;
      for (index j = 0; j < n; ++j) {
        for (index i = 0; i < m; ++i) stored.push_back(rotated[i + j * lda]);
        EXPECT_TRUE(same_bits(rotated[m + j * lda], sentinel<T>));
      }
      EXPECT_TRUE(within(stored, expected, 4 * m * epsilon<T>))
          << v.pivot << v.direction << " " << m << " x " << n;
      if constexpr (!is_complex<T>) {  // A real column has the same bits wherever it stands.
        const index last = n - 1, one = 1;
        // The last column is the one likeliest to fall outside a full block of columns, and here
        // it is run again with n = 1.
        std::vector<T> alone(a.begin() + last * lda, a.begin() + last * lda + m);
        lasr<T>(v)(&m, &one, c.data(), s.data(), alone.data(), &lda);
        EXPECT_TRUE(same_bits(
            alone, std::vector<T>(rotated.begin() + last * lda, rotated.begin() + last * lda + m)));
      }
    }
}

TYPED_TEST(RotationSequences, IdentityRotationsAreApplied) {
  using T = TypeParam;
  using R = real_t<T>;
  const index m = 2, n = 1;
  const R c = 1, s = 0, inf = std::numeric_limits<R>::infinity();
  for (const variant v : variants) {
    // With m = 2 every variant has the single rotation of rows 0 and 1. A kernel that skipped c =
    // 1, s = 0 would leave the 1 in a[1].
    T a[] = {make<T>(inf), make<T>(1)};
    lasr<T>(v)(&m, &n, &c, &s, a, &m);
    EXPECT_TRUE(std::isnan(real_part(a[1]))) << v.pivot << v.direction;  // 1 - 0 * inf
  }
  const index none = 0, single = 1;
  T untouched = sentinel<T>;
  for (const variant v : variants) {
    // One row leaves nothing to rotate and zero columns nothing to change, so the null c and s
    // must not be read.
    lasr<T>(v)(&single, &m, nullptr, nullptr, &untouched, &m);
    lasr<T>(v)(&m, &none, nullptr, nullptr, &untouched, &m);
  }
  EXPECT_TRUE(same_bits(untouched, sentinel<T>));
}

}  // namespace
}  // namespace qel::test
