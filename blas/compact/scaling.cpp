// C := beta C on the full packs of a compact batch, before a product or a solve.
#include "blas/compact/gemm.h"

namespace qel::blas::compact {

template <class T>
void scale_packs(index packs, index m, index n, T beta, real_t<T>* c, index ldc, index p) {
  using R = real_t<T>;
  using V = simd::vec<R>;
  // With beta exactly 1, C is neither read nor written.
  if ((real_part(beta) == 1 && imag_part(beta) == 0) || m <= 0 || n <= 0) return;
  // A zero beta, of either sign, stores zeros without loading C, so a NaN or infinity there does
  // not survive as it would through a product with 0.
  const bool clear = real_part(beta) == 0 && imag_part(beta) == 0;
  const auto lanes = simd::first<R>(p);
  // Packs lie end to end, ldc * n groups each, so q counts columns through the whole batch: with n
  // = 3, q = 4 is column 1 of pack 1. Rows from m up to ldc keep their contents.
  for (index q = 0; q < packs * n; ++q)
    for (index i = 0; i < m; ++i) {
      R* const to = c + (q * ldc + i) * group_reals<T>(p);
      group_t<T> z{};
      if (!clear) {
        const group_t<T> old = load_group<T>(to, p, lanes);
        if constexpr (is_complex<T>)
          z = mul(old, complex<V>{V(beta.re), V(beta.im)});
        else
          z = V(beta) * old;
      }
      store_group<T>(to, p, z, lanes);
    }
}

template void scale_packs<float>(index, index, index, float, float*, index, index);
template void scale_packs<double>(index, index, index, double, double*, index, index);
template void scale_packs<cfloat>(index, index, index, cfloat, float*, index, index);
template void scale_packs<cdouble>(index, index, index, cdouble, double*, index, index);

}  // namespace qel::blas::compact
