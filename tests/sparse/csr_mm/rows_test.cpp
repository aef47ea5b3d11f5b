/*
 * Checks kernels that multiply a slice of the rows of a CSR matrix by a dense matrix stored by
 * rows. One fixed random problem keeps the matrix in wide values with base 0; its run narrows
 * everything to the element type, shifts the indices to the wanted base, calls the kernel and
 * returns a copy of C. The tests compare that copy with a plain triple loop, then check calls with
 * nothing to do, and where and in which order alpha enters the products.
 */
#include <random>

#include "qel/sparse/csr_mm.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

// Has no definition, so a pair of types outside the list of forms fails to compile instead of
// picking a wrong kernel.
template <class T, class I>
struct csr_mm_kernel;
#define QEL_CSR_MM_KERNEL(p, T, w, I)                                       \
  template <>                                                               \
  struct csr_mm_kernel<T, I> {                                              \
    static constexpr auto call = QEL_SPARSE_NAME(p##_csr_ng_n_mm_c_ker, w); \
  }
QEL_SPARSE_FORMS(QEL_CSR_MM_KERNEL, ;)

constexpr index rows = 7, inner = 5;

/// Unsorted and repeated columns, and an empty row.
struct csr_problem {
  std::vector<index> pointers{0}, columns;
  std::vector<wide> values;

  explicit csr_problem(bool complex) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> small(-3, 3), count(0, 9), column(0, inner - 1);
    for (index i = 0; i < rows; ++i) {
      const index n = i == 3 ? 0 : count(random);
      for (index k = 0; k < n; ++k) {
        // Entry 2 takes the column of entry 1 in the same row, so a row of three or more entries
        // holds a duplicate whose products must both be added.
        columns.push_back(k == 2 ? columns.back() : column(random));
        const long double re = small(random);
        values.emplace_back(re, complex ? small(random) : 0);
      }
      // Row i spans pointers[i] up to pointers[i + 1]; the empty row 3 therefore gives two equal
      // pointers in a row.
      pointers.push_back(index(columns.size()));
    }
  }

  // The slice counts rows, while b and c hold width elements for each row with no gap between
  // rows. Pointers and columns are kept from 0 and both get the base added here.
  template <class T, class I>
  std::vector<T> run(range slice, index width, index base, T alpha, T beta,
                     const std::vector<wide>& b, const std::vector<wide>& c) const {
    std::vector<I> p, q;
    for (index v : pointers) p.push_back(I(v + base));
    for (index v : columns) q.push_back(I(v + base));
    const auto vs = narrow_all<T>(values);
    const auto bs = narrow_all<T>(b);
    auto cs = narrow_all<T>(c);
    // Row ends are not given apart: the slot after the pointers is null, and row i ends where row
    // i + 1 begins. Both leading dimensions are -1, which no packed layout could use, so the
    // result must rest on width alone.
    const int status = csr_mm_kernel<T, I>::call(
        I(slice.begin), I(slice.end), I(width), passed(alpha), vs.data(), q.data(), p.data(),
        nullptr, bs.data(), I(-1), cs.data(), I(-1), passed(beta), I(base));
    EXPECT_EQ(status, 0);
    return {cs.data(), cs.data() + c.size()};
  }
};

template <class Form>
class CsrTimesRows : public testing::Test {};
TYPED_TEST_SUITE(CsrTimesRows, all_forms);

TYPED_TEST(CsrTimesRows, MatchesTheDenseProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  const csr_problem a(complex);
  const wide alpha(2, complex ? -1 : 0);
  for (index width : {1, 2, 3, 4, 5, 8, 9, 16, 17, 20, 24, 32, 33})
    for (index base : {0, 1})
      for (wide beta : {wide(-1, complex ? 2 : 0), wide(0), wide(-0.0L)}) {
        SCOPED_TRACE(testing::Message() << width << " columns, base " << base << ", beta " << beta);
        std::mt19937 random{unsigned(width)};
        std::uniform_int_distribution<int> small(-4, 4);
        // C starts as NaN throughout. Rows 0 and 6 lie outside the slice and must keep it; with a
        // zero beta the slice keeps it too, so reading the old C would show in the result.
        std::vector<wide> b(inner * width), c(rows * width, widen(poison<T>));
        for (auto& e : b) e = wide(small(random), complex ? small(random) : 0);
        const range slice{1, 6};
        // Negative zero compares equal to zero, so both zero betas must drop the old C.
        const bool zero = beta == wide(0);
        for (index e = slice.begin * width; e < slice.end * width && !zero; ++e)
          c[e] = wide(small(random), complex ? small(random) : 0);
        std::vector<wide> expected = c;
        for (index i = slice.begin; i < slice.end; ++i)
          for (index j = 0; j < width; ++j) {
            // Sums stay small enough to be exact in single precision: in the real case at most 9
            // entries of 3 times 4 give 108, alpha makes that 216, and beta c adds at most 4.
            wide sum = 0;
            for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k)
              sum += a.values[k] * b[a.columns[k] * width + j];
            expected[i * width + j] = alpha * sum + (zero ? 0 : beta * c[i * width + j]);
          }
        EXPECT_TRUE(same_values(
            a.run<T, I>(slice, width, base, narrow<T>(alpha), narrow<T>(beta), b, c), expected));
      }
}

TYPED_TEST(CsrTimesRows, WritesNothingForAnEmptySliceOrNoColumns) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const csr_problem a(is_complex<T>);
  // With beta zero a kernel would normally clear its rows, so one stray write shows as a lost
  // sentinel.
  const std::vector<wide> b(inner * 4, 1), c(rows * 4, widen(sentinel<T>));
  const auto expected = narrow_all<T>(c);
  EXPECT_TRUE(same_bits(a.run<T, I>({4, 4}, 4, 0, one<T>, T{}, b, c), expected));
  EXPECT_TRUE(same_bits(a.run<T, I>({0, rows}, 0, 0, one<T>, T{}, b, c), expected));
}

// Real values apply alpha to the finished sum, complex ones to each entry: a sum that overflows
// before alpha shrinks it tells them apart.
TYPED_TEST(CsrTimesRows, AppliesAlphaWhereTheTypeSays) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  using R = real_t<T>;
  csr_problem a(false);
  // Each entry times the 4 in B is twice the largest finite value, so a real sum is already
  // infinite when alpha comes. With alpha first, an entry becomes max / 128 and its product max /
  // 32; even nine of them stay finite at 9/32 max.
  const R big = std::numeric_limits<R>::max() / 2;
  for (auto& v : a.values) v = big;
  const std::vector<wide> b(inner * 2, 4), c(rows * 2, 0);
  const auto y = a.run<T, I>({0, rows}, 2, 0, make<T>(R(1) / 64), T{}, b, c);
  for (index i = 0; i < rows; ++i) {
    // An empty row sums to 0 for every type and cannot tell the two orders apart.
    if (a.pointers[i + 1] == a.pointers[i]) continue;
    EXPECT_EQ(std::isinf(widen(y[i * 2]).real()), !is_complex<T>) << "row " << i;
  }
}

// c leads val alpha by the entry at the widths with a plan of registers, by alpha elsewhere.
TEST(CsrTimesRowsLead, FollowsTheWidthInSingleComplex) {
  // Inexact components, so that swapping the factors can change the rounding of the complex
  // product.
  const cfloat value{0.1f, 0.7f}, alpha{0.3f, 1.9f};
  for (index width : {8, 9}) {
    const std::vector<cfloat> values{value};
    const std::vector<std::int32_t> columns{0}, pointers{0, 1};
    std::vector<cfloat> b(width, cfloat{1, 0}), c(width);
    qel_sparse_c_csr_ng_n_mm_c_ker_i4_avx512_kor(0, 1, std::int32_t(width), alpha, values.data(),
                                                 columns.data(), pointers.data(), nullptr, b.data(),
                                                 0, c.data(), 0, cfloat{}, 0);
    // B holds 1, which leaves the order inside the product of value and alpha as the thing under
    // test.
    const cfloat t = width == 8 ? led_product(value, alpha) : led_product(alpha, value);
    EXPECT_TRUE(same_bits(c[0], led_product(cfloat{1, 0}, t))) << width;
  }
}

}  // namespace
}  // namespace qel::test
