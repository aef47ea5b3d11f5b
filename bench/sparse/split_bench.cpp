// The product and dot of the split storage against a plain loop over the CSR arrays.
#include "bench/sparse/analysed_matrix.h"

namespace qel::bench {
namespace {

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

const cases split_cases([] {
  add("sparse split/d product and dot 27-point 64^3", split_product<double>);
  add("sparse split/c product and dot 27-point 64^3", split_product<cfloat>);
});

}  // namespace
}  // namespace qel::bench
