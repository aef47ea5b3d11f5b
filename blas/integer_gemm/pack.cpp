// The packed layouts that the tile kernel reads. Element (i, l) of op(A) lies at
//     (i / 16) 16 K8 + (l / 2) 32 + (i % 16) 2 + l % 2,
// and element (l, j) of op(B), in the column panel (j0, w) of widths 28, then 16, then 1, at
//     j0 K8 + (l / 8) 8 w + (j - j0) 8 + l % 8,
// with K8 the depth rounded up to 8 and zeros wherever there is no element.
#include "blas/integer_gemm/integer_gemm.h"

#include <array>
#include <cstring>

#include "simd/gather.h"
#include "simd/transpose.h"

namespace qel::blas {

namespace {

using words = simd::vec<std::int32_t>;

/// Element l of the 16 rows from `rows` on, widened, with zeros beyond `count` rows. `Contiguous`
/// says that the rows lie side by side and all 16 are there.
template <bool Contiguous, class E, class Rows>
QEL_INLINE words depth_step(const E* rows, index row_step, index count, Rows lanes) {
  if constexpr (Contiguous) {
    return simd::load_widened(rows);
  } else {
    return simd::assemble<std::int32_t>(
        [&](int t) QEL_LAMBDA { return std::int32_t(rows[(t < count ? t : 0) * row_step]); },
        lanes);
  }
}

/// Where a row of A that lies along the depth begins, or zeros for a row past the `count` rows
/// of a panel that has them all only when not `Partial`.
template <bool Partial, class E>
QEL_INLINE const E* row_or_zeros(const E* rows, index ld, index row, index count) {
  alignas(64) static constexpr std::int16_t zeros[packed_rows * 2] = {};
  if constexpr (Partial) {
    if (row >= count) return reinterpret_cast<const E*>(zeros);
  }
  return rows + row * ld;
}

/// The pairs of depth steps l to l + 2 Pairs - 1 of the rows t, t + Pairs, t + 2 Pairs, ... of 16
/// rows that lie along the depth, `ld` apart, for runs of 16 and 8 steps: lanes s Pairs to
/// s Pairs + Pairs - 1 hold the pairs of row t + s Pairs, one word a pair.
template <index Pairs, bool Partial>
QEL_INLINE words pairs_of_rows(const std::int16_t* rows, index ld, index t, index count) {
  // A row is only as aligned as its 16-bit elements, so the loads are of bytes.
  const auto row = [&](index s)
                       QEL_LAMBDA { return row_or_zeros<Partial>(rows, ld, t + s * Pairs, count); };
  static_assert(Pairs == 8 || Pairs == 4);
  constexpr int per_row = int(Pairs) / 4;  // Quarters of the vector from each row.
  return simd::load_quarters<std::int32_t>(
      [&](int q) QEL_LAMBDA { return row(q / per_row) + q % per_row * packed_depth; });
}

template <index Pairs, bool Partial>
QEL_INLINE words pairs_of_rows(const std::int8_t* rows, index ld, index t, index count) {
  const auto row = [&](index s)
                       QEL_LAMBDA { return row_or_zeros<Partial>(rows, ld, t + s * Pairs, count); };
  if constexpr (Pairs == 8) {
    return simd::load_widened_pairs(row(0), row(1));
  } else {
    // The bytes of the first eight words and of the last eight, widened; the even lanes of the
    // two are the low halves of the 16 words, the odd lanes the high halves.
    static_assert(Pairs == 4);
    const auto [low, high] =
        simd::unzip(simd::load_widened(row(0), row(1)), simd::load_widened(row(2), row(3)));
    return (low & words(0xffff)) | (high << 16);
  }
}

/// The depth of 16 rows of A that lie along it, `ld` apart, in runs of 2 Pairs steps: a run is
/// Pairs vectors of Pairs pairs of 16 / Pairs rows each, whose Pairs x Pairs squares transposed are
/// the run's blocks. Moves `block` past the blocks that it writes and adds to the rows' sums.
template <index Pairs, bool Partial, class E>
QEL_INLINE void pack_run(const E* rows, index ld, index count, std::int32_t*& block, words& sum) {
  std::array<words, Pairs> square;
  if constexpr (Pairs == 16) {
    // Rows t and t + 8 fill the halves of vector t with their first 16 steps, and of vector
    // t + 8 with their last 16: the square with its halves already exchanged, a step of the
    // transposition done by the loads. The 8 x 8 squares remain. Bytes widen as they load.
    const auto halves_of = [](const E* first, const E* second) QEL_LAMBDA {
      if constexpr (std::is_same_v<E, std::int8_t>)
        return simd::load_widened_pairs(first, second);
      else
        return simd::load_halves(reinterpret_cast<const std::int32_t*>(first),
                                 reinterpret_cast<const std::int32_t*>(second));
    };
    std::array<std::array<words, 8>, 2> halves;
    QEL_UNROLL for (index t = 0; t < 8; ++t) {
      const E* first = row_or_zeros<Partial>(rows, ld, t, count);
      const E* second = row_or_zeros<Partial>(rows, ld, t + 8, count);
      halves[0][t] = halves_of(first, second);
      halves[1][t] = halves_of(first + 16, second + 16);
    }
    QEL_UNROLL for (int h = 0; h < 2; ++h) {
      simd::transpose(halves[h]);
      QEL_UNROLL for (index t = 0; t < 8; ++t) square[8 * h + t] = halves[h][t];
    }
  } else {
    QEL_UNROLL for (index t = 0; t < Pairs; ++t) {
      square[t] = pairs_of_rows<Pairs, Partial>(rows, ld, t, count);
    }
    simd::transpose(square);
  }
  QEL_UNROLL for (index p = 0; p < Pairs; ++p, block += packed_rows) {
    sum += ((square[p] << 16) >> 16) + (square[p] >> 16);
    simd::store(block, square[p]);
  }
}

/// Runs of 32 depth steps while they last, then of 16 and of 8, over the `count` rows, the others
/// zeros; returns the depth step where they stopped.
template <bool Partial, class E>
QEL_INLINE index pack_pairs_of_rows(index k, const E* rows, index ld, index count,
                                    std::int32_t*& block, words& sum) {
  index l = 0;
  for (; l + 32 <= k; l += 32) pack_run<16, Partial>(rows + l, ld, count, block, sum);
  if (l + 16 <= k) pack_run<8, Partial>(rows + l, ld, count, block, sum), l += 16;
  if (l + 8 <= k) pack_run<4, Partial>(rows + l, ld, count, block, sum), l += 8;
  return l;
}

/// One micro-panel of A, a 64-byte block per pair of depth steps whose word r holds the pair of
/// row r, and the sums of its rows.
template <bool Contiguous, class E>
QEL_INLINE void pack_rows(index k, index k8, const E* rows, index row_step, index depth_step_size,
                          index count, std::int32_t* block, std::int32_t* sums) {
  words sum{};
  index l = 0;
  if constexpr (!Contiguous) {
    if (depth_step_size == 1) {
      l = count == packed_rows ? pack_pairs_of_rows<false>(k, rows, row_step, count, block, sum)
                               : pack_pairs_of_rows<true>(k, rows, row_step, count, block, sum);
    }
  }
  const auto lanes = simd::up_to<std::int32_t>(count);
  const auto step = [&](index l) QEL_LAMBDA {
    return depth_step<Contiguous>(rows + l * depth_step_size, row_step, count, lanes);
  };
  for (; l + 1 < k; l += 2, block += packed_rows) {
    const words low = step(l), high = step(l + 1);
    sum += low + high;
    simd::store(block, (low & words(0xffff)) | (high << 16));
  }
  if (l < k) {
    const words low = step(l);
    sum += low;
    simd::store(block, low & words(0xffff));
    l += 2, block += packed_rows;
  }
  for (; l < k8; l += 2, block += packed_rows) simd::store(block, words{});
  if (sums) simd::store(sums, sum, lanes);
}

/// The whole groups of depth steps of four 16-bit columns that lie along the depth, `ld` apart:
/// one vector a group, which is the 16 words of the four columns there. Returns the columns' sums.
QEL_INLINE std::array<std::int32_t, 4> pack_four_columns(index groups, const std::int16_t* from,
                                                         index ld, std::int32_t* to,
                                                         index group_step) {
  words sum{};
  for (index g = 0; g < groups; ++g, to += group_step) {
    const words pairs = simd::load_quarters<std::int32_t>(
        [&](int q) QEL_LAMBDA { return from + q * ld + g * packed_depth; });
    sum += ((pairs << 16) >> 16) + (pairs >> 16);
    simd::store(to, pairs);
  }
  std::array<std::int32_t, 4> sums{};
  for (int q = 0; q < 4; ++q) {
    std::uint32_t column = 0;
    for (int t = 0; t < 4; ++t) column += std::uint32_t(sum[4 * q + t]);
    sums[q] = std::int32_t(column);
  }
  return sums;
}

/// The same for four 8-bit columns: a vector holds the widened bytes of a group of two columns,
/// and the even and odd lanes of two such vectors are the low and high halves of the 16 words.
QEL_INLINE std::array<std::int32_t, 4> pack_four_columns(index groups, const std::uint8_t* from,
                                                         index ld, std::int32_t* to,
                                                         index group_step) {
  words sum_low{}, sum_high{};
  for (index g = 0; g < groups; ++g, to += group_step) {
    const std::uint8_t* at = from + g * packed_depth;
    const words low = simd::load_widened(at, at + ld),
                high = simd::load_widened(at + 2 * ld, at + 3 * ld);
    sum_low += low, sum_high += high;
    const auto [even, odd] = simd::unzip(low, high);
    simd::store(to, even | (odd << 16));
  }
  std::array<std::int32_t, 4> sums{};
  for (int q = 0; q < 4; ++q) {
    const words& sum = q < 2 ? sum_low : sum_high;
    std::uint32_t column = 0;
    for (int t = 0; t < 8; ++t) column += std::uint32_t(sum[8 * (q % 2) + t]);
    sums[q] = std::int32_t(column);
  }
  return sums;
}

/// 16 columns of B that lie side by side, their rows `ld` apart, over the depth: group by group,
/// the widened depth steps of a pair make one word a column, and the four words of the group's
/// pairs are zipped into the 16 bytes of each column. `at(x, g)` is where column x of group g goes,
/// which for `Side_by_side` columns is 16 bytes after column x - 1; returns the columns' sums.
template <bool Side_by_side, class E, class Place>
QEL_INLINE words pack_sixteen_columns(index k, const E* from, index ld, Place at) {
  words sum{};
  const auto group = [&](index g, index steps) QEL_LAMBDA {
    const E* rows = from + g * packed_depth * ld;
    std::array<words, 4> pairs;
    QEL_UNROLL for (index s = 0; s < 4; ++s) {
      // Steps past the depth are zeros, and not read.
      const words low = 2 * s < steps ? simd::load_widened(rows + 2 * s * ld) : words{},
                  high = 2 * s + 1 < steps ? simd::load_widened(rows + (2 * s + 1) * ld) : words{};
      sum += low + high;
      pairs[s] = (low & words(0xffff)) | (high << 16);
    }
    const auto [even_low, even_high] = simd::zip(pairs[0], pairs[2]);
    const auto [odd_low, odd_high] = simd::zip(pairs[1], pairs[3]);
    const std::array<std::array<words, 2>, 2> columns{simd::zip(even_low, odd_low),
                                                      simd::zip(even_high, odd_high)};
    QEL_UNROLL for (int v = 0; v < 4; ++v) {
      if constexpr (Side_by_side)
        simd::store(reinterpret_cast<std::int32_t*>(at(4 * v, g)), columns[v / 2][v % 2]);
      else
        simd::store_quarters(columns[v / 2][v % 2],
                             [&](int q) QEL_LAMBDA { return at(4 * v + q, g); });
    }
  };
  const index whole = k / packed_depth;
  for (index g = 0; g < whole; ++g) group(g, packed_depth);
  if (k % packed_depth) group(whole, k % packed_depth);
  return sum;
}

/// Op(B) of at least 16 columns stored by its rows: every panel in units of 16 columns, the panel
/// of 28 as two units that share four columns, and the single columns from the last 16 columns of
/// the block, of which only those columns are kept.
template <class E>
[[gnu::noinline]] void pack_b_across(index k, index n, index k8, const E* source, index ld,
                                     std::int16_t* to, std::int32_t* sums) {
  alignas(16) std::int16_t discard[packed_depth];
  const auto unit = [&]<bool Side_by_side>(std::bool_constant<Side_by_side>, index first,
                                           auto at) QEL_LAMBDA {
    const words sum = pack_sixteen_columns<Side_by_side>(k, source + first, ld, at);
    if (sums) simd::store(sums + first, sum);
  };
  index j0 = 0;
  for (index width = 0; n - j0 >= 16; j0 += width) {
    width = n - j0 >= 28 ? 28 : 16;
    std::int16_t* panel = to + j0 * k8;
    for (const index x0 : {index(0), width - 16}) {
      unit(std::true_type{}, j0 + x0, [&](index x, index g) QEL_LAMBDA {
        return panel + (g * width + x0 + x) * packed_depth;
      });
      if (width == 16) break;
    }
  }
  if (j0 < n) {
    const index first = n - 16;
    unit(std::false_type{}, first, [&](index x, index g) QEL_LAMBDA {
      return first + x >= j0 ? to + (first + x) * k8 + g * packed_depth : discard;
    });
  }
}

}  // namespace

template <class E>
void pack_a_panel(index m, index k, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums) {
  if (m < 1 || k < 1) return;
  const index k8 = round_up(k, packed_depth);
  const index row_step = transposed ? ld : 1, depth_step_size = transposed ? 1 : ld;
  for (index i0 = 0; i0 < m; i0 += packed_rows) {
    const index count = min(packed_rows, m - i0);
    const E* rows = source + i0 * row_step;
    auto* block = reinterpret_cast<std::int32_t*>(to + i0 * k8);
    std::int32_t* panel_sums = sums ? sums + i0 : nullptr;
    if (!transposed && count == packed_rows)
      pack_rows<true>(k, k8, rows, row_step, depth_step_size, count, block, panel_sums);
    else
      pack_rows<false>(k, k8, rows, row_step, depth_step_size, count, block, panel_sums);
  }
}

template <class E>
void pack_b_panel(index k, index n, const E* source, index ld, bool transposed, std::int16_t* to,
                  std::int32_t* sums) {
  if (n < 1 || k < 1) return;
  const index k8 = round_up(k, packed_depth);
  if (transposed && n >= 16) return pack_b_across(k, n, k8, source, ld, to, sums);
  const index depth_step = transposed ? ld : 1, column_step = transposed ? 1 : ld;
  std::memset(to, 0, std::size_t(n * k8) * sizeof(std::int16_t));
  // Wide panels of columns that lie along the depth go four columns a vector, but for the depth
  // steps after the last whole group.
  constexpr bool by_vectors = std::is_same_v<E, std::int16_t> || std::is_same_v<E, std::uint8_t>;
  const index groups = transposed || !by_vectors ? 0 : k / packed_depth;
  for (index j0 = 0, width = 0; j0 < n; j0 += width) {
    width = n - j0 >= 28 ? 28 : n - j0 >= 16 ? 16 : 1;
    std::int16_t* panel = to + j0 * k8;
    const index vector_columns = groups > 0 && width > 1 ? width : 0;
    if constexpr (by_vectors) {
      for (index x = 0; x < vector_columns; x += 4) {
        const std::array<std::int32_t, 4> four = pack_four_columns(
            groups, source + (j0 + x) * column_step, ld,
            reinterpret_cast<std::int32_t*>(panel + x * packed_depth), width * packed_depth / 2);
        if (sums)
          for (int q = 0; q < 4; ++q) sums[j0 + x + q] = four[q];
      }
    }
    for (index x = 0; x < width; ++x) {
      const E* from = source + (j0 + x) * column_step;
      const index first = x < vector_columns ? groups * packed_depth : 0;
      // A column's sum wraps, as the vector sums do.
      std::uint32_t sum = sums && x < vector_columns ? std::uint32_t(sums[j0 + x]) : 0;
      for (index l = first; l < k; ++l) {
        const std::int16_t value = from[l * depth_step];
        panel[(l / packed_depth) * packed_depth * width + x * packed_depth + l % packed_depth] =
            value;
        sum += std::uint32_t(value);
      }
      if (sums) sums[j0 + x] = std::int32_t(sum);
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
