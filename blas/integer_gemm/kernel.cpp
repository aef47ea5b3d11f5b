#include <array>

#include "blas/integer_gemm/integer_gemm.h"
#include "simd/emulated.h"

namespace qel::blas {
namespace {

using lanes32 = simd::vec<std::int32_t>;
static_assert(lanes32::lanes == packed_rows);

/// One row block against one column panel of `Width` columns.
template <int Width>
QEL_INLINE void panel_product(index groups, const std::int16_t* a, const std::int16_t* b,
                              std::int32_t* c, index ldc, simd::mask<std::int32_t> rows,
                              bool store) {
  std::array<lanes32, Width> sums{};
  for (index g = 0; g < groups; ++g, b += Width * packed_depth) {
    std::array<lanes32, 4> pairs;
    QEL_UNROLL for (int q = 0; q < 4; ++q) {
      pairs[q] =
          simd::load(reinterpret_cast<const std::int32_t*>(a + (4 * g + q) * 2 * packed_rows));
    }
    QEL_UNROLL for (int j = 0; j < Width; ++j) {
      sums[j] = simd::dot_pairs4(pairs, b + j * packed_depth, sums[j]);
    }
  }
  QEL_UNROLL for (int j = 0; j < Width; ++j) {
    std::int32_t* column = c + j * ldc;
    simd::store(column, store ? sums[j] : sums[j] + simd::load(column, rows), rows);
  }
}

}  // namespace

void integer_tile_kernel(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                         std::int32_t* c, index ldc, bool store) {
  if (kp <= 0 || n <= 0) return;
  const index groups = (kp + 3) / 4, k8 = groups * packed_depth;
  for (index i0 = 0; i0 < m; i0 += packed_rows) {
    const auto rows = simd::up_to<std::int32_t>(m - i0);
    const std::int16_t* panel = a + i0 * k8;
    for (index j0 = 0, width = 0; j0 < n; j0 += width) {
      width = n - j0 >= 28 ? 28 : n - j0 >= 16 ? 16 : 1;
      const std::int16_t* columns = b + j0 * k8;
      std::int32_t* tile = c + i0 + j0 * ldc;
      if (width == 28)
        panel_product<28>(groups, panel, columns, tile, ldc, rows, store);
      else if (width == 16)
        panel_product<16>(groups, panel, columns, tile, ldc, rows, store);
      else
        panel_product<1>(groups, panel, columns, tile, ldc, rows, store);
    }
  }
}

}  // namespace qel::blas
