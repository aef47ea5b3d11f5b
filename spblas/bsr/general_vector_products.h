// The general product of one thread's slice of block rows with a vector:
// y := alpha A x + beta y on the slice's segments of y; beta = 0 never reads y.
//
// The block sizes 2 to 6 keep b row sums per block row and apply alpha to each finished sum: an
// empty block row then gets alpha 0. Any other size scales y first and applies alpha to each block
// entry (zero-based) or to each element of x (one-based); the zero-based sizes 10, 14 and 18 add
// each block's rows to y in groupings of their own.
#pragma once

#include "simd/gather.h"
#include "simd/transpose.h"
#include "spblas/bsr/lane_sums.h"
#include "spblas/bsr/wide_vector_products.h"
#include "spblas/member.h"
#include "support/dispatch.h"
#include "support/lane_sum.h"
#include "support/policy_table.h"

namespace qel::spblas {

/// The order of a block row's b products B(r, c) v_c.
enum class row_order {
  rising,        ///< Left to right, from the first product.
  falling,       ///< fma(B(r, 0), v_0, fma(B(r, 1), v_1, ... B(r, b-1) v_(b-1))).
  second_first,  ///< B(r, 1) v_1, then column 0 fused into it, then columns 2, 3, ... fused.
};

/// How the block sizes 2 to 6 sum a block row. `across` takes the blocks one by one, or a vector
/// of them at a time (block k to lane k mod W); it is folded once per chunk of `chunk` blocks (0:
/// one chunk). A masked rest is one more, partial group; a scalar one goes one block at a time
/// into the block row's total, to which each chunk's fold is added.
struct row_sum_policy {
  sum_schedule across = one_by_one;
  row_order whole = row_order::rising, rest = row_order::rising;
  rounding sums = rounding::separate;  ///< Also of beta y + alpha S.
  index chunk = 0;
};

/// The policy of the block sizes 2 to 6. BsrVectorProducts.SmallBlocksFoldTheirLanesInOrder
/// (tests/spblas/bsr/vector_products_test.cpp) holds the first row in its zero-based d member; no
/// test holds the others bit for bit.
struct block_row_order {
  std::string_view type, base, sizes;
  row_sum_policy policy;
};

namespace block_rows {
using enum row_order;
using enum rounding;
// clang-format off
inline constexpr block_row_order orders[] = {
    // type  base  sizes  across, whole, rest, sums, chunk
    {"sd",   "0",  "*",   {masked_rest, falling, second_first, fused}},
    {"cz",   "0",  "234", {scalar_rest}},
    {"c",    "0",  "56",  {masked_rest, rising, rising, separate, 64}},
    {"z",    "0",  "56",  {scalar_rest, rising, rising, separate, 64}},
    {"s",    "1",  "*",   {one_by_one, second_first, rising, fused}},
    {"dcz",  "1",  "*",   {}},
};
// clang-format on
}  // namespace block_rows

template <class T, int Base>
constexpr row_sum_policy row_sum_policy_of(int size) {
  const block_row_order row =
      member_row(block_rows::orders,
                 {.type = type_letter<T>, .base = char('0' + Base), .size = char('0' + size)});
  return row.policy;
}

/// Whether the whole groups of a real block size are summed lane by lane, as the blocks left over
/// are, rather than with their entries put together into vectors: the same sums, a choice of
/// instructions made by timing: blocks of 2 in s gain a tenth beyond the cache; in d every size
/// loses, by up to a third in the cache, and the other s sizes time alike.
template <class T>
constexpr bool lanes_whole(int size) {
  return size == 2 && is_single<T>;
}

/// The sum of the b products entry(c) x(c) in the given order; the values may be vectors.
template <row_order Order, rounding Rounding, class Entry, class X>
QEL_INLINE auto ordered_sum(index b, Entry entry, X x) {
  if constexpr (Order == row_order::falling) {
    auto sum = mul(entry(b - 1), x(b - 1));
    QEL_UNROLL for (index c = b - 2; c >= 0; --c) sum = add_product(entry(c), x(c), sum);
    return sum;
  } else if constexpr (Order == row_order::second_first) {
    auto sum = add_product(x(0), entry(0), mul(entry(1), x(1)));
    QEL_UNROLL for (index c = 2; c < b; ++c) sum = add_product(x(c), entry(c), sum);
    return sum;
  } else {
    auto sum = mul(entry(0), x(0));
    QEL_UNROLL for (index c = 1; c < b; ++c) sum = add_term<Rounding>(entry(c), x(c), sum);
    return sum;
  }
}

/// y := beta y + scaled, or scaled alone when beta is zero.
template <rounding Rounding, class T>
QEL_INLINE T updated(T beta, bool reads_y, T y, T scaled) {
  return reads_y ? add_term<Rounding>(beta, y, scaled) : scaled;
}

/// Lane l is element(l) for l < present, zero beyond; no other element is read.
template <class T, class Element>
QEL_INLINE simd::vec<T> across(index present, Element element) {
  const auto v = simd::assemble<T>([&](int l) QEL_LAMBDA { return element(l < present ? l : 0); });
  return present == simd::vec<T>::lanes ? v : simd::select(simd::first<T>(present), v, {});
}

/// Visits the Size x Size entries of the first `present` of `lanes` consecutive blocks in rising
/// order of position e = r Size + c, as `visit(e, entries)` with lane l of the vector holding block
/// l's entry and zero in the lanes of absent blocks. Each block's first Size^2 - 1 elements are
/// read as contiguous pieces of `lanes`, one square of pieces at a time transposed in registers,
/// and only the last element is put together across the blocks.
template <int Size, class T, class Visit>
QEL_INLINE void visit_group_entries(const T* blocks, index present, Visit visit) {
  constexpr int W = simd::vec<T>::lanes, count = Size * Size, pieces = (count - 1 + W - 1) / W;
  QEL_UNROLL for (int m = 0; m < pieces; ++m) {
    constexpr int whole = count - 1;
    const int width = whole - m * W < W ? whole - m * W : W;
    simd::square<T> square;
    QEL_UNROLL for (int l = 0; l < W; ++l) square[l] =
        simd::load(blocks + l * count + m * W, simd::first<T>(l < present ? width : 0));
    simd::transpose(square);
    QEL_UNROLL for (int j = 0; j < width; ++j) visit(m * W + j, square[j]);
  }
  visit(count - 1,
        across<T>(present, [&](index l) QEL_LAMBDA { return blocks[l * count + count - 1]; }));
}

/// Adds each row's `ordered_sum` of a group's entries to sums[r] as soon as the row's entries are
/// in, so that one square of pieces and one row are live at a time.
template <int Size, row_order Order, rounding Rounding, class T>
QEL_INLINE void add_group_rows(const T* blocks, index present, const simd::vec<T>* xs,
                               simd::vec<T>* sums) {
  simd::vec<T> line[Size];
  visit_group_entries<Size>(blocks, present, [&](int e, simd::vec<T> entry) QEL_LAMBDA {
    const int r = e / Size, c = e % Size;
    line[c] = entry;
    if (c == Size - 1)
      sums[r] = sums[r] + ordered_sum<Order, Rounding>(
                              Size, [&](index q) QEL_LAMBDA { return line[q]; },
                              [&](index q) QEL_LAMBDA { return xs[q]; });
  });
}

/// The groups of blocks of a chunk that starts at block `begin`, a vector of them at a time: lane l
/// of sums[r] takes row r of the group's block l.
template <int Size, class T, class I, int Base>
struct block_groups {
  static constexpr row_sum_policy P = row_sum_policy_of<T, Base>(Size);
  static constexpr int W = simd::vec<T>::lanes;
  const bsr_vector_product<T, I, Base>& p;
  index begin;
  simd::vec<T>* sums;

  /// The group at k, its entries and x elements put together across the blocks, in `lanes`.
  template <row_order Order, class Lanes>
  QEL_INLINE void add_assembled(index k, Lanes lanes) const {
    const index first = begin + k;
    simd::vec<T> xs[Size];
    QEL_UNROLL for (int c = 0; c < Size; ++c) xs[c] = simd::assemble<T>(
        [&](int l) QEL_LAMBDA { return p.x[p.a.column(first + l) * Size + c]; }, lanes);
    QEL_UNROLL for (int r = 0; r < Size; ++r) {
      const auto entry = [&](index c) QEL_LAMBDA {
        return simd::assemble<T>(
            [&](int l) QEL_LAMBDA { return p.a.values[(first + l) * Size * Size + r * Size + c]; },
            lanes);
      };
      sums[r] = sums[r] + ordered_sum<Order, P.sums>(Size, entry, [&](index c) { return xs[c]; });
    }
  }

  /// The `present` real blocks at k, their segments of x transposed into columns.
  template <row_order Order>
  QEL_INLINE void add_transposed(index k, index present) const {
    const index first = begin + k;
    simd::vec<T> xs[Size];
    if constexpr (Size >= 4) {
      // Each block's segment of x in one load, the segments transposed in registers.
      simd::square<T> segments;
      QEL_UNROLL for (int l = 0; l < W; ++l) {
        const T* segment = p.x + p.a.column(first + (l < present ? l : 0)) * Size;
        segments[l] = simd::load(segment, simd::first<T>(l < present ? Size : 0));
      }
      simd::transpose(segments);
      QEL_UNROLL for (int c = 0; c < Size; ++c) xs[c] = segments[c];
    } else {
      QEL_UNROLL for (int c = 0; c < Size; ++c) xs[c] = across<T>(
          present, [&](index l) QEL_LAMBDA { return p.x[p.a.column(first + l) * Size + c]; });
    }
    add_group_rows<Size, Order, P.sums>(p.a.values + first * Size * Size, present, xs, sums);
  }

  /// A group summed lane by lane: each lane's block on its own, in the group's order, and +0 for
  /// the lanes of absent blocks. The blocks left over always go this way, since a group would cost
  /// its transposes however few it holds.
  template <row_order Order, class Present>
  QEL_INLINE void add_lane_by_lane(index k, Present present) const {
    alignas(simd::vector_bytes) T block_sums[Size][W] = {};
    for (index l = 0; l < present; ++l) {
      const index q = begin + k + l;
      const T* block = p.a.values + q * Size * Size;
      const T* v = p.x + p.a.column(q) * Size;
      QEL_UNROLL for (int r = 0; r < Size; ++r) block_sums[r][l] = ordered_sum<Order, P.sums>(
          Size, [&](index c) { return block[r * Size + c]; }, [&](index c) { return v[c]; });
    }
    QEL_UNROLL for (int r = 0; r < Size; ++r) sums[r] = sums[r] + simd::load(block_sums[r]);
  }

  /// The group at k, whole (`simd::whole`) or of `present` blocks, in the policy's order for it:
  /// complex groups put together across their blocks; real ones transposed, except that whole
  /// groups go lane by lane where `lanes_whole` says so (blocks of 2 in single precision, a choice
  /// made by timing), and the last group lane by lane.
  template <class Present>
  QEL_INLINE void add(index k, Present present) const {
    constexpr bool in_block = std::is_same_v<Present, simd::whole>;
    if constexpr (is_complex<T> && in_block)
      add_assembled<P.whole>(k, present);
    else if constexpr (is_complex<T>)
      add_assembled<P.rest>(k, simd::first<T>(present));
    else if constexpr (in_block && lanes_whole<T>(Size))
      add_lane_by_lane<P.whole>(k, constant<index{W}>{});
    else if constexpr (in_block)
      add_transposed<P.whole>(k, W);
    else
      add_lane_by_lane<P.rest>(k, present);
  }
};

/// sums[r] += the `ordered_sum` of row r of block q with its segment of x, for each row.
template <row_order Order, int Size, class T, class I, int Base>
QEL_INLINE void add_block_rows(const bsr_vector_product<T, I, Base>& p, index q, T* sums) {
  constexpr rounding R = row_sum_policy_of<T, Base>(Size).sums;
  const square_block<T, bsr_arrays<T, I, Base>::order> block{p.a.values + q * Size * Size, Size};
  const T* v = p.x + p.a.column(q) * Size;
  QEL_UNROLL for (int r = 0; r < Size; ++r) sums[r] += ordered_sum<Order, R>(
      Size, [&](index c) { return block(r, c); }, [&](index c) { return v[c]; });
}

/// Each row's W lanes, lane[l][r] for row r, folded into total[r]: added to it where `onto`,
/// else in its place.
template <int W, int Size, class T>
QEL_INLINE void fold_chunk(const T (&lane)[W][Size], bool onto, T* total) {
  QEL_UNROLL for (int r = 0; r < Size; ++r) {
    T lanes_of_row[W];
    for (int l = 0; l < W; ++l) lanes_of_row[l] = lane[l][r];
    const T folded = fold_lanes(lanes_of_row, W);
    total[r] = onto ? folded + total[r] : folded;
  }
}

/// The path of a block size with a body of its own: Size row sums, and alpha on each finished one.
/// Where the policy has as many lanes as a vector, a group of blocks is one vector step: lane l
/// takes the group's block l, whose entries and x elements are put together across the blocks.
template <int Size, class T, class I, int Base>
void general_rows_fixed(const bsr_vector_product<T, I, Base>& p) {
  constexpr row_sum_policy P = row_sum_policy_of<T, Base>(Size);
  static_assert(well_formed(P.across) && P.across.block <= 1 && P.across.accumulators == 1 &&
                !P.across.half_vectors);
  constexpr bool in_vectors = P.across.block == 1;
  constexpr bool scalar_rest = in_vectors && P.across.rest == sum_rest::scalar;
  constexpr int W = in_vectors ? simd::vec<T>::lanes : 1;
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T total[Size] = {};
    const range blocks = p.a.positions(i);
    const index chunk = P.chunk > 0 ? P.chunk : max<index>(blocks.size(), 1);
    for (index begin = blocks.begin; begin < blocks.end; begin += chunk) {
      const index count = min(chunk, blocks.end - begin);
      T lane[W][Size] = {};
      if constexpr (in_vectors) {
        simd::vec<T> sums[Size] = {};
        const block_groups<Size, T, I, Base> groups{p, begin, sums};
        // The groups of whole vectors, then the rest: one more group, or block by block into the
        // block row's total.
        walk_terms<P.across, W>(
            count, [&](index k, auto present) QEL_LAMBDA { groups.add(k, present); }, [] {}, [] {},
            [&](index k) QEL_LAMBDA { add_block_rows<P.rest, Size>(p, begin + k, total); });
        if constexpr (!scalar_rest && P.chunk == 0) {
          // The whole block row in one chunk: each row's lanes fold straight from its vector.
          QEL_UNROLL for (int r = 0; r < Size; ++r) total[r] = fold_row(sums[r]);
          continue;
        }
        QEL_UNROLL for (int r = 0; r < Size; ++r) {
          T parts[W];
          simd::store(parts, sums[r]);
          for (int l = 0; l < W; ++l) lane[l][r] = parts[l];
        }
      } else {
        for (index k = 0; k < count; ++k) add_block_rows<P.whole, Size>(p, begin + k, lane[0]);
      }
      fold_chunk(lane, scalar_rest || P.chunk > 0, total);
    }
    T* out = p.y + i * Size;
    QEL_UNROLL for (int r = 0; r < Size; ++r) out[r] =
        updated<P.sums>(p.beta, reads_y, out[r], mul(p.alpha, total[r]));
  }
}

/// Any other block size: y scaled or cleared, then for each column k of each block
/// y += alpha B(:, k) x[k], with alpha on the entry (zero-based) or on x (one-based).
template <class T, class I, int Base>
void general_rows_any(const bsr_vector_product<T, I, Base>& p) {
  constexpr rounding R = row_sum_policy_of<T, Base>(6).sums;  // The same for every size.
  const index b = p.a.size;
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* out = p.y + i * b;
    for (index r = 0; r < b; ++r) out[r] = reads_y ? mul(p.beta, out[r]) : T{};
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const auto block = p.a.at(q);
      const T* segment = p.x + p.a.column(q) * b;
      for (index k = 0; k < b; ++k) {
        if constexpr (Base == 0) {  // A column of a block by rows, put together lane by lane.
          const auto alpha = simd::broadcast(p.alpha), v = simd::broadcast(segment[k]);
          sweep<T>(0, b, [&](index r, auto lanes) QEL_LAMBDA {
            const auto column =
                simd::assemble<T>([&](int l) QEL_LAMBDA { return block(r + l, k); }, lanes);
            simd::store(out + r, add_term<R>(mul(alpha, column), v, simd::load(out + r, lanes)),
                        lanes);
          });
        } else {
          const T w = is_complex<T> ? mul(p.alpha, segment[k]) : mul(segment[k], p.alpha);
          add_scaled_row<R, T>(b, w, {block.line(k)}, {out});  // A column, by columns.
        }
      }
    }
  }
}

template <int Base, class T, class I>
void general_vector_product(const bsr_vector_product<T, I, Base>& p) {
  const auto fixed = [&](auto size) { general_rows_fixed<size()>(p); };
  if (dispatch_range<2, 6>(p.a.size, fixed)) return;
  if constexpr (Base == 0) {
    const auto wide = [&](auto size) { general_rows_wide<size()>(p); };
    if (dispatch<10, 14, 18>(p.a.size, wide)) return;
  }
  general_rows_any(p);
}

}  // namespace qel::spblas

/// The exports of the vector products; the slice counts block rows from 1, inclusively.
#define QEL_DEFINE_BSR_GEMV(name, T, I)                                                         \
  void name(const I* first, const I* last, const I*, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, const T* beta, T* y) {   \
    using namespace qel::spblas;                                                                \
    constexpr int base = base_of(#name);                                                        \
    const qel::range rows = slice_of(first, last);                                              \
    if (rows.empty()) return;                                                                   \
    general_vector_product<base, T, I>(                                                         \
        {rows, bsr_of<base>(1, *lb, val, indx, pntrb, pntre, 0), *alpha, *beta, x, y});         \
  }
