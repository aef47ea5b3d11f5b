#include <cmath>
#include <random>

#include "qel/sparse/csr_mm.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class T, class I>
struct columns_kernel;
#define QEL_COLUMNS_KERNEL(p, T, w, I)                                      \
  template <>                                                               \
  struct columns_kernel<T, I> {                                             \
    static constexpr auto call = QEL_SPARSE_NAME(p##_csr_ng_n_mm_f_ker, w); \
  }
QEL_SPARSE_FORMS(QEL_COLUMNS_KERNEL, ;)

/// The kernel, with the scalars passed as it takes them.
template <class T, class I>
int columns_product(range slice, index width, T alpha, const T* values, const I* columns,
                    const I* begin, const I* end, const T* b, index ldb, T* c, index ldc, T beta,
                    index base) {
  return columns_kernel<T, I>::call(I(slice.begin), I(slice.end), I(width), passed(alpha), values,
                                    columns, begin, end, b, I(ldb), c, I(ldc), passed(beta),
                                    I(base));
}

constexpr index rows = 10, inner = 7, ldb = 9, ldc = 12;

/// Ten rows of the given lengths, each its own start and end, with a gap of poison after each.
template <class T, class I>
struct problem {
  std::vector<I> begin, end, columns;
  std::vector<T> values;
  problem(const std::vector<index>& lengths, index base) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> small(-3, 3), column(0, inner - 1);
    for (index n : lengths) {
      begin.push_back(I(values.size() + base));
      for (index k = 0; k < n; ++k) {
        columns.push_back(I(k == 2 ? index{columns.back()} : column(random)));
        const int re = small(random);
        values.push_back(make<T>(re, is_complex<T> ? small(random) : 0));
      }
      end.push_back(I(values.size() + base));
    }
  }
};

template <class Form>
class CsrTimesColumns : public testing::Test {};
TYPED_TEST_SUITE(CsrTimesColumns, all_forms);

// Small integers make every order exact: both strategies must give the dense product, leave rows
// outside the slice alone and, with beta zero, never read C.
TYPED_TEST(CsrTimesColumns, MatchesTheDenseProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const std::vector<index> sparse_rows{0, 3, 8, 1, 9, 7, 16, 2, 0, 5};  // 51 entries
  const std::vector<index> dense_rows{0, 7, 8, 9, 16, 12, 3, 20, 17, 1};
  for (const auto* lengths : {&sparse_rows, &dense_rows})
    for (index width : {1, 2, 3, 4, 5, 6, 7, 8, 9})
      for (index base : {0, 1})
        for (T beta : {make<T>(-2, is_complex<T> ? 1 : 0), T{}}) {
          SCOPED_TRACE(testing::Message()
                       << width << " columns, base " << base << ", beta " << widen(beta));
          const problem<T, I> a(*lengths, base);
          std::mt19937 random{unsigned(width)};
          std::uniform_int_distribution<int> small(-4, 4);
          const auto draw = [&] {
            const int re = small(random);
            return make<T>(re, is_complex<T> ? small(random) : 0);
          };
          std::vector<T> b(ldb * width, poison<T>), c(ldc * width, poison<T>);
          for (index j = 0; j < width; ++j)
            for (index k = 0; k < inner; ++k) b[k + j * ldb] = draw();
          const range slice{1, rows};
          for (index j = 0; j < width && !(beta == T{}); ++j)
            for (index i = slice.begin; i < slice.end; ++i) c[i + j * ldc] = draw();
          std::vector<wide> expected = widen_all(c);
          const T alpha = make<T>(3, is_complex<T> ? -1 : 0);
          for (index j = 0; j < width; ++j)
            for (index i = slice.begin; i < slice.end; ++i) {
              wide sum = 0;
              for (index p = a.begin[i] - base; p < a.end[i] - base; ++p)
                sum += widen(a.values[p]) * widen(b[a.columns[p] + j * ldb]);
              expected[i + j * ldc] =
                  widen(alpha) * sum + (beta == T{} ? 0 : widen(beta) * widen(c[i + j * ldc]));
            }
          // The last row's entries end at a guard page.
          const guarded_array<T> values(a.values);
          const guarded_array<I> columns(a.columns);
          const int status = columns_product<T, I>(slice, width, alpha, values.data(),
                                                   columns.data(), a.begin.data(), a.end.data(),
                                                   b.data(), ldb, c.data(), ldc, beta, base);
          EXPECT_EQ(status, 0);
          EXPECT_TRUE(same_values(c, expected));
        }
}

// An infinite alpha gives infinities, not NaN: the lanes of a row's sums beyond its entries must
// not carry 0 inf into the fold. Entries and B are positive; empty rows hold NaN in C, where alpha
// meets their sum of 0.
TYPED_TEST(CsrTimesColumns, InfiniteAlphaGivesInfinities) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  if constexpr (!is_complex<T>) {
    const std::vector<index> sparse_rows{0, 3, 8, 1, 9, 7, 16, 2, 0, 5};
    const std::vector<index> dense_rows{0, 7, 8, 9, 16, 12, 3, 20, 17, 1};
    const T inf = std::numeric_limits<T>::infinity();
    for (const auto* lengths : {&sparse_rows, &dense_rows})
      for (index width : {1, 2, 3, 5, 8, 9}) {
        SCOPED_TRACE(testing::Message() << width << " columns");
        problem<T, I> a(*lengths, 0);
        for (T& v : a.values) v = std::abs(v) + 1;
        std::vector<T> b(ldb * width, poison<T>), c(ldc * width, poison<T>);
        std::vector<wide> expected = widen_all(c);
        const T alpha = width % 2 ? -inf : inf;
        for (index j = 0; j < width; ++j) {
          for (index k = 0; k < inner; ++k) b[k + j * ldb] = T(k % 3 + 1);
          for (index i = 0; i < rows; ++i) {
            c[i + j * ldc] = (*lengths)[i] == 0 ? poison<T> : T(i % 3);
            expected[i + j * ldc] = (*lengths)[i] == 0 ? widen(poison<T>) : wide(alpha);
          }
        }
        const guarded_array<T> values(a.values);
        const guarded_array<I> columns(a.columns);
        const int status = columns_product<T, I>(range{0, rows}, width, alpha, values.data(),
                                                 columns.data(), a.begin.data(), a.end.data(),
                                                 b.data(), ldb, c.data(), ldc, T(-2), 0);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(same_values(c, expected));
      }
  }
}

// 1 and two halves of eps: left to right the halves vanish one by one; in lane sums they meet
// first where the fold of the type pairs them, lanes 1 and 2 in d and lanes 1 and 3 in the others.
// An average of exactly 8.0 still sums left to right.
TYPED_TEST(CsrTimesColumns, SumsInTheOrderOfTheSlice) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const auto eps = epsilon<T>;
  const index partner = std::is_same_v<T, double> ? 2 : 3;
  for (index n : {8, 9}) {
    std::vector<T> values(n, T{});
    values[0] = one<T>;
    values[1] = values[partner] = make<T>(eps / 2);
    std::vector<I> columns(n, 0), begin{0}, end{I(n)};
    const std::vector<T> b{one<T>};
    std::vector<T> c{T{}};
    columns_product<T, I>({0, 1}, 1, one<T>, values.data(), columns.data(), begin.data(),
                          end.data(), b.data(), 1, c.data(), 1, T{}, 0);
    EXPECT_TRUE(same_bits(c[0], make<T>(n == 8 ? 1 : 1 + eps))) << n;
  }
}

template <class Form>
class CsrTimesColumnsReal : public testing::Test {};
TYPED_TEST_SUITE(CsrTimesColumnsReal, real_forms);

// A row of nine, lane 0 holding -1 after the full group: the one-entry tail adds (1 + h)^2, whose
// h^2 survives only a fused step. d fuses its tail, s does not.
TYPED_TEST(CsrTimesColumnsReal, FusesTheTailAsTheTypeSays) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const T h = std::ldexp(T(1), -(std::numeric_limits<T>::digits / 2 + 1));
  std::vector<T> values(9, T(0));
  values[0] = T(-1);
  values[8] = T(1) + h;
  std::vector<I> columns(9, 0), begin{0}, end{9};
  columns[8] = 1;
  const std::vector<T> b{T(1), T(1) + h};
  std::vector<T> c{T(0)};
  columns_kernel<T, I>::call(0, 1, 1, T(1), values.data(), columns.data(), begin.data(), end.data(),
                             b.data(), 2, c.data(), 1, T(0), 0);
  EXPECT_EQ(c[0], (std::is_same_v<T, double> ? 2 * h + h * h : 2 * h));
}

template <class T>
class CsrTimesColumnsComplex : public testing::Test {};
TYPED_TEST_SUITE(CsrTimesColumnsComplex, complex_types);

// One entry v against x, whose two products differ in the last bit: a short row and the last
// partial group of lane sums form x v, a full group v x. Then z leads alpha s by alpha, c by s.
TYPED_TEST(CsrTimesColumnsComplex, LeadsEachProductAsTheTypeSays) {
  using T = TypeParam;
  random_source random(4);
  const auto unlike = [&](T other) {
    T u = random.uniform<T>();
    while (mul(u, other) == mul(other, u)) u = random.uniform<T>();
    return u;
  };
  const T x = random.uniform<T>(), v = unlike(x), alpha = unlike(x);
  const std::vector<T> b{x};
  for (index n : {1, 9, 16})
    for (index at : {0, 8}) {
      if (at >= n) continue;
      std::vector<T> values(n, T{});
      values[at] = v;
      const std::vector<index> columns(n, 0), begin{0}, end{n};
      std::vector<T> c{poison<T>};
      columns_product<T, index>({0, 1}, 1, one<T>, values.data(), columns.data(), begin.data(),
                                end.data(), b.data(), 1, c.data(), 1, T{}, 0);
      const bool full_group = n > 8 && at < 8 * (n / 8);
      EXPECT_TRUE(same_bits(c[0], full_group ? led_product(v, x) : led_product(x, v)))
          << n << " " << at;
    }
  const std::vector<T> values{one<T>};
  const std::vector<index> columns{0}, begin{0}, end{1};
  std::vector<T> c{T{}};
  columns_product<T, index>({0, 1}, 1, alpha, values.data(), columns.data(), begin.data(),
                            end.data(), b.data(), 1, c.data(), 1, T{}, 0);
  EXPECT_TRUE(
      same_bits(c[0], std::is_same_v<T, cdouble> ? led_product(alpha, x) : led_product(x, alpha)));
}

TYPED_TEST(CsrTimesColumns, WidthsGiveTheSameBits) {
  using T = typename TypeParam::element;
  random_source random(9);
  const std::vector<index> lengths{3, 12, 9, 17, 0, 11, 8, 13, 10, 15};
  const problem<T, std::int32_t> a4(lengths, 1);
  const problem<T, std::int64_t> a8(lengths, 1);
  std::vector<T> values(a4.values.size());
  for (auto& v : values) v = random.uniform<T>();
  std::vector<T> b(ldb * 5), c4(ldc * 5), c8;
  for (auto& v : b) v = random.uniform<T>();
  for (auto& v : c4) v = random.uniform<T>();
  c8 = c4;
  const T alpha = random.uniform<T>(), beta = random.uniform<T>();
  columns_product<T, std::int32_t>({0, rows}, 5, alpha, values.data(), a4.columns.data(),
                                   a4.begin.data(), a4.end.data(), b.data(), ldb, c4.data(), ldc,
                                   beta, 1);
  columns_product<T, std::int64_t>({0, rows}, 5, alpha, values.data(), a8.columns.data(),
                                   a8.begin.data(), a8.end.data(), b.data(), ldb, c8.data(), ldc,
                                   beta, 1);
  EXPECT_TRUE(same_bits(c4, c8));
}

}  // namespace
}  // namespace qel::test
