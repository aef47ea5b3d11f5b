// The 16-bit tiles. Each sum of C is one chain over the pairs of depth steps in rising order,
// saturated after each pair, whatever the shape of its tile. The columns of B go in panels of 28
// while they last, then one of 16, then one at a time; a single column would wait on its one chain,
// so it takes up to 8 row panels at once.
#include <array>
#include <cstring>

#include "blas/integer_gemm/integer_gemm.h"
#include "simd/emulated.h"
#include "simd/processor.h"

namespace qel::blas {
namespace {

using lanes32 = simd::vec<std::int32_t>;
static_assert(lanes32::lanes == packed_rows);

/// How a tile takes a pair of depth steps: by the processor's 16-bit dot product, or by its
/// stand-in. Both give the same sum.
/// The pair of B comes from memory, or from a register where several row panels share it; then
/// A's pairs come from memory.
struct by_instruction {
  template <class Pairs, class Pair>
  static QEL_INLINE lanes32 pair(Pairs a, Pair b, lanes32 sum) {
    return simd::dot_pairs_instruction(a, b, sum);
  }
};
struct by_stand_in {
  static QEL_INLINE lanes32 pair(lanes32 a, const std::int16_t* b, lanes32 sum) {
    return simd::dot_pairs(a, b, sum);
  }
  static QEL_INLINE lanes32 pair(const std::int32_t* a, lanes32 b, lanes32 sum) {
    return simd::dot_pairs(simd::load(a), b, sum);
  }
};

/// The pair of depth steps at `b`, in every lane.
QEL_INLINE lanes32 broadcast_pair(const std::int16_t* b) {
  std::int32_t pair;
  std::memcpy(&pair, b, sizeof pair);
  return lanes32(pair);
}

/// `Rows` row panels, `panel_step` elements apart, against one column panel of `Width` columns.
/// Rows from `m` on are left alone.
template <class Dot, int Rows, int Width>
QEL_INLINE void panel_product(index groups, const std::int16_t* a, index panel_step,
                              const std::int16_t* b, std::int32_t* c, index ldc, index m,
                              bool store) {
  std::array<lanes32, Rows * Width> sums{};
  // A pointer for each row panel, so that the steps of a group are offsets from it.
  std::array<const std::int16_t*, Rows> panels;
  QEL_UNROLL for (int r = 0; r < Rows; ++r) panels[r] = a + r * panel_step;
  for (index g = 0; g < groups; ++g, b += Width * packed_depth) {
    QEL_UNROLL for (int q = 0; q < 4; ++q) {
      if constexpr (Width == 1 && Rows > 1) {
        const lanes32 pair = broadcast_pair(b + 2 * q);
        QEL_UNROLL for (int r = 0; r < Rows; ++r) {
          const auto* pairs =
              reinterpret_cast<const std::int32_t*>(panels[r] + q * 2 * packed_rows);
          sums[r] = Dot::pair(pairs, pair, sums[r]);
        }
      } else {
        QEL_UNROLL for (int r = 0; r < Rows; ++r) {
          const lanes32 pairs =
              simd::load(reinterpret_cast<const std::int32_t*>(panels[r] + q * 2 * packed_rows));
          QEL_UNROLL for (int j = 0; j < Width; ++j) {
            lanes32& sum = sums[r * Width + j];
            sum = Dot::pair(pairs, b + j * packed_depth + 2 * q, sum);
          }
        }
      }
    }
    QEL_UNROLL for (int r = 0; r < Rows; ++r) panels[r] += 4 * 2 * packed_rows;
  }
  QEL_UNROLL for (int r = 0; r < Rows; ++r) {
    const auto rows = simd::up_to<std::int32_t>(m - r * packed_rows);
    QEL_UNROLL for (int j = 0; j < Width; ++j) {
      std::int32_t* column = c + r * packed_rows + j * ldc;
      const lanes32 sum = sums[r * Width + j];
      simd::store(column, store ? sum : sum + simd::load(column, rows), rows);
    }
  }
}

template <class Dot>
QEL_INLINE void tiles(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                      std::int32_t* c, index ldc, bool store) {
  const index groups = (kp + 3) / 4, k8 = groups * packed_depth, step = packed_rows * k8;
  // The columns of the panels of 28 and 16; the single ones follow.
  const index wide = n / 28 * 28 + (n % 28 >= 16 ? 16 : 0);
  for (index i0 = 0; i0 < m; i0 += packed_rows) {
    const std::int16_t* panel = a + i0 * k8;
    for (index j0 = 0; j0 < wide; j0 += 28) {
      const std::int16_t* columns = b + j0 * k8;
      std::int32_t* tile = c + i0 + j0 * ldc;
      if (wide - j0 >= 28)
        panel_product<Dot, 1, 28>(groups, panel, step, columns, tile, ldc, m - i0, store);
      else
        panel_product<Dot, 1, 16>(groups, panel, step, columns, tile, ldc, m - i0, store);
    }
  }
  for (index j = wide; j < n; ++j) {
    const std::int16_t* column = b + j * k8;
    for (index i0 = 0; i0 < m;) {
      const std::int16_t* panel = a + i0 * k8;
      std::int32_t* tile = c + i0 + j * ldc;
      const index panels = (m - i0 + packed_rows - 1) / packed_rows;
      if (panels >= 8) {
        panel_product<Dot, 8, 1>(groups, panel, step, column, tile, ldc, m - i0, store);
        i0 += 8 * packed_rows;
      } else if (panels >= 4) {
        panel_product<Dot, 4, 1>(groups, panel, step, column, tile, ldc, m - i0, store);
        i0 += 4 * packed_rows;
      } else if (panels >= 2) {
        panel_product<Dot, 2, 1>(groups, panel, step, column, tile, ldc, m - i0, store);
        i0 += 2 * packed_rows;
      } else {
        panel_product<Dot, 1, 1>(groups, panel, step, column, tile, ldc, m - i0, store);
        i0 += packed_rows;
      }
    }
  }
}

void tiles_by_instruction(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                          std::int32_t* c, index ldc, bool store) {
  tiles<by_instruction>(m, n, kp, a, b, c, ldc, store);
}

void tiles_by_stand_in(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                       std::int32_t* c, index ldc, bool store) {
  tiles<by_stand_in>(m, n, kp, a, b, c, ldc, store);
}

}  // namespace

void integer_tile_kernel(index m, index n, index kp, const std::int16_t* a, const std::int16_t* b,
                         std::int32_t* c, index ldc, bool store) {
  if (kp <= 0 || n <= 0) return;
  (simd::has_pair_dot_product() ? tiles_by_instruction : tiles_by_stand_in)(m, n, kp, a, b, c, ldc,
                                                                            store);
}

}  // namespace qel::blas
