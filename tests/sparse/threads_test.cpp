// The work that the core's sparse drivers share among threads, on fewer threads than it was planned
// for. In the child of a fork every team of the core runs on the calling thread alone; .ci/threads
// also runs these under OMP_THREAD_LIMIT and OMP_DYNAMIC, which can grant fewer threads than
// team_size counted on.
#include "core/threads/team.h"
#include "qel/core.h"
#include "tests/sparse/handle/fixture.h"
#include "tests/sparse/split/layout.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

#ifndef _WIN32

template <class Form>
class FewerThreads : public testing::Test {};
TYPED_TEST_SUITE(FewerThreads, all_forms);

/// What the products split over a team, and the split storage laid out for one, give: spmm and
/// syrk of a matrix with values of full mantissa, and y and the dot product of the Gauss-Seidel
/// split storage's products, run for every thread of the plan.
template <class Form>
std::vector<wide_vector> shared_work(const sparse_matrix& a_matrix, const sparse_matrix& square) {
  using T = typename Form::element;
  using I = typename Form::integer;
  std::vector<wide_vector> out;
  const source<Form> a(a_matrix, {QEL_SPARSE_CSR, 1});
  owned_handle<Form> product, squares;
  if constexpr (std::is_same_v<I, std::int32_t>) {
    if (qel_sparse_spmm_i4_avx512_kor(11, a, a, &product.handle) != 0) return {};
    if (qel_sparse_syrk_i4_avx512_kor(10, a, &squares.handle) != 0) return {};
  } else {
    if (qel_sparse_spmm_i8_avx512_kor(11, a, a, &product.handle) != 0) return {};
    if (qel_sparse_syrk_i8_avx512_kor(10, a, &squares.handle) != 0) return {};
  }
  out.push_back(dense_of<Form>(*product.handle));
  out.push_back(dense_of<Form>(*squares.handle));

  const qel_sparse_structure_descr lower{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_LOWER, 50};
  const source<Form> s(square, {QEL_SPARSE_CSR});
  if (Form::symgs_hint(s, 10, &lower, 1) != 0 || Form::optimize(s) != 0) return {};
  const auto* r = s->opt_record_1 ? s->opt_record_1->sliced_lu_2 : nullptr;
  if (!r) return {};
  random_source random(5);
  const auto x = random.uniforms<T>(square.size());
  std::vector<T> y(square.size(), poison<T>);
  real_t<T> result = 0;
  // The analysis planned for the threads that team_size answered, which the child answers too.
  const index planned = std::max(1, core::team_size());
  for (index t = 0; t < planned; ++t)
    split_kernels<T, I>::dotmv(r, &lower, x.data(), y.data(), I(t), &result);
  out.push_back(widen_all(y));
  out.push_back({widen(result)});
  return out;
}

/// Work planned for four threads completes in a child, where it runs on one, with the bits of the
/// parent, which itself may get fewer threads than four.
TYPED_TEST(FewerThreads, AForkedChildGetsTheParentsBits) {
  using Form = TypeParam;
  using T = typename Form::element;
  const core::scoped_settings four({.threads = 4});
  random_source random;
  const sparse_matrix a = random_matrix(random, 300, 200, {is_complex<T>, digits::all}, {0, 3, 9});
  sparse_matrix square = random_matrix(random, 500, 500, {is_complex<T>, digits::all}, {0, 4, 9});
  for (index i = 0; i < 500; ++i) {
    std::erase_if(square.rows[i], [&](const sparse_entry& e) { return e.column == i; });
    square.rows[i].push_back({i, wide(3, 0)});
  }
  const std::vector<wide_vector> parent = shared_work<Form>(a, square);
  ASSERT_EQ(parent.size(), 4u);
  EXPECT_TRUE(exits_with_zero_in_child(
      [&] {
        const std::vector<wide_vector> child = shared_work<Form>(a, square);
        if (child.size() != parent.size()) return 1;
        for (std::size_t k = 0; k < child.size(); ++k)
          if (!same_bits(child[k], parent[k])) return 2 + int(k);
        return 0;
      },
      20));
}

#endif

}  // namespace
}  // namespace qel::test
