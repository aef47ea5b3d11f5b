// The integer product through one double product: op(A) + ao and op(B) + bo are exact in double,
// and so is their product while no sum of it exceeds 2^53.
#include "blas/gemm/gemm.h"
#include "blas/integer_gemm/combination.h"
#include "qel/core/services.h"
#include "support/buffer.h"

namespace qel::blas {

template <class A, class B>
void integer_gemm_in_double(char transa, char transb, char offsetc, index m, index n, index k,
                            float alpha, const A* a, index lda,
                            typename integer_traits<A, B>::offset ao, const B* b, index ldb,
                            typename integer_traits<A, B>::offset bo, float beta,
                            matrix_view<std::int32_t> c, const std::int32_t* co) {
  constexpr const char* name = integer_traits<A, B>::entry_name;
  if (m < 1 || n < 1) return;
  k = max<index>(k, 0);
  // C reads as T, as on the integer road.
  const bool a_transposed = !is_letter(transa, 'N'), b_transposed = !is_letter(transb, 'N');
  const index ld_a = round_up(m, 64) + 8, ld_b = round_up(k, 64) + 8;
  work_buffer<double> wide_a(ld_a * k, 4096);
  if (qel_serv_check_ptr(wide_a.data(), name)) return;
  work_buffer<double> wide_b(ld_b * n, 4096);
  if (qel_serv_check_ptr(wide_b.data(), name)) return;
  work_buffer<double> product(ld_a * n, 4096);
  if (qel_serv_check_ptr(product.data(), name)) return;

  for (index l = 0; l < k; ++l)
    for (index i = 0; i < m; ++i)
      wide_a[i + l * ld_a] = double(ao) + double(a_transposed ? a[l + i * lda] : a[i + l * lda]);
  for (index j = 0; j < n; ++j)
    for (index l = 0; l < k; ++l)
      wide_b[l + j * ld_b] = double(bo) + double(b_transposed ? b[j + l * ldb] : b[l + j * ldb]);
  gemm<double>('N', 'N', m, n, k, 1.0, {wide_a.data(), ld_a}, {wide_b.data(), ld_b}, 0.0,
               {product.data(), ld_a});

  const bool by_row = is_letter(offsetc, 'C'), by_column = is_letter(offsetc, 'R');
  const double scale = alpha, old_scale = beta;
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m; ++i) {
      const double p = product[i + j * ld_a];
      const double t = co[by_row ? i : by_column ? j : 0];
      std::int32_t& x = c(i, j);
      x = round_saturated(beta != 0 ? (old_scale * double(x) + scale * p) + t : t + scale * p);
    }
}

template void integer_gemm_in_double<std::int16_t, std::int16_t>(
    char, char, char, index, index, index, float, const std::int16_t*, index, std::int16_t,
    const std::int16_t*, index, std::int16_t, float, matrix_view<std::int32_t>,
    const std::int32_t*);
template void integer_gemm_in_double<std::int8_t, std::uint8_t>(
    char, char, char, index, index, index, float, const std::int8_t*, index, std::int8_t,
    const std::uint8_t*, index, std::int8_t, float, matrix_view<std::int32_t>, const std::int32_t*);

}  // namespace qel::blas
