// Products with a general matrix and row-major operands. A stretch of C's row stays in registers
// while the entries of A's row are added to it, in storage order.
#pragma once

#include "spblas/csr_mm/product.h"
#include "support/dispatch.h"

namespace qel::spblas {

/// For a slice that ends in its vector number `Vectors`.
template <int Vectors, class T, class I>
void multiply_in_registers(csr_mm<T, I> p, T beta, lead beta_leader) {
  using V = simd::vec<T>;
  // Only the last vector may be partial: with 8 lanes and 36 columns, Vectors is 5 and the last
  // one takes 36 - 32 = 4 lanes.
  const auto last_lanes = simd::first<T>(p.c.width - (Vectors - 1) * V::lanes);
  const auto for_each_vector = [=](auto body) QEL_LAMBDA {
    QEL_UNROLL for (int v = 0; v < Vectors - 1; ++v) body(v, simd::whole{});
    body(Vectors - 1, last_lanes);
  };
  // When beta is zero, C is not read, so a NaN already there cannot reach the result. A NaN beta
  // compares unequal to zero and still takes part.
  const bool reads_c = !(beta == T{}), conjugate = is_complex<T> && conjugates(p.kind.op);
  const V alphas = simd::broadcast(p.alpha), betas = simd::broadcast(beta);

  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const auto row = p.a.row(i);
    prefetch_beyond(row.values, row.columns);
    T* c = &p.c(i + p.kind.base, 0);
    std::array<V, Vectors> sums{};
    if (reads_c) {
      for_each_vector([&](int v, auto lanes) QEL_LAMBDA {
        sums[v] = mul_led(beta_leader, betas, simd::load(c + v * V::lanes, lanes));
      });
    }
    for (index k = 0; k < row.size; ++k) {
      const V value = simd::broadcast(row.values[k]);
      const V factor = mul_led<scalar_lead<T>>(alphas, conjugate ? conj(value) : value);
      const T* b = &p.b(row.columns[k], 0);
      for_each_vector([&](int v, auto lanes) QEL_LAMBDA {
        sums[v] = add_product(simd::load(b + v * V::lanes, lanes), factor, sums[v]);
      });
    }
    // C is written once per row, after all entries are added; a row without entries still stores
    // beta C.
    for_each_vector([&](int v, auto lanes)
                        QEL_LAMBDA { simd::store(c + v * V::lanes, sums[v], lanes); });
  }
}

// The slice selects rows here, and the columns are cut into tiles of at most eight vectors, whose
// count becomes a compile-time constant. With 8 lanes, n = 100 gives tiles of 64 and 36 columns.
// Tiles do not overlap, so each element of C meets beta once, without a separate beta pass.
template <class T, class I>
[[gnu::noinline]] void multiply_by_rows(member kind, const mm_arguments<T, I>& args) {
  constexpr index most_vectors = 8, lanes = simd::vec<T>::lanes, tile = most_vectors * lanes;
  if (args.slice().empty()) return;
  const index n = *args.n;
  const lead beta_leader = is_single<T> && (n == 4 || n == 8) ? lead::first : lead::second;
  for (index j = 0; j < n; j += tile) {
    const auto p = args.operands(kind, args.slice(), {j, min(j + tile, n)});
    dispatch_range<1, most_vectors>(ceil_div(p.c.width, lanes), [&](auto vectors) {
      multiply_in_registers<vectors()>(p, *args.beta, beta_leader);
    });
  }
}

}  // namespace qel::spblas
