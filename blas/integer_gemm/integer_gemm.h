// Integer products: C := alpha (op(A) + ao)(op(B) + bo) + beta C + co with 32-bit results.
//
// Both element forms widen into one 16-bit packed layout and share one tile kernel, whose sums
// saturate after each pair of depth steps. The offsets stay out of the panels: the packers form
// row sums of op(A) and column sums of op(B), and a block's 32-bit product h becomes
//
//     h + bo rowsum(A) + ao colsum(B) + kb ao bo        (wrapping)
//
// before alpha, beta and co are applied and the result is rounded by R.
#pragma once

#include "blas/gemm/buffers.h"
#include "qel/blas/integer_gemm.h"
#include "simd/simd.h"
#include "support/options.h"
#include "support/range.h"
#include "support/view.h"

namespace qel::blas {

/// The rows of a block of C, as in the single-precision product.
inline constexpr index integer_block_rows = block_limits<float>.mc;

/// What differs between the two element forms. Each blocks the depth by `limits.kc`, which is also
/// the deepest product that takes one block of depth, the columns by `limits.nc` and the rows by
/// `integer_block_rows`. Their self-packing tile has `selfpack_rows` rows.
template <class A, class B>
struct integer_traits;
template <>
struct integer_traits<std::int16_t, std::int16_t> {
  using offset = std::int16_t;
  static constexpr block_sizes limits{integer_block_rows, 336, 864};
  static constexpr index selfpack_rows = 32;
  static constexpr const char *name = "GEMM_S16S16S32", *entry_name = "XGEMM_S16S16S32";
};
template <>
struct integer_traits<std::int8_t, std::uint8_t> {
  using offset = std::int8_t;
  static constexpr block_sizes limits{integer_block_rows, 224, 672};
  static constexpr index selfpack_rows = 64;
  static constexpr const char *name = "GEMM_S8U8S32", *entry_name = "XGEMM_S8U8S32";
};

/// The packed panels always hold 16-bit values, in pairs of depth steps, 16 rows of A at a time
/// and in groups of 8 depth steps of B, whatever the map's ku says.
inline constexpr index packed_rows = 16, packed_depth = 8;
inline constexpr index packed_size = sizeof(std::int16_t);

/// The widest column panel of B, and tile of the kernel. The panels are 28 wide, then 16, then 1.
inline constexpr index widest_column_panel = 28;

/// Packs the m x k op(A) (k x n op(B)) whose element (i, l) is `at(i, l)`, and forms its sums
/// over k when `sums` is not null.
template <class E>
void pack_a_panel(index m, index k, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums);
template <class E>
void pack_b_panel(index k, index n, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums);

/// C (m x n) += or := the saturated sums of kp pairs of the packed panels.
void integer_tile_kernel(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                         std::int32_t* c, index ldc, bool store);

/// get_bufs of both forms: the panels where the floating-point products place theirs, each array
/// of sums after them on a page of its own, A's first. Returns 1 for a mode that it does not serve.
std::int32_t get_integer_bufs(gemm_int_buffers* buffers);

/// The framework of one element form; see qel/blas/integer_gemm.h.
template <class A, class B>
struct integer_framework {
  static void map_init(gemm_kernel_map& map);
  static void initialize_kernel_info(const gemm_int_op_desc& op, const gemm_int_matrix_desc& a,
                                     const gemm_int_matrix_desc& b, const gemm_int_matrix_desc* c,
                                     const gemm_kernel_map& map, gemm_int_kernel_info& info);
  static void initialize_buffers(const gemm_int_matrix_desc& a, const gemm_int_matrix_desc& b,
                                 const gemm_kernel_map& map, gemm_int_buffers& buffers);
  /// The blocked driver and the packed-A driver: 0 when done, 1 without memory.
  static std::int32_t driver(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                             const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                             gemm_int_buffers* callers, const void* kernel_info);
  static std::int32_t packed_a_driver(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                                      const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                                      gemm_int_buffers* buffers, const void* kernel_info);
  /// The integer road: descriptors, kernel info, then the driver or the scaling.
  static void run(char transa, char transb, char offsetc, index m, index n, index k, float alpha,
                  const A* a, index lda, const typename integer_traits<A, B>::offset* ao,
                  const B* b, index ldb, const typename integer_traits<A, B>::offset* bo,
                  float beta, matrix_view<std::int32_t> c, const std::int32_t* co);
};

/// The double road: one double product of (op(A) + ao) and (op(B) + bo), then R once.
template <class A, class B>
void integer_gemm_in_double(char transa, char transb, char offsetc, index m, index n, index k,
                            float alpha, const A* a, index lda,
                            typename integer_traits<A, B>::offset ao, const B* b, index ldb,
                            typename integer_traits<A, B>::offset bo, float beta,
                            matrix_view<std::int32_t> c, const std::int32_t* co);

}  // namespace qel::blas
