// The Gauss-Seidel step on the analysed storage against the default step on the CSR arrays. The
// step runs the tests' driver of the sweep kernels, which stands for the library's own: this source
// keeps the library's flags, unlike the other sources of the sparse benchmarks.
#include "bench/sparse/analysed_matrix.h"
#include "tests/sparse/split/sliced_step.h"

namespace qel::bench {
namespace {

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

const cases step_cases([] {
  add("sparse symgs/d sliced step 27-point 64^3", sliced_step<double>);
  add("sparse symgs/c sliced step 27-point 64^3", sliced_step<cfloat>);
});

}  // namespace
}  // namespace qel::bench
