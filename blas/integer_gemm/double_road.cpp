// The integer product through one double product: op(A) + ao and op(B) + bo are exact in double,
// and so is their product while no sum of it exceeds 2^53.
#include "blas/gemm/gemm.h"
#include "blas/integer_gemm/combination.h"
#include "qel/core/services.h"
#include "simd/transpose.h"
#include "support/buffer.h"

namespace qel::blas {
namespace {

using words = simd::vec<std::int32_t>;
using wide = simd::vec<double>;
constexpr index lanes = words::lanes;

/// Sixteen integers, each plus `offset`, into to[0, 16) in double: exact.
QEL_INLINE void store_widened(double* to, words v, wide offset) {
  simd::store(to, simd::to_double<0>(v) + offset);
  simd::store(to + wide::lanes, simd::to_double<1>(v) + offset);
}

/// to(r, c) := offset + op(from)(r, c) in double over a rows x cols block, op(from)(r, c) being
/// from[r + c ld], or from[c + r ld] when `transposed`. Each element is exact, so the order in
/// which they are formed is free: columns of 16 rows, or squares of 16 x 16 turned in registers.
template <class E>
[[gnu::noinline]] void widen_operand(index rows, index cols, const E* from, index ld,
                                     bool transposed, double offset, double* to, index ld_to) {
  const wide shift(offset);
  const auto element = [&](index r, index c) {
    return offset + double(transposed ? from[c + r * ld] : from[r + c * ld]);
  };
  if (!transposed) {
    for (index c = 0; c < cols; ++c) {
      const E* column = from + c * ld;
      double* out = to + c * ld_to;
      index r = 0;
      for (; r + lanes <= rows; r += lanes)
        store_widened(out + r, simd::load_widened(column + r), shift);
      for (; r < rows; ++r) out[r] = element(r, c);
    }
    return;
  }
  const index whole_rows = rows / lanes * lanes, whole_cols = cols / lanes * lanes;
  for (index c = 0; c < whole_cols; c += lanes) {
    for (index r = 0; r < whole_rows; r += lanes) {
      // The square as two halves of 8 rows, each turned as two squares of 8 x 8: vector q of
      // half h holds, of the rows r + 8h to r + 8h + 7, column c + q in its low lanes and column
      // c + q + 8 in its high lanes, which is what the two conversions to double take apart.
      QEL_UNROLL for (index h = 0; h < 2; ++h) {
        std::array<words, 8> half;
        QEL_UNROLL for (index q = 0; q < 8; ++q) half[q] =
            simd::load_widened(from + c + (r + 8 * h + q) * ld);
        simd::transpose(half);
        QEL_UNROLL for (index q = 0; q < 8; ++q) {
          double* column = to + r + 8 * h + (c + q) * ld_to;
          simd::store(column, simd::to_double<0>(half[q]) + shift);
          simd::store(column + 8 * ld_to, simd::to_double<1>(half[q]) + shift);
        }
      }
    }
    for (index q = c; q < c + lanes; ++q)
      for (index r = whole_rows; r < rows; ++r) to[r + q * ld_to] = element(r, q);
  }
  for (index c = whole_cols; c < cols; ++c)
    for (index r = 0; r < rows; ++r) to[r + c * ld_to] = element(r, c);
}

/// C := R((beta C + alpha P) + t), or R(t + alpha P) without `ReadsC`, column by column, t being
/// co[i] (`ByRow`) or co[j column_step]. The two products are rounded apart.
template <bool ReadsC, bool ByRow>
[[gnu::noinline]] void combine(index m, index n, double alpha, double beta, const double* product,
                               index ld, matrix_view<std::int32_t> c, const std::int32_t* co,
                               index column_step) {
  const wide a(alpha), b(beta);
  for (index j = 0; j < n; ++j) {
    const double* p = product + j * ld;
    std::int32_t* to = &c(0, j);
    const wide fixed(ByRow ? 0.0 : double(co[j * column_step]));
    const auto rows = [&](index i, auto low, auto high, auto all) QEL_LAMBDA {
      const words old = ReadsC ? simd::load(to + i, all) : words{};
      const words by_row = ByRow ? simd::load(co + i, all) : words{};
      const auto half = [&]<int Half>(std::integral_constant<int, Half>, auto part) QEL_LAMBDA {
        const wide scaled = a * simd::load(p + i + Half * wide::lanes, part);
        const wide t = ByRow ? simd::to_double<Half>(by_row) : fixed;
        if constexpr (ReadsC)
          return (b * simd::to_double<Half>(old) + scaled) + t;
        else
          return t + scaled;
      };
      simd::store(to + i,
                  round_saturated(half(std::integral_constant<int, 0>{}, low),
                                  half(std::integral_constant<int, 1>{}, high)),
                  all);
    };
    index i = 0;
    for (; i + lanes <= m; i += lanes) rows(i, simd::whole{}, simd::whole{}, simd::whole{});
    if (i < m)
      rows(i, simd::up_to<double>(m - i), simd::up_to<double>(m - i - wide::lanes),
           simd::up_to<std::int32_t>(m - i));
  }
}

/// The product P (m x n, `ld`) into C with alpha, beta and co as offsetc says.
void combine_product(char offsetc, index m, index n, float alpha, float beta, const double* product,
                     index ld, matrix_view<std::int32_t> c, const std::int32_t* co) {
  const bool by_row = is_letter(offsetc, 'C'), by_column = is_letter(offsetc, 'R');
  const auto run = [&]<bool ReadsC>(std::bool_constant<ReadsC>) {
    if (by_row)
      combine<ReadsC, true>(m, n, alpha, beta, product, ld, c, co, 0);
    else
      combine<ReadsC, false>(m, n, alpha, beta, product, ld, c, co, by_column ? 1 : 0);
  };
  beta != 0 ? run(std::true_type{}) : run(std::false_type{});
}

}  // namespace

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

  widen_operand(m, k, a, lda, a_transposed, double(ao), wide_a.data(), ld_a);
  widen_operand(k, n, b, ldb, b_transposed, double(bo), wide_b.data(), ld_b);
  gemm<double>('N', 'N', m, n, k, 1.0, {wide_a.data(), ld_a}, {wide_b.data(), ld_b}, 0.0,
               {product.data(), ld_a});

  combine_product(offsetc, m, n, alpha, beta, product.data(), ld_a, c, co);
}

template void integer_gemm_in_double<std::int16_t, std::int16_t>(
    char, char, char, index, index, index, float, const std::int16_t*, index, std::int16_t,
    const std::int16_t*, index, std::int16_t, float, matrix_view<std::int32_t>,
    const std::int32_t*);
template void integer_gemm_in_double<std::int8_t, std::uint8_t>(
    char, char, char, index, index, index, float, const std::int8_t*, index, std::int8_t,
    const std::uint8_t*, index, std::int8_t, float, matrix_view<std::int32_t>, const std::int32_t*);

}  // namespace qel::blas
