// The sliced sweeps of a triangle against the CSR row kernel: the library's code alone, built with
// its own flags (bench/CMakeLists.txt), as the sliced storage is the library's.
#include "bench/sparse/stencil_system.h"
#include "core/sparse/sliced_storage.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// One triangle of the 27-point system as the sliced sweep solves it, against the CSR row kernel
/// called row by row in the sweep's order.
void sliced_sweep(race& race, core::sliced_sweep sweep) {
  const stencil_system<double> s(false);
  const index n = s.a.rows();
  const bool forward = sweep == core::sliced_sweep::forward;
  core::sliced_storage<double, std::int32_t> sliced;
  const csr_view<double, std::int32_t> view{s.a.values.data(), s.a.columns.data(),
                                            s.a.pointers.data(), s.a.pointers.data() + 1, 0};
  if (core::build_sliced_storage(view, 0, n, sweep, core::sliced_encoding::lane_masks, 8, sliced) !=
      QEL_SPARSE_SUCCESS)
    return;
  const auto count = std::int32_t(sliced.slice_count), tail = std::int32_t(sliced.tail_rows);
  const array<double> b = uniforms<double>(n, 2);
  array<double> x(n), expected(n);
  array<std::int32_t> order(n);
  for (index k = 0; k < n; ++k) order[k] = std::int32_t(forward ? k : n - 1 - k);
  const index top = sliced.range_start(0).row;
  const auto ours = [&] {
    if (forward)
      qel_sparse_d_sv_fwd_ker_n_i4_avx512_kor(
          8, count, tail, sliced.off_cols.data(), sliced.off_vals.data(),
          sliced.off_step_ptr.data(), sliced.fwd_step_count.data(), sliced.lane_masks.data(),
          nullptr, sliced.in_form.data(), sliced.in_vals.data(), b.data(), x.data(), x.data(),
          sliced.inv_diag.data());
    else
      qel_sparse_d_sv_bwd_ker0_i4_avx512_kor(
          8, count, tail, sliced.off_cols.data(), sliced.off_vals.data(),
          sliced.off_step_ptr.data(), sliced.lane_masks.data() + top, nullptr,
          sliced.in_form.data(), sliced.in_vals.data(), b.data() + top, x.data(), x.data() + top,
          sliced.inv_diag.data() + top);
  };
  const auto rows = [&] {
    auto* const kernel = forward ? qel_sparse_d_csr_ntl_sv_ker_i4_avx512_kor
                                 : qel_sparse_d_csr_ntu_sv_ker_i4_avx512_kor;
    const std::int32_t* pointers = s.a.pointers.data() + (forward ? 0 : 1);
    for (index k = 0; k < n; ++k)
      kernel(0, std::int32_t(k), 1.0, s.a.values.data(), s.a.columns.data(), pointers, order.data(),
             s.diagonals.data(), b.data(), expected.data(), 0);
  };
  ours();
  rows();
  race.agree(x, expected, 32 * epsilon<double>);
  race.run({.ours = ours, .peers = {{"CSR row kernel", rows}, read_bandwidth(s.a.bytes())}});
}

const cases sliced_cases([] {
  add("sparse sliced/d forward 27-point 64^3",
      [](race& race) { sliced_sweep(race, core::sliced_sweep::forward); });
  add("sparse sliced/d backward 27-point 64^3",
      [](race& race) { sliced_sweep(race, core::sliced_sweep::backward); });
});

}  // namespace
}  // namespace qel::bench
