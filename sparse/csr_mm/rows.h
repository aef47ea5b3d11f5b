// One thread's share of C := alpha A B + beta C, A in CSR and B, C dense by rows with the column
// count as their stride.
//
// Real values sum each element's products from +0 in storage order, fused, and end with
// C := fma(sum, alpha, beta C). Complex values scale the row of C by beta first (C leading) and
// then add B(k, j) t, t = val alpha, one entry after the other. A beta of zero never reads C.
#pragma once

#include "arith/lead.h"
#include "support/range.h"
#include "support/sweep.h"

namespace qel::sparse {

/// How t = val alpha is led: by the entry, or, for c at widths without a plan of registers of their
/// own, by alpha.
template <class T>
constexpr lead entry_alpha_lead(index columns) {
  if constexpr (std::is_same_v<T, cfloat>) {
    const bool registers = (columns >= 2 && columns <= 4) || columns == 8 || columns == 16 ||
                           columns == 24 || columns == 32;
    return registers ? lead::first : lead::second;
  }
  return lead::first;
}

template <class T, class I>
void csr_times_rows(range rows, index columns, T alpha, const T* values, const I* column_index,
                    const I* row_begin, const T* b, T* c, T beta, index base) {
  if (rows.empty() || columns < 1) return;
  const bool reads_c = !(beta == T{});
  const auto betas = simd::broadcast(beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    const index first = index{row_begin[i]} - base, end = index{row_begin[i + 1]} - base;
    T* ci = c + i * columns;
    const auto row_of_b = [&](index k)
                              QEL_LAMBDA { return b + (index{column_index[k]} - base) * columns; };
    if constexpr (is_complex<T>) {
      sweep<T>(0, columns, [&](index j, auto lanes) QEL_LAMBDA {
        simd::store(ci + j, reads_c ? mul(simd::load(ci + j, lanes), betas) : simd::vec<T>{},
                    lanes);
      });
      const lead order = entry_alpha_lead<T>(columns);
      for (index k = first; k < end; ++k) {
        const auto t = simd::broadcast(mul_led(order, values[k], alpha));
        const T* bk = row_of_b(k);
        sweep<T>(0, columns, [&](index j, auto lanes) QEL_LAMBDA {
          simd::store(ci + j, simd::load(ci + j, lanes) + mul(simd::load(bk + j, lanes), t), lanes);
        });
      }
    } else {
      const auto alphas = simd::broadcast(alpha);
      sweep<T>(0, columns, [&](index j, auto lanes) QEL_LAMBDA {
        simd::vec<T> sum{};
        for (index k = first; k < end; ++k)
          sum = fma(simd::broadcast(values[k]), simd::load(row_of_b(k) + j, lanes), sum);
        const auto old = reads_c ? betas * simd::load(ci + j, lanes) : simd::vec<T>{};
        simd::store(ci + j, fma(sum, alphas, old), lanes);
      });
    }
  }
}

}  // namespace qel::sparse
