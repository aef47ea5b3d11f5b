// The Gauss-Seidel step on the analysed storage against the default step on the CSR arrays.
#include "tests/sparse/split/sliced_step.h"
#include "core/threads/team.h"
#include "tests/sparse/handle/fixture.h"

namespace qel::test {
namespace {

// Declared without a body, so an element and integer type outside the list below fails to compile.
template <class T, class I>
struct default_step;

#define QEL_DEFAULT_STEP(p, T, w, I)                          \
  template <>                                                 \
  struct default_step<T, I> {                                 \
    QEL_ALIAS(step, p##_csr__g_n_symgs_def, w)                \
    QEL_ALIAS(step_and_product, p##_csr__g_n_symgs_mv_def, w) \
  }
// The macro body ends without a semicolon; the second argument supplies it.
QEL_SPARSE_FORMS(QEL_DEFAULT_STEP, ;)

template <class Form>
class SlicedStep : public testing::Test {};
TYPED_TEST_SUITE(SlicedStep, all_forms);

/// A diagonally dominant matrix: random entries below 1 in both triangles, and diagonals of 8 to
/// 12, stored in the middle of their rows.
sparse_matrix dominant(index n, bool complex) {
  random_source random(n + 5);
  sparse_matrix a = random_matrix(random, n, n, {complex, digits::all}, {0, 3, 9, 1, 14, 2});
  for (index i = 0; i < n; ++i) {
    auto& row = a.rows[i];
    // Drops each entry drawn on the diagonal, duplicates too, so that the one inserted next is the
    // only one. For n 1 nothing else remains in the row.
    std::erase_if(row, [&](const sparse_entry& e) { return e.column == i; });
    // A row with 9 entries left gets its diagonal at position 4, with 4 entries before it and 5
    // after. An empty row gets the diagonal alone.
    row.insert(row.begin() + index(row.size()) / 2, {i, wide(8 + i % 5, complex ? 1 : 0)});
  }
  return a;
}

TYPED_TEST(SlicedStep, EqualsTheDefaultStep) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  using reference = default_step<T, I>;
  // The record divides its rows among this many threads, and the step runs all their shares in
  // turn; a smaller number would leave rows of the products out.
  const index threads = std::max(1, core::team_size());
  const T alpha = is_complex<T> ? make<T>(0.5, -0.25) : make<T>(-0.75);
  for (const index n : {1, 13, 70}) {
    const sparse_matrix a = dominant(n, is_complex<T>);
    random_source random(n);
    const auto b = narrow_all<T>(random_vector(random, n, {is_complex<T>, digits::all}));
    const auto start = narrow_all<T>(random_vector(random, n, {is_complex<T>, digits::all}));
    for (const int fill : {QEL_SPARSE_LOWER, QEL_SPARSE_UPPER}) {
      for (const int base : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " fill " << fill << " base " << base);
        // The fill reaches only the hint and the default step; the step on the record takes no
        // descriptor.
        const qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, fill, QEL_SPARSE_NON_UNIT};
        const source<Form> handle(a, {QEL_SPARSE_CSR, base});
        // The hint has to come before optimize, which builds the record read below.
        ASSERT_EQ(Form::symgs_hint(handle, 10, &descr, 1), 0);
        ASSERT_EQ(Form::optimize(handle), 0);
        const auto* r = handle->opt_record_1->sliced_lu_2;
        ASSERT_TRUE(r);
        const auto& m = *handle->storage_record;
        const T* values = static_cast<const T*>(m.values);

        auto expected = start, ours = start;
        // Both y start as poison, so a row that is not written cannot pass.
        auto y_expected = narrow_all<T>(wide_vector(n, widen(poison<T>)));
        auto y_ours = y_expected;
        ASSERT_EQ(reference::step_and_product(I(n), values, m.starts, m.ends, m.indices, alpha,
                                              b.data(), expected.data(), y_expected.data(), &descr),
                  0);
        sliced_gauss_seidel(*r, threads, alpha, b.data(), ours.data(), y_ours.data());
        EXPECT_TRUE(within(ours, widen_all(expected), 16 * epsilon<T>));
        // The bound is wider than for x, because the product carries the errors of x, multiplied
        // by diagonals of up to 12, and adds its own.
        EXPECT_TRUE(within(y_ours, widen_all(y_expected), 256 * epsilon<T>));
        auto alone = start;
        // A null y selects the backward kernel that keeps no sums, and x must still agree in every
        // bit. The cast is needed because T cannot be deduced from a bare nullptr.
        sliced_gauss_seidel(*r, threads, alpha, b.data(), alone.data(), static_cast<T*>(nullptr));
        EXPECT_TRUE(same_bits(alone, ours));
      }
    }
  }
}

}  // namespace
}  // namespace qel::test
