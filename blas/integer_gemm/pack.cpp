// The packed layouts that the tile kernel reads. Element (i, l) of op(A) lies at
//     (i / 16) 16 K8 + (l / 2) 32 + (i % 16) 2 + l % 2,
// and element (l, j) of op(B), in the column panel (j0, w) of widths 28, then 16, then 1, at
//     j0 K8 + (l / 8) 8 w + (j - j0) 8 + l % 8,
// with K8 the depth rounded up to 8 and zeros wherever there is no element.
#include "blas/integer_gemm/integer_gemm.h"

#include <cstring>

#include "simd/gather.h"

namespace qel::blas {

namespace {

using words = simd::vec<std::int32_t>;

/// Element l of the 16 rows from `rows` on, widened, with zeros beyond `count` rows or past the
/// depth.
template <class E, class Rows>
QEL_INLINE words depth_step(const E* rows, index row_step, index count, Rows lanes) {
  return simd::assemble<std::int32_t>(
      [&](int t) QEL_LAMBDA { return std::int32_t(rows[(t < count ? t : 0) * row_step]); }, lanes);
}

}  // namespace

template <class E>
void pack_a_panel(index m, index k, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums) {
  if (m < 1 || k < 1) return;
  const index k8 = round_up(k, packed_depth);
  const index row_step = transposed ? ld : 1, depth_step_size = transposed ? 1 : ld;
  // One 64-byte block per pair of depth steps: word r holds the pair of row r.
  for (index i0 = 0; i0 < m; i0 += packed_rows) {
    const index count = min(packed_rows, m - i0);
    const auto lanes = simd::up_to<std::int32_t>(count);
    const E* rows = source + i0 * row_step;
    auto* block = reinterpret_cast<std::int32_t*>(to + i0 * k8);
    words sum{};
    for (index l = 0; l < k8; l += 2, block += packed_rows) {
      words low{}, high{};
      if (l < k) low = depth_step(rows + l * depth_step_size, row_step, count, lanes);
      if (l + 1 < k) high = depth_step(rows + (l + 1) * depth_step_size, row_step, count, lanes);
      sum += low + high;
      simd::store(block, (low & words(0xffff)) | (high << 16));
    }
    if (sums) simd::store(sums + i0, sum, lanes);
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
