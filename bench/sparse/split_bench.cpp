#include "bench/support/sparse_matrices.h"
#include "qel/sparse.h"
#include "qel/sparse/records.h"
#include "tests/sparse/split/sliced_step.h"

namespace qel::bench {
namespace {

constexpr qel_sparse_structure_descr general{QEL_SPARSE_GENERAL, 0, 0};

template <class T>
struct split_forms;
#define QEL_SPLIT_FORMS(p, T, w, I)                                          \
  template <>                                                                \
  struct split_forms<T> {                                                    \
    static constexpr auto create = QEL_SPARSE_NAME(p##_create_csr, w);       \
    static constexpr auto dotmv = QEL_SPARSE_NAME(p##_dotmv_symgs_ker, w);   \
    static constexpr auto step = QEL_SPARSE_NAME(p##_csr__g_n_symgs_def, w); \
  };
QEL_SPARSE_TYPES(QEL_SPLIT_FORMS, i4, std::int32_t, )

/// A matrix that the Gauss-Seidel analysis has put into split storage.
template <class T>
struct analysed_matrix {
  csr_matrix<T> a;
  qel_sparse_matrix_handle_i4* handle = nullptr;
  const qel_sparse_sliced_lu_record_i4* record = nullptr;

  explicit analysed_matrix(csr_matrix<T> matrix, const qel_sparse_structure_descr& descr = general)
      : a(std::move(matrix)) {
    const std::int32_t n = a.rows();
    split_forms<T>::create(&handle, 0, n, n, a.pointers.data(), a.pointers.data() + 1,
                           a.columns.data(), a.values.data());
    qel_sparse_set_symgs_hint_i4_avx512_kor(handle, QEL_SPARSE_PLAIN, &descr, 1);
    qel_sparse_optimize_i4_avx512_kor(handle);
    record = handle->opt_record_1->sliced_lu_2;
  }
  analysed_matrix(const analysed_matrix&) = delete;
  ~analysed_matrix() { qel_sparse_destroy_i4_avx512_kor(handle); }
};

/// y = A x and the real part of the unconjugated sum of y x, on one thread.
template <class T>
void split_product(race& race) {
  const analysed_matrix<T> m(stencil_matrix<T>(stencil::cube, 64));
  const index n = m.a.rows();
  const array<T> x = uniforms<T>(n, 2);
  array<T> y(n), expected(n);
  real_t<T> ours = 0, theirs = 0;
  const auto run_ours = [&] {
    ours = 0;
    split_forms<T>::dotmv(m.record, &general, x.data(), y.data(), 0, &ours);
  };
  const auto run_plain = [&] {
    plain_csr_product(m.a, x.data(), expected.data());
    theirs = 0;
    for (index i = 0; i < n; ++i) theirs += real_part(mul(expected[i], x[i]));
  };
  run_ours();
  run_plain();
  race.agree(y, expected, 32 * epsilon<T>);
  race.agree(array<real_t<T>>{ours}, array<real_t<T>>{theirs}, 1e-4);
  race.run({.ours = run_ours,
            .peers = {{"plain loop", run_plain}, read_bandwidth(m.a.bytes())},
            .flops = m.a.flops() + (is_complex<T> ? 4.0 : 2.0) * n});
}

/// One Gauss-Seidel step on the upper triangle with a dominant diagonal, on one thread: the
/// sweeps on the analysed storage against the default step on the CSR arrays.
template <class T>
void sliced_step(race& race) {
  constexpr qel_sparse_structure_descr upper{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER,
                                             QEL_SPARSE_NON_UNIT};
  csr_matrix<T> stencil = stencil_matrix<T>(stencil::cube, 64);
  for (index i = 0; i < stencil.rows(); ++i)
    for (index k = stencil.pointers[i]; k < stencil.pointers[i + 1]; ++k)
      if (stencil.columns[k] == i) stencil.values[k] = from_real<T>(30);
  const analysed_matrix<T> m(std::move(stencil), upper);
  const index n = m.a.rows();
  const array<T> b = uniforms<T>(n, 3), start = uniforms<T>(n, 4);
  array<T> x = start, expected = start;
  const auto ours = [&] {
    test::sliced_gauss_seidel(*m.record, 1, one<T>, b.data(), x.data(), static_cast<T*>(nullptr));
  };
  const auto by_default = [&] {
    split_forms<T>::step(std::int32_t(n), m.a.values.data(), m.a.pointers.data(),
                         m.a.pointers.data() + 1, m.a.columns.data(), one<T>, b.data(),
                         expected.data(), &upper);
  };
  ours();
  by_default();
  race.agree(x, expected, 64 * epsilon<T>);
  race.run({.ours = ours, .peers = {{"default step", by_default}, read_bandwidth(m.a.bytes())}});
}

const cases split_cases([] {
  add("sparse symgs/d sliced step 27-point 64^3", sliced_step<double>);
  add("sparse symgs/c sliced step 27-point 64^3", sliced_step<cfloat>);
  add("sparse split/d product and dot 27-point 64^3", split_product<double>);
  add("sparse split/c product and dot 27-point 64^3", split_product<cfloat>);
});

}  // namespace
}  // namespace qel::bench
