#include "qel/sparse.h"
#include "support/range.h"
#include "tests/sparse/forms.h"

namespace qel::test {
namespace {

template <class T, class I>
struct dense_forms;

// clang-format off
#define QEL_DENSE_FORMS(p, T, w, I)                                                 \
  template <>                                                                       \
  struct dense_forms<T, I> {                                                        \
    using element = T;                                                              \
    using integer = I;                                                              \
    static constexpr auto spmmd = QEL_SPARSE_NAME(p##_csr_ng_n_spmmd_ker, w);       \
    static constexpr auto n_c = QEL_SPARSE_NAME(p##_csr__g_n_syrkd_c_ker, w);       \
    static constexpr auto n_f = QEL_SPARSE_NAME(p##_csr__g_n_syrkd_f_ker, w);       \
    static constexpr auto n_alf_c = QEL_SPARSE_NAME(p##_csr__g_n_syrkd_alf_c_ker, w); \
    static constexpr auto n_alf_f = QEL_SPARSE_NAME(p##_csr__g_n_syrkd_alf_f_ker, w); \
    static constexpr auto t_c = QEL_SPARSE_NAME(p##_csr__g_t_syrkd_c_ker, w);       \
    static constexpr auto t_f = QEL_SPARSE_NAME(p##_csr__g_t_syrkd_f_ker, w);       \
    static constexpr auto t_alf_c = QEL_SPARSE_NAME(p##_csr__g_t_syrkd_alf_c_ker, w); \
    static constexpr auto t_alf_f = QEL_SPARSE_NAME(p##_csr__g_t_syrkd_alf_f_ker, w); \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_DENSE_FORMS, ;)

template <class Form>
class DenseProducts : public testing::Test {};
TYPED_TEST_SUITE(DenseProducts, each_form<dense_forms>);

/// A dense m x n array with leading dimension ld, by rows or by columns, and its offsets.
struct dense_shape {
  index rows, columns, ld;
  bool by_rows;

  index at(index i, index j) const { return by_rows ? i * ld + j : j * ld + i; }
  index size() const { return by_rows ? rows * ld : columns * ld; }
};

/// A matrix whose row 1 repeats a column, and whose row 0 of A reaches row 1 twice.
std::pair<sparse_matrix, sparse_matrix> repeating_pair(bool complex) {
  const wide u(2, complex ? -1 : 0), v(-3, complex ? 2 : 0);
  sparse_matrix a{3, {{{1, u}, {2, v}, {1, v}}, {}}};
  sparse_matrix b{4, {{{0, v}}, {{3, u}, {0, v}, {3, v}, {3, u}}, {}}};
  return {a, b};
}

// Small integers make every sum exact: each row must equal the dense product, whatever the bases,
// layout code and leading dimension; what lies beyond the n columns is left alone.
TYPED_TEST(DenseProducts, RowsOfTheProductIntoDense) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(21);
  const bool complex = is_complex<T>;
  auto cases = std::vector{
      std::pair{random_matrix(random, 22, 30, {complex}), random_matrix(random, 30, 25, {complex})},
      repeating_pair(complex)};
  cases[0].first.rows[3].clear();  // An empty row of A is cleared as well.
  for (const auto& [a, b] : cases)
    for (const std::int32_t layout : {std::int32_t{QEL_SPARSE_ROW_MAJOR},
                                      std::int32_t{QEL_SPARSE_COLUMN_MAJOR}, std::int32_t{7}})
      for (const index base_a : {0, 1})
        for (const index base_b : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "layout " << layout << " bases " << base_a << base_b);
          const csr_arrays<T, I> ax(a, {base_a, base_a, 1}), bx(b, {base_b, base_b, 2});
          const dense_shape shape{a.size(), b.columns,
                                  (layout == QEL_SPARSE_COLUMN_MAJOR ? a.size() : b.columns) + 2,
                                  layout != QEL_SPARSE_COLUMN_MAJOR};
          guarded_array<T> c(shape.size(), sentinel<T>);
          for (index i = 0; i < a.size(); ++i) {
            for (index j = 0; j < b.columns; ++j) c[shape.at(i, j)] = poison<T>;
            const index first = ax.begins[i] - base_a;
            const I result = TypeParam::spmmd(
                -1, I(ax.ends[i] - ax.begins[i]), I(i), I(base_a), ax.columns.data() + first,
                ax.values.data() + first, I(b.columns), I(base_b), bx.values.data(),
                bx.begins.data(), bx.ends.data(), bx.columns.data(), c.data(), layout, I(shape.ld));
            EXPECT_EQ(result, 0);
          }
          const wide_vector product = multiply(a, b);
          std::vector<wide> expected(shape.size(), widen(sentinel<T>));
          for (index i = 0; i < a.size(); ++i)
            for (index j = 0; j < b.columns; ++j)
              expected[shape.at(i, j)] = product[i * b.columns + j];
          EXPECT_TRUE(same_values(c, expected));
        }
}

/// The matrix X of the rank-k tests and its structural transpose with ascending rows.
struct rank_k_problem {
  sparse_matrix x, y;
  wide alpha, beta;
};

template <class Form>
void call_n(bool by_rows, bool scaled, index begin, index end, index n,
            const csr_arrays<typename Form::element, typename Form::integer>& x,
            const csr_arrays<typename Form::element, typename Form::integer>& y, index base,
            typename Form::integer* cursor, typename Form::element alpha,
            typename Form::element beta, typename Form::element* c, index ldc) {
  using I = typename Form::integer;
  const auto group = [&](const auto& m) {
    return std::tuple{I(base), m.values.data(), m.columns.data(), m.begins.data(), m.ends.data()};
  };
  const auto [xb, xv, xc, xs, xe] = group(x);
  const auto [yb, yv, yc, ys, ye] = group(y);
  if (scaled)
    (by_rows ? Form::n_alf_c : Form::n_alf_f)(I(begin), I(end), I(n), xb, xv, xc, xs, xe, yb, yv,
                                              yc, ys, ye, cursor, passed(alpha), passed(beta), c,
                                              I(ldc));
  else
    (by_rows ? Form::n_c : Form::n_f)(I(begin), I(end), I(n), xb, xv, xc, xs, xe, yb, yv, yc, ys,
                                      ye, cursor, passed(beta), c, I(ldc));
}

template <class Form>
void call_t(bool by_rows, bool scaled, index begin, index end, index n,
            const csr_arrays<typename Form::element, typename Form::integer>& x, index base,
            typename Form::element alpha, typename Form::element beta, typename Form::element* c,
            index ldc) {
  using I = typename Form::integer;
  const auto args =
      std::tuple{I(base), x.values.data(), x.columns.data(), x.begins.data(), x.ends.data()};
  const auto [xb, xv, xc, xs, xe] = args;
  if (scaled)
    (by_rows ? Form::t_alf_c : Form::t_alf_f)(I(begin), I(end), I(n), xb, xv, xc, xs, xe,
                                              passed(alpha), passed(beta), c, I(ldc));
  else
    (by_rows ? Form::t_c : Form::t_f)(I(begin), I(end), I(n), xb, xv, xc, xs, xe, passed(beta), c,
                                      I(ldc));
}

/// The old C: small integers, with NaN in the upper triangle where a zero beta must not read it.
template <class T>
guarded_array<T> old_dense(random_source& random, dense_shape shape, bool poison_upper) {
  guarded_array<T> c(shape.size(), sentinel<T>);
  for (index i = 0; i < shape.rows; ++i)
    for (index j = 0; j < shape.columns; ++j)
      c[shape.at(i, j)] = poison_upper && i <= j ? poison<T> : random.small_integer<T>();
  return c;
}

std::vector<wide> betas(bool complex) {
  std::vector<wide> all{0, wide(-0.0L, 0), wide(2, complex ? -1 : 0)};
  return all;
}

// C = beta C + alpha X X^T on the upper triangle of the rows, in two ranges whose cursors are
// chained as a driver would set them; the strict lower triangle is never touched.
TYPED_TEST(DenseProducts, RankKRowsOfTheUpperTriangle) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(8);
  const bool complex = is_complex<T>;
  const index n = 26, split = 11;
  sparse_matrix x = random_matrix(random, n, 31, {complex});
  x.rows[5].clear();  // An empty row still takes beta.
  const sparse_matrix y = transposed(x);
  const wide_vector full = multiply(x, y);
  for (const index base : {0, 1})
    for (const bool by_rows : {true, false})
      for (const bool scaled : {false, true})
        for (const wide beta : betas(complex)) {
          SCOPED_TRACE(testing::Message() << "base " << base << " by rows " << by_rows << " alpha "
                                          << scaled << " beta " << beta.real());
          const wide alpha = scaled ? wide(-2, complex ? 1 : 0) : wide(1);
          const csr_arrays<T, I> xa(x, {base, base, 0}), ya(y, {base, base, 1});
          const dense_shape shape{n, n, n + 3, by_rows};
          const guarded_array<T> old = old_dense<T>(random, shape, beta == wide(0));
          guarded_array<T> c = old;
          for (const range part : {range{0, split}, range{split, n}}) {
            guarded_array<I> cursor(y.size(), I{0});
            for (index k = 0; k < y.size(); ++k)
              for (const auto& e : y.rows[k]) cursor[k] += e.column < part.begin;
            call_n<TypeParam>(by_rows, scaled, part.begin, part.end, n, xa, ya, base, cursor.data(),
                              narrow<T>(alpha), narrow<T>(beta), c.data(), shape.ld);
          }
          std::vector<wide> expected = widen_all(old);
          for (index i = 0; i < n; ++i)
            for (index j = i; j < n; ++j) {
              const wide before = beta == wide(0) ? wide(0) : beta * widen(old[shape.at(i, j)]);
              expected[shape.at(i, j)] = before + alpha * full[i * n + j];
            }
          EXPECT_TRUE(same_values(c, expected));
        }
}

// Walks of Y's row long enough for the vector steps, their alignment peel and their rest, with
// columns repeated inside a step: each element of C holds its terms added one at a time, the
// product rounded before the sum (single precision with 64-bit integers fuses them). Complex
// members take small integers, whose sums are exact.
TYPED_TEST(DenseProducts, RankKWalkAddsOneEntryAtATime) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  constexpr bool complex = is_complex<T>;
  constexpr bool fused = std::is_same_v<T, float> && sizeof(I) == 8;
  random_source random(12);
  const index n = 2000;
  for (const index length : {5, 23, 1199, 1200, 2399, 2400, 2411})
    for (const index shift : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " shift " << shift);
      // Ascending columns, every third position repeating the one before it.
      std::vector<I> columns(shift + length, I(0));
      std::vector<T> values(shift + length);
      for (index q = 0, j = 0; q < length; ++q) {
        columns[shift + q] = I(q % 3 == 2 ? columns[shift + q - 1] : j++);
        values[shift + q] = complex ? random.small_integer<T>() : random.uniform<T>();
      }
      const T a = complex ? random.small_integer<T>() : random.uniform<T>();
      const I x_columns[] = {0}, x_begins[] = {0}, x_ends[] = {1};
      const I y_begins[] = {I(shift)}, y_ends[] = {I(shift + length)};
      I cursor[] = {0};
      const guarded_array<T> old = complex ? random.small_integers<T>(n) : random.uniforms<T>(n);
      guarded_array<T> c = old;
      TypeParam::n_c(I(0), I(1), I(n), I(0), &a, x_columns, x_begins, x_ends, I(0), values.data(),
                     columns.data(), y_begins, y_ends, cursor, passed(narrow<T>(wide(1))), c.data(),
                     I(n));
      EXPECT_EQ(cursor[0], 1);
      std::vector<wide> expected = widen_all(old);
      std::vector<T> sums(old.begin(), old.end());
      for (index q = shift; q < shift + length; ++q) {
        if constexpr (complex) {
          expected[columns[q]] += widen(values[q]) * widen(a);
        } else {
          T& sum = sums[columns[q]];
          if constexpr (fused) {
            sum = std::fma(values[q], a, sum);
          } else {
            const T product = values[q] * a;
            sum = sum + product;
          }
        }
      }
      if constexpr (!complex) expected = widen_all(sums);
      EXPECT_TRUE(same_values(c, expected));
    }
}

// C = beta C on the upper triangle, then + alpha X^T X to both triangles, with a zero beta
// clearing NaN; a call on no rows applies beta alone.
TYPED_TEST(DenseProducts, OuterProductsOfTheRows) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(9);
  const bool complex = is_complex<T>;
  const index n = 23;
  const sparse_matrix x = random_matrix(random, 19, n, {complex});
  const wide_vector full = multiply(transposed(x), x);
  for (const index base : {0, 1})
    for (const bool by_rows : {true, false})
      for (const bool scaled : {false, true})
        for (const wide beta : betas(complex))
          for (const bool empty : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "base " << base << " by rows " << by_rows << " alpha " << scaled
                         << " beta " << beta.real() << " empty " << empty);
            const wide alpha = scaled ? wide(3, complex ? -2 : 0) : wide(1);
            const csr_arrays<T, I> xa(x, {base, base, 1});
            const dense_shape shape{n, n, n + 1, by_rows};
            const guarded_array<T> old = old_dense<T>(random, shape, beta == wide(0));
            guarded_array<T> c = old;
            call_t<TypeParam>(by_rows, scaled, empty ? 4 : 0, empty ? 4 : x.size(), n, xa, base,
                              narrow<T>(alpha), narrow<T>(beta), c.data(), shape.ld);
            std::vector<wide> expected = widen_all(old);
            for (index i = 0; i < n; ++i)
              for (index j = 0; j < n; ++j) {
                wide& e = expected[shape.at(i, j)];
                if (i <= j) e = beta == wide(0) ? wide(0) : beta * e;
                if (!empty) e += alpha * full[i * n + j];
              }
            EXPECT_TRUE(same_values(c, expected));
          }
}

}  // namespace
}  // namespace qel::test
