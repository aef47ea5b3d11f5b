// Products with the diagonal of a matrix. A row is scanned to its end, a vector of columns at a
// time, because every entry on the diagonal counts. A row without one touches neither B nor C.
#pragma once

#include "spblas/core_vectors.h"
#include "spblas/csr_mm/transposed.h"

namespace qel::spblas {

template <class T, class I>
consteval alpha_on diagonal_alpha(member m) {
  const bool rest_is_scalar =
      is_lp64<I> ? m.dense == layout::row_major : m.base == 1 || !conjugates(m.op);
  return std::is_same_v<T, cfloat> && rest_is_scalar ? alpha_on::values_leading_rest
                                                     : alpha_on::values;
}

template <bool Conjugate, alpha_on Place, class T, class I>
void add_diagonal_entries(csr_mm<T, I> p) {
  constexpr index lanes = simd::vec<T>::lanes;
  const auto walk = [&](auto strips) QEL_LAMBDA {
    for (index i = p.rows.begin; i < p.rows.end; ++i) {
      const auto row = p.a.row(i);
      const index pivot = i + p.kind.base;
      const auto add = [&](index k) QEL_LAMBDA {
        const T factor = scaled_value<Place>(row, k, conj_if<Conjugate>(row.values[k]), p.alpha);
        strips([&](index j, auto strip) QEL_LAMBDA {
          const auto term = mul(p.b.load(pivot, j, strip), spread(factor, strip));
          p.c.store(pivot, j, strip, term + p.c.load(pivot, j, strip));
        });
      };
      for (index k = 0; k < row.size; k += lanes) {
        const auto hits =
            column_band{pivot, pivot + 1}.lanes_of<T>(row.columns + k, min(row.size - k, lanes));
        simd::for_each_lane<T>(hits, [&](int lane) QEL_LAMBDA { add(k + lane); });
      }
    }
  };
  with_strips(walk, p.c, p.b);
}

/// C := beta C + alpha B, one contiguous row or column after the other.
template <class T, class I>
[[gnu::noinline]] void identity_product(layout dense, const mm_arguments<T, I>& args) {
  const bool by_rows = dense == layout::row_major;
  const index runs = by_rows ? *args.m : *args.n, length = by_rows ? *args.n : *args.m;
  for (index run = 0; run < runs; ++run) {
    T* c = args.c + run * *args.ldc;
    scale_or_clear(length, *args.beta, c);
    core_axpy<I>(length, *args.alpha, args.b + run * *args.ldb, c);
  }
}

template <member M, class T, class I>
void diagonal_matrix_product(const mm_arguments<T, I>& args) {
  if constexpr (M.unit())
    identity_product(M.dense, args);
  else
    scale_and_add(M, args, add_diagonal_entries<conjugates(M.op), diagonal_alpha<T, I>(M), T, I>);
}

}  // namespace qel::spblas
