// The roads of a general product, and the one place where a call's road is chosen.
#pragma once

#include "blas/gemm/call.h"
#include "blas/kernels/pack.h"
#include "blas/kernels/shortcuts.h"
#include "blas/kernels/tiny.h"

namespace qel::blas {

enum class gemm_road {
  none,        ///< C is empty.
  tn_small_n,  ///< The kernel for a few columns against a transposed A.
  nn_n2,       ///< The kernel for two long columns of C.
  tiny,        ///< The fixed-order kernel of the tiny complex products.
  beta_only,   ///< C := beta C.
  selfpack,    ///< The driver whose kernels pack as they go, without pack buffers.
  direct,      ///< The direct routine, on the caller's arrays.
  blocked,     ///< The driver through pack buffers, which the slots of the kernel info run.
};

// The thresholds of the roads.

/// The two-column kernel pays for long, shallow columns.
inline constexpr index nn_n2_min_rows = 501, nn_n2_max_depth = 99;
/// The tiny complex kernel takes at least three rows and columns.
inline constexpr index tiny_min_size = 3;
/// Below these sizes a product is thin enough for the self-packing kernels: n, or m with a plain A,
/// and m with a transposed A.
inline constexpr index selfpack_thin = 96, selfpack_thin_transposed = 48;
/// Below these sizes of C a product is too small to pay for packing; they are also the minimum
/// sizes of the kernel info. The depth's is not tested here.
template <class T>
inline constexpr index packing_min_m = by_type<T>(12, 8, 8, 4);
template <class T>
inline constexpr index packing_min_n = tile_columns<T>;
inline constexpr index packing_min_k = 4;

/// The road of a call, with the reason for each. The blocked driver's own choices (the packed-A
/// driver, the kernels for the later processor) come from the kernel map, in the slots.
template <class T>
gemm_road choose_road(const gemm_call<T>& call) {
  const index m = call.m, n = call.n, k = call.k;
  if (m < 1 || n < 1) return gemm_road::none;
  if constexpr (is_complex<T>) {
    // Tiny products read in a fixed order, and add to C; a beta other than one goes elsewhere.
    const bool tiny = min(m, n) >= tiny_min_size && k >= 1 && max(max(m, n), k) <= tiny_max_size;
    if (tiny && call.beta == one<T>) return gemm_road::tiny;
  } else if (k >= 1 && call.b_plain()) {
    // A few columns of C, where each column of the transposed A is read once for all of them.
    if (call.a_letter == trans_letter::t && n >= tn_small_n_min && n <= tn_small_n_max)
      return gemm_road::tn_small_n;
    // Two long columns of C over a short depth, only in double.
    if (!is_single<T> && call.a_plain() && n == 2 && m >= nn_n2_min_rows && k <= nn_n2_max_depth)
      return gemm_road::nn_n2;
  }
  // With alpha 0 nothing is multiplied: C := beta C, through the slot of the kernel info.
  if (call.alpha == T{}) return gemm_road::beta_only;
  if constexpr (!is_complex<T>) {
    // Thin real products: their panels are too small for the pack buffers to pay.
    if (!call.a_plain()) {
      if (m < selfpack_thin_transposed && !(n > m && k > m)) return gemm_road::selfpack;
    } else if (n < selfpack_thin || (m < selfpack_thin && (is_single<T> || call.b_plain()))) {
      return gemm_road::selfpack;
    }
  }
  // Less than a tile of C across the packed panels: a transposed A against a plain B is packed
  // along m, every other product along n.
  const bool along_m = !call.a_plain() && call.b_plain();
  if (along_m ? m < packing_min_m<T> : n < packing_min_n<T>) return gemm_road::direct;
  return gemm_road::blocked;
}

}  // namespace qel::blas
