// The core's Gauss-Seidel analysis, read back through the split-storage products.
#include "core/threads/team.h"
#include "tests/sparse/handle/fixture.h"
#include "tests/sparse/split/layout.h"

namespace qel::test {
namespace {

template <class Form>
class SplitBuilder : public testing::Test {};
TYPED_TEST_SUITE(SplitBuilder, all_forms);

/// A square matrix with small integer entries and a diagonal; some rows hold only that.
sparse_matrix with_diagonal(index n, bool complex) {
  random_source random(n);
  sparse_matrix a = random_matrix(random, n, n, {complex}, {0, 3, 7, 1, 12, 2});
  for (index i = 0; i < n; ++i) {
    auto& row = a.rows[i];
    std::erase_if(row, [&](const sparse_entry& e) { return e.column == i; });
    row.insert(row.begin() + index(row.size()) / 2, {i, wide(2 + i % 3, complex ? -1 : 0)});
  }
  return a;
}

/// The matrix that the analysis of `descr` stands for: one triangle and its transpose, or all.
wide_vector meant(const wide_vector& stored, index n, const qel_sparse_structure_descr& descr) {
  const bool one = descr.matrix_type == QEL_SPARSE_SYMMETRIC && descr.fill_mode != QEL_SPARSE_FULL;
  const bool lower = descr.fill_mode == QEL_SPARSE_LOWER;
  wide_vector dense(n * n);
  for (index i = 0; i < n; ++i)
    for (index j = 0; j < n; ++j) {
      const wide v = stored[i * n + j];
      if (i == j || !one) {
        dense[i * n + j] += v;
      } else if ((j < i) == lower) {
        dense[i * n + j] += v;
        dense[j * n + i] += v;
      }
    }
  return dense;
}

template <class Form>
const sparse_sliced_lu_record<typename Form::integer>* analysed(const source<Form>& a) {
  return a->opt_record_1 ? a->opt_record_1->sliced_lu_2 : nullptr;
}

TYPED_TEST(SplitBuilder, StoresTheMatrixThatTheHintNames) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = split_kernels<T, I>;
  const index threads = std::max(1, core::team_size());
  for (const index n : {1, 5, 67}) {
    const sparse_matrix a = with_diagonal(n, is_complex<T>);
    for (const auto& descr :
         {qel_sparse_structure_descr{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, 50},
          {QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER, 51},
          {QEL_SPARSE_GENERAL, 0, 0}}) {
      // A pattern, without values, stands for the matrix whose entries are ones.
      for (const auto& [base, pattern] : {std::pair{0, false}, {1, false}, {1, true}}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " fill " << descr.fill_mode << " base "
                                        << base << (pattern ? " pattern" : ""));
        const source<Form> handle(a, {QEL_SPARSE_CSR, base, /*scattered*/ true, pattern});
        ASSERT_EQ(handle.status, 0);
        ASSERT_EQ(Form::symgs_hint(handle, 10, &descr, 1), 0);
        ASSERT_EQ(Form::optimize(handle), 0);
        const auto* r = analysed(handle);
        ASSERT_TRUE(r);
        const index h = r->slice_height;
        EXPECT_EQ(h, (std::is_same_v<T, double> ? 8 : 128 / index{sizeof(T)}));
        // Tasks cover every row once; only the matrix's last chunk may be partial.
        std::vector<int> covered(n);
        for (index t = 0; t < threads; ++t)
          for (index k = r->thread_task_ptr[t]; k < r->thread_task_ptr[t + 1]; ++k) {
            const index b = r->task_block[k];
            const index first = r->block_row_ptr[b], end = r->block_row_ptr[b + 1];
            EXPECT_TRUE(end == n || (end - first) % h == 0);
            for (index i = first; i < end; ++i) ++covered[i];
          }
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int c) { return c == 1; }));

        random_source random(7);
        const auto x = random.small_integers<T>(n);
        const wide_vector dense = meant(dense_of<Form>(*handle.handle), n, descr);
        wide_vector expected(n);
        wide dot = 0;
        for (index i = 0; i < n; ++i) {
          for (index j = 0; j < n; ++j) expected[i] += dense[i * n + j] * widen(x[j]);
          dot += expected[i] * widen(x[i]);
        }
        auto y = narrow_all<T>(wide_vector(n, widen(poison<T>)));
        real_t<T> result = 0;
        for (index t = 0; t < threads; ++t)
          kernels::dotmv(r, &general, x.data(), y.data(), I(t), &result);
        EXPECT_TRUE(same_values(y, expected));
        EXPECT_TRUE(same_values(result, wide(dot.real())));
        for (index i = 0; i < n; ++i) {
          EXPECT_TRUE(same_values(static_cast<const T*>(r->diag)[i], dense[i * n + i]));
          EXPECT_TRUE(within(static_cast<const T*>(r->inv_diag)[i], 1.0L / dense[i * n + i],
                             4 * epsilon<T>));
        }
      }
    }
  }
}

/// The count of threads at optimize changes the blocks and tasks of the analysis, and so the
/// partial sums of a dot product, but no element of y: on values with every digit in use, each
/// plan's products give the bits of the plan for one thread, run thread after thread.
TYPED_TEST(SplitBuilder, EveryPlannedCountGivesTheSameProducts) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  using kernels = split_kernels<T, I>;
  const index n = 1001;
  random_source random(n);
  sparse_matrix a = random_matrix(random, n, n, {is_complex<T>, digits::all}, {0, 3, 7, 1, 30});
  for (index i = 0; i < n; ++i) {
    std::erase_if(a.rows[i], [&](const sparse_entry& e) { return e.column == i; });
    a.rows[i].push_back({i, wide(2 + i % 3, 0)});
  }
  random_source for_x(3);
  const auto x = for_x.uniforms<T>(n);
  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, 50};
  std::vector<T> first_y, first_dot_y;
  for (const int threads : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const core::scoped_settings planned({.threads = threads});
    const source<Form> handle(a, {QEL_SPARSE_CSR});
    ASSERT_EQ(Form::symgs_hint(handle, 10, &lower, 1), 0);
    ASSERT_EQ(Form::optimize(handle), 0);
    const auto* r = analysed(handle);
    ASSERT_TRUE(r);
    std::vector<T> y(n, poison<T>), dot_y(n, poison<T>);
    real_t<T> result = 0;
    for (int t = 0; t < threads; ++t) {
      kernels::mv(r, &lower, x.data(), y.data(), I(t));
      kernels::dotmv(r, &lower, x.data(), dot_y.data(), I(t), &result);
    }
    if (threads == 1) {
      first_y = y, first_dot_y = dot_y;
    } else {
      EXPECT_TRUE(same_bits(y, first_y));
      EXPECT_TRUE(same_bits(dot_y, first_dot_y));
    }
  }
}

/// set_value on a diagonal entry changes the analysed diagonal only where the analysis took that
/// entry, the row's last in its own column: the record then holds what analysing the changed
/// arrays gives.
TYPED_TEST(SplitBuilder, SetValueChangesTheDiagonalThatTheAnalysisTook) {
  using Form = TypeParam;
  using T = typename Form::element;
  using I = typename Form::integer;
  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, 50};
  // Row 1 names its own column twice, 5 and then its diagonal entry 3.
  std::vector<I> starts{0, 1, 4, 6}, columns{0, 1, 0, 1, 2, 1};
  const std::vector<T> stored{make<T>(2), make<T>(5), make<T>(1),
                              make<T>(3), make<T>(4), make<T>(1)};
  const auto analysed_arrays = [&](std::vector<T>& values, owned_handle<Form>& a) {
    EXPECT_EQ(Form::create_csr(&a.handle, 0, 3, 3, starts.data(), starts.data() + 1, columns.data(),
                               values.data()),
              0);
    EXPECT_EQ(Form::symgs_hint(a, 10, &lower, 1), 0);
    EXPECT_EQ(Form::optimize(a), 0);
    return a->opt_record_1 ? a->opt_record_1->sliced_lu_2 : nullptr;
  };
  for (const index i : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    std::vector<T> values = stored, changed = stored;
    owned_handle<Form> a, fresh;
    const auto* set = analysed_arrays(values, a);
    ASSERT_TRUE(set);
    ASSERT_EQ(Form::set_value(a, I(i), I(i), make<T>(8)), 0);
    changed[starts[i]] = make<T>(8);  // The first entry in column i.
    const auto* anew = analysed_arrays(changed, fresh);
    ASSERT_TRUE(anew);
    for (index r = 0; r < 3; ++r) {
      EXPECT_TRUE(same_values(static_cast<const T*>(set->diag)[r],
                              widen(static_cast<const T*>(anew->diag)[r])));
      EXPECT_TRUE(same_values(static_cast<const T*>(set->inv_diag)[r],
                              widen(static_cast<const T*>(anew->inv_diag)[r])));
    }
  }
}

/// A row without a diagonal refuses the analysis; a second analysis replaces the first record;
/// a refused allocation leaves nothing behind, and the handle's destroy frees all the record owns.
TYPED_TEST(SplitBuilder, RefusalsAndReplacement) {
  using Form = TypeParam;
  using T = typename Form::element;
  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, 50};
  {
    sparse_matrix a = with_diagonal(9, is_complex<T>);
    std::erase_if(a.rows[4], [](const sparse_entry& e) { return e.column == 4; });
    const source<Form> handle(a, {QEL_SPARSE_CSR});
    ASSERT_EQ(Form::symgs_hint(handle, 10, &lower, 1), 0);
    EXPECT_EQ(Form::optimize(handle), 0);
    EXPECT_FALSE(analysed(handle));
  }
  const sparse_matrix a = with_diagonal(23, is_complex<T>);
  const index live = core::live_blocks();
  int met = 0;
  const int refusals = refuse_each_allocation([&] {
    const source<Form> handle(a, {QEL_SPARSE_CSR});
    if (handle.status != 0 || Form::symgs_hint(handle, 10, &lower, 1) != 0) return;
    if (Form::optimize(handle) != 0) return;
    const auto* first = analysed(handle);
    if (!first) {
      // Refused inside the analysis, which attached nothing.
      EXPECT_TRUE(refusal_met());
      ++met;
      return;
    }
    if (Form::symgs_hint(handle, 10, &general, 1) != 0 || Form::optimize(handle) != 0) return;
    if (refusal_met()) return;
    EXPECT_NE(analysed(handle), first);
    EXPECT_TRUE(analysed(handle));
  });
  EXPECT_GT(refusals, 0);
  EXPECT_GT(met, 0);
  EXPECT_EQ(core::live_blocks(), live);
}

}  // namespace
}  // namespace qel::test
