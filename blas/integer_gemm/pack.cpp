// The packed layouts that the tile kernel reads. Element (i, l) of op(A) lies at
//     (i / 16) 16 K8 + (l / 2) 32 + (i % 16) 2 + l % 2,
// and element (l, j) of op(B), in the column panel (j0, w) of widths 28, then 16, then 1, at
//     j0 K8 + (l / 8) 8 w + (j - j0) 8 + l % 8,
// with K8 the depth rounded up to 8 and zeros wherever there is no element.
#include "blas/integer_gemm/integer_gemm.h"

#include <cstring>

namespace qel::blas {

template <class E>
void pack_a_panel(index m, index k, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums) {
  if (m < 1 || k < 1) return;
  const index k8 = round_up(k, packed_depth), panels = (m + packed_rows - 1) / packed_rows;
  const index row_step = transposed ? ld : 1, depth_step = transposed ? 1 : ld;
  std::memset(to, 0, std::size_t(panels * packed_rows * k8) * sizeof(std::int16_t));
  for (index i = 0; i < m; ++i) {
    std::int16_t* row = to + (i / packed_rows) * packed_rows * k8 + (i % packed_rows) * 2;
    const E* from = source + i * row_step;
    std::int32_t sum = 0;
    for (index l = 0; l < k; ++l) {
      const std::int16_t value = from[l * depth_step];
      row[(l / 2) * 2 * packed_rows + l % 2] = value;
      sum += value;
    }
    if (sums) sums[i] = sum;
  }
}

template <class E>
void pack_b_panel(index k, index n, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums) {
  if (n < 1 || k < 1) return;
  const index k8 = round_up(k, packed_depth);
  const index depth_step = transposed ? ld : 1, column_step = transposed ? 1 : ld;
  std::memset(to, 0, std::size_t(n * k8) * sizeof(std::int16_t));
  for (index j0 = 0, width = 0; j0 < n; j0 += width) {
    width = n - j0 >= 28 ? 28 : n - j0 >= 16 ? 16 : 1;
    for (index x = 0; x < width; ++x) {
      const E* from = source + (j0 + x) * column_step;
      std::int32_t sum = 0;
      for (index l = 0; l < k; ++l) {
        const std::int16_t value = from[l * depth_step];
        to[j0 * k8 + (l / packed_depth) * packed_depth * width + x * packed_depth +
           l % packed_depth] = value;
        sum += value;
      }
      if (sums) sums[j0 + x] = sum;
    }
  }
}

template void pack_a_panel<std::int16_t>(index, index, const std::int16_t*, index, bool,
                                         std::int16_t*, std::int32_t*);
template void pack_a_panel<std::int8_t>(index, index, const std::int8_t*, index, bool,
                                        std::int16_t*, std::int32_t*);
template void pack_b_panel<std::int16_t>(index, index, const std::int16_t*, index, bool,
                                         std::int16_t*, std::int32_t*);
template void pack_b_panel<std::uint8_t>(index, index, const std::uint8_t*, index, bool,
                                         std::int16_t*, std::int32_t*);

}  // namespace qel::blas
