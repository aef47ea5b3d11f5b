// The kernel map: the mode of a call, and the tile shape that goes with it.
#pragma once

#include <iterator>

#include "blas/kernels/vog.h"
#include "qel/blas/gemm_records.h"

namespace qel::blas {

struct map_shape {
  index mr, nr, ku;

  bool operator==(const map_shape&) const = default;
};

/// Forces `shape` on the map, rounds it to `unit`, and fills in the defaults. Returns 1 if the map
/// had that shape.
inline std::int32_t fill_map(gemm_kernel_map& map, map_shape shape, index unit) {
  const bool had_shape = shape == map_shape{map.mr, map.nr, map.ku};
  map.mr = shape.mr, map.mr_rounded = round_up(shape.mr, unit);
  map.nr = shape.nr, map.nr_rounded = round_up(shape.nr, unit);
  map.ku = shape.ku, map.ku_rounded = round_up(shape.ku, unit);
  if (map.mode == gemm_mode_selfpack) map.word0 = 4;
  if (map.word0 == 0) map.word0 = 2;
  if (map.mode == 0) map.mode = gemm_mode_blocked;
  if (map.loop_order == 0) map.loop_order = gemm_order_mkn;
  return had_shape;
}

/// Only single precision has kernels for the later processor.
template <class T>
inline constexpr bool has_vog_kernels = std::is_same_v<T, float>;

template <class T>
bool uses_vog(const gemm_kernel_map& map) {
  return has_vog_kernels<T> && map.alt_packer != 0;
}

template <class T>
std::int32_t kernel_map_fill(gemm_kernel_map* map, const gemm_matrix_desc* = nullptr,
                             const gemm_matrix_desc* = nullptr, const gemm_matrix_desc* = nullptr) {
  const map_shape packed{tile_rows<T>, tile_columns<T>, uses_vog<T>(*map) ? vog_quad : 1};
  const map_shape selfpack{3 * tile_rows<T>, is_complex<T> ? 4 : 8, 1};
  return fill_map(*map, map->mode == gemm_mode_selfpack ? selfpack : packed, tile_rows<T>);
}

/// Everything but the rounded shape, which the fill writes.
template <class T>
void kernel_map_init(gemm_kernel_map& map) {
  map.word0 = map.mode = map.loop_order = map.buffer_source = map.alt_packer = 0;
  map.mr = tile_rows<T>, map.nr = tile_columns<T>, map.ku = 1;
  map.fill = kernel_map_fill<T>;
}

/// Gives a fresh map the mode that the core chose, and fills it.
inline std::int32_t follow_core(const gemm_core_record& thread, bool has_alt_packer,
                                gemm_kernel_map& map) {
  constexpr std::uint32_t modes[] = {
      gemm_mode_blocked, gemm_mode_packed_a, 0, gemm_mode_blocked_alias, 0, gemm_mode_selfpack};
  if (std::uint32_t(thread.kernel_index) < std::size(modes)) map.mode = modes[thread.kernel_index];
  map.alt_packer = has_alt_packer && map.mode != gemm_mode_selfpack && thread.variant == 1;
  return map.fill(&map, nullptr, nullptr, nullptr);
}

}  // namespace qel::blas
