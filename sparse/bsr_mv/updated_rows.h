// The block sizes other than 2 and 3 of y := alpha A x + beta y for a general block-sparse matrix:
// each block row's y cleared or scaled by beta first, then each block's products with alpha x
// added to it, block after block. Where a block's row fits in a vector (by rows), or a complex
// block's column in two (by columns), the block size is a constant and y is held in vectors
// across the block row.
#pragma once

#include "arith/lead.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "sparse/bsr_mv/block_lines.h"
#include "sparse/bsr_mv/selection.h"
#include "support/beta.h"
#include "support/bsr.h"
#include "support/dispatch.h"
#include "support/fold_rows.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::sparse {

/// alpha x over the lanes of a load of x, and for a real alpha, beyond them, the zero of alpha's
/// sign: what alpha 0 gives for a finite alpha, where an infinite one would give NaN and carry it
/// through the fold into every sum.
template <lead Lead, class T, class Lanes>
QEL_INLINE simd::vec<T> scaled_segment(simd::vec<T> alpha, const T* s, Lanes lanes) {
  const auto ax = mul_led<Lead>(alpha, simd::load(s, lanes));
  if constexpr (is_complex<T> || std::is_same_v<Lanes, simd::whole>)
    return ax;
  else
    return simd::select(lanes, ax, alpha & simd::vec<T>(T(-0.0)));
}

/// The sum over q of A(r, q) (alpha x[q]) for a block stored by rows: two accumulators of whole
/// vectors, a masked rest into the first, and one fold. `Lead` names the leader of alpha x.
template <lead Lead = lead::first, class T>
QEL_INLINE T scaled_row_sum(const T* line, const T* s, index b, simd::vec<T> alpha) {
  constexpr sum_schedule schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first};
  const auto add_vector = [&](index q, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto lanes = mask_of<T>(count);
    const auto ax = scaled_segment<Lead>(alpha, s + q, lanes);
    return add_product(simd::load(line + q, lanes), ax, sum);
  };
  return lane_sum<schedule>(b, neutral<T>(), add_vector, [](index, T sum) { return sum; });
}

/// `scaled_row_sum` before its fold: the two accumulators merged, lane by lane.
template <lead Lead = lead::first, class T>
QEL_INLINE simd::vec<T> scaled_row_lanes(const T* line, const T* s, index b, simd::vec<T> alpha) {
  constexpr index lanes = simd::vec<T>::lanes;
  const auto add_vector = [&](index q, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto mask = mask_of<T>(count);
    const auto ax = scaled_segment<Lead>(alpha, s + q, mask);
    return add_product(simd::load(line + q, mask), ax, sum);
  };
  simd::vec<T> first{}, second{};
  index q = 0;
  for (const index blocked = b & -2 * lanes; q < blocked; q += 2 * lanes) {
    first = add_vector(q, simd::whole{}, first);
    second = add_vector(q + lanes, simd::whole{}, second);
  }
  for (; q < b; q += lanes) first = add_vector(q, min(b - q, lanes), first);
  return first + second;
}

/// Lane t is `fold<4, 2, 1>(rows[t])` for the five rows of an s block of 5, the same additions as
/// the rows folded one by one: that tree reaches only a row's first eight lanes, so two rows go
/// into a vector, eight lanes each, and are folded as eight rows of which the last three are zero.
QEL_INLINE simd::vec<float> fold_five_rows(const std::array<simd::vec<float>, 5>& rows) {
  using V = simd::vec<float>;
  const auto pack = [](V a, V b) QEL_LAMBDA {
    return simd::shuffle(a, b, [](int l) { return l < 8 ? l : l + 8; });
  };
  return fold_rows_by<8>(
      tree<4, 2, 1>{},
      std::array<V, 8>{pack(rows[0], rows[1]), pack(rows[2], rows[3]), pack(rows[4], V{})});
}

/// blocks of 5, which gain a little: at the other sizes the masked loads, prefetched, time alike.
template <class T, int Size>
constexpr bool whole_rows_sum_reads() {
  return !is_complex<T> && Size == 5;
}

/// `scaled_rows_sum` of a block that one vector holds (`whole_line_reads`), so r is 0:
/// `scaled_row_lanes` with its loads whole, or for blocks of 5 the plain products, folded by the
/// tree of a row of five.
template <lead Lead, int Size, class T>
QEL_INLINE simd::vec<T> scaled_whole_rows_sum(square_block<T, layout::row_major> block, const T* s,
                                              simd::vec<T> alpha) {
  const auto ax = mul_led<Lead>(alpha, simd::load(s, simd::first<T>(Size)));
  if constexpr (is_single<T> && Size == 5) {
    std::array<simd::vec<T>, 5> five;
    for_each_constant<5>([&](auto t) QEL_LAMBDA {
      five[t] = line_in_block<5, decltype(t)::value>(block.values) * ax;
    });
    return fold_five_rows(five);
  } else {
    std::array<simd::vec<T>, simd::vec<T>::lanes> rows{};
    for_each_constant<Size>([&](auto t) QEL_LAMBDA {
      constexpr int r = decltype(t)::value;
      const auto line = whole_rows_sum_reads<T, Size>()
                            ? line_in_block<Size, r>(block.values)
                            : simd::load(block.line(r), simd::first<T>(Size));
      if constexpr (Size == 5)
        rows[t] = line * ax;
      else
        rows[t] = add_product(line, ax, simd::vec<T>{}) + simd::vec<T>{};
    });
    return fold_rows(rows);
  }
}

/// Lane t is the sum of row r + t of a block stored by rows with alpha x, for the rows of the
/// block from r on that a vector holds; the other lanes are zero. `Size` is the block size where
/// it is a constant, and otherwise 0. Where it is a constant narrower than a vector, a real
/// alpha's lanes beyond it are ±1, its sign: they meet the zeros of x's masked load and give the
/// zero that alpha 0 gives where alpha is finite, and no NaN where it is infinite.
template <lead Lead = lead::first, int Size = 0, class T>
QEL_INLINE simd::vec<T> scaled_rows_sum(square_block<T, layout::row_major> block, index r,
                                        const T* s, simd::vec<T> alpha) {
  if constexpr (whole_line_reads<T, Size>()) {
    return scaled_whole_rows_sum<Lead, Size>(block, s, alpha);
  } else {
    constexpr index lanes = simd::vec<T>::lanes;
    std::array<simd::vec<T>, lanes> rows{};
    const index b = block.size, count = min(b - r, lanes);
    QEL_UNROLL for (index t = 0; t < lanes; ++t) {
      if (t < count) rows[t] = scaled_row_lanes<Lead>(block.line(r + t), s, b, alpha);
    }
    return fold_rows(rows);
  }
}

/// y[r] += the sum of row r of a block stored by rows with alpha x, for all rows: a vector's worth
/// of rows at a time, their lanes folded together.
template <lead Lead = lead::first, class T>
QEL_INLINE void add_scaled_rows(square_block<T, layout::row_major> block, const T* s,
                                simd::vec<T> alpha, T* y) {
  constexpr index lanes = simd::vec<T>::lanes;
  const index b = block.size;
  for (index r = 0; r < b; r += lanes) {
    const auto mask = simd::first<T>(min(b - r, lanes));
    simd::store(y + r, simd::load(y + r, mask) + scaled_rows_sum<Lead>(block, r, s, alpha), mask);
  }
}

/// Block size 5 in z, line by line: y[t] := (sum of the line's first four products with alpha x,
/// folded) + (y[t] + its fifth product).
template <lead Lead = lead::first, layout Order>
QEL_INLINE void five_by_lines(square_block<cdouble, Order> block, const cdouble* s, cdouble alpha,
                              cdouble* y) {
  using V = simd::vec<cdouble>;
  static_assert(V::lanes == 4);
  const auto ax = mul_led<Lead>(simd::broadcast(alpha), simd::load(s));
  const cdouble ax4 = mul_led<Lead>(alpha, s[4]);
  // Lines 0 to 3 at once, a lane each, their heads folded together; line 4 alone.
  std::array<V, 4> products;
  QEL_UNROLL for (int t = 0; t < 4; ++t) products[t] = mul(simd::load(block.line(t)), ax);
  const V fifths = simd::assemble<cdouble>([&](int t) QEL_LAMBDA { return block.line(t)[4]; });
  const V tails = add_product(fifths, simd::broadcast(ax4), simd::load(y));
  simd::store(y, fold_rows(products) + tails);
  const cdouble head = fold_row(mul(simd::load(block.line(4), simd::first<cdouble>(4)), ax));
  y[4] = head + add_product(block.line(4)[4], ax4, y[4]);
}

/// y[t] += line[t] s for t < b, the line leading the products if `Lead` is first.
template <lead Lead, class T>
QEL_INLINE void add_scaled_line(index b, T s, const T* line, T* y) {
  const auto scale = simd::broadcast(s);
  sweep<T>(0, b, [&](index t, auto lanes) QEL_LAMBDA {
    simd::store(y + t,
                add_product_led<Lead>(simd::load(line + t, lanes), scale, simd::load(y + t, lanes)),
                lanes);
  });
}

/// y[t] += B(first + t, c) s for t < n, the column c of a block stored by rows gathered at the
/// block's stride; the entry leads each product.
template <class T>
QEL_INLINE void add_scaled_column(index n, T s, const T* column, index stride, T* y) {
  const auto scale = simd::broadcast(s);
  sweep<T>(0, n, [&](index t, auto lanes) QEL_LAMBDA {
    const auto entry = [&](int l) QEL_LAMBDA -> const T& { return column[(t + l) * stride]; };
    const auto entries = simd::assemble<T>(entry, lanes);
    simd::store(y + t, add_product(entries, scale, simd::load(y + t, lanes)), lanes);
  });
}

/// y += the columns of a complex block of constant size `Size` stored by columns, each scaled by
/// its alpha x[c] and taken in order, y held in `held` (its vectors side by side): the updates of
/// `add_scaled_line`, element for element. Each column is read whole, near the block's end as the
/// block's last vector moved into place; the lanes beyond the block's rows are never stored.
template <lead Lead, int Size, class T, std::size_t Count>
QEL_INLINE void add_held_columns(const T* block, const T* s, T alpha,
                                 std::array<simd::vec<T>, Count>& held) {
  constexpr int width = simd::vec<T>::lanes;
  for_each_constant<Size>([&](auto c) QEL_LAMBDA {
    const auto scale = simd::broadcast(mul_led<Lead>(alpha, s[c]));
    for_each_constant<int(Count)>([&](auto v) QEL_LAMBDA {
      constexpr int start = decltype(c)::value * Size + decltype(v)::value * width;
      held[v] = add_product(load_in_block<Size * Size, start>(block), scale, held[v]);
    });
  });
}

/// The triangle of a diagonal block: for each column c in turn, its rows of the triangle gain
/// B(r, c) (alpha x[c]). Apart, so that the loop over the other blocks keeps its registers.
template <alpha_leads Leads, class T, layout Order>
[[gnu::noinline]] void add_triangle(square_block<T, Order> block, selection chosen, const T* s,
                                    T alpha, T* yi) {
  const index b = block.size;
  for (index c = 0; c < b; ++c) {
    const range part = triangle_part(chosen, false, c, b);
    const T scale = mul_led<Leads.line_x>(alpha, s[c]);
    if constexpr (Order == layout::column_major)
      add_scaled_line<lead::first>(part.size(), scale, block.line(c) + part.begin, yi + part.begin);
    else
      add_scaled_column(part.size(), scale, block.values + part.begin * b + c, b, yi + part.begin);
  }
}

/// The columns of a d block of constant size `Size` from 3 to 8 stored by rows.
template <int Size>
using columns_of = std::array<simd::vec<double>, Size <= 4 ? 4 : 8>;

/// Lane r of columns[q] becomes B(r, q). A row is read as eight elements from its start, or, near
/// the block's end, as the block's last eight moved into place, and the rows are transposed; the
/// lanes and vectors beyond the block hold other values. Filled in place: returned by value, two
/// of the columns were stored to the stack at every block.
template <int Size>
QEL_INLINE void load_block_columns(const double* block, columns_of<Size>& columns) {
  constexpr int area = Size * Size, tail = area - 8;
  for_each_constant<Size>([&](auto r) QEL_LAMBDA {
    constexpr int start = r * Size;
    if constexpr (start + 8 <= area)
      columns[r] = simd::load(block + start);
    else
      columns[r] = simd::shuffle(simd::load(block + tail), [](int l) {
        return (l + decltype(r)::value * Size - Size * Size + 8) & 7;
      });
  });
  simd::transpose(columns);
}

/// `add_triangle` for a d block of constant size from 4 to 8 stored by rows, y held in a register:
/// the same fused steps, column after column, each on the rows of the triangle.
template <int Size>
QEL_INLINE simd::vec<double> add_held_triangle(const double* block, selection chosen,
                                               const double* s, double alpha,
                                               simd::vec<double> held) {
  columns_of<Size> columns{};
  load_block_columns<Size>(block, columns);
  const bool lower = chosen == selection::lower_triangle;
  QEL_UNROLL for (int c = 0; c < Size; ++c) {
    // The lower triangle has the rows from c on, the upper one those up to c.
    const auto rows = lower ? !simd::first<double>(c) : simd::first<double>(c + 1);
    held = simd::fma_where(rows, columns[c], simd::vec<double>(alpha * s[c]), held);
  }
  return held;
}

/// Prefetches the lines of the block values that lie 2 KiB beyond those of the block at p, one a
/// line of the block: the blocks of a row lie back to back. Without it the products with alpha
/// other than 1 by rows read half the bandwidth (blocks of 8: 0.49 of it against 0.79).
template <class T, int Size>
QEL_INLINE void prefetch_ahead(const T* p) {
  constexpr int lines = max(1, Size * Size * int(sizeof(T)) / 64);
  QEL_UNROLL for (int l = 0; l < lines; ++l) simd::prefetch(p, 2048 + 64 * l);
}

/// Any block size, y in memory: each block row's y scaled or cleared, then every block's products
/// with alpha x added to it, block after block.
template <alpha_leads Leads, class T, class I, layout Order>
void updated_rows(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                  selection chosen) {
  const index b = a.size;
  if (b < 1) return;
  const auto alphas = simd::broadcast(alpha);
  for (index i = rows.begin; i < rows.end; ++i) {
    T* yi = y + i * b;
    scale_or_clear(b, beta, yi);
    const auto whole = [&](square_block<T, Order> block, const T* s) QEL_LAMBDA {
      if constexpr (Order == layout::column_major) {
        for (index c = 0; c < b; ++c)
          add_scaled_line<lead::first>(b, mul_led<Leads.line_x>(alpha, s[c]), block.line(c), yi);
      } else if constexpr (std::is_same_v<T, cdouble>) {
        if (b == 5)
          five_by_lines<Leads.dot_x>(block, s, alpha, yi);
        else
          add_scaled_rows<Leads.dot_x>(block, s, alphas, yi);
      } else {
        add_scaled_rows<Leads.dot_x>(block, s, alphas, yi);
      }
    };
    const auto triangle = [&](square_block<T, Order> block, const T* s)
                              QEL_LAMBDA { add_triangle<Leads>(block, chosen, s, alpha, yi); };
    for_each_taken_block(a, i, b, chosen, x, whole, triangle);
  }
}

/// A constant block size `Size` from 4 to a vector's lanes, stored by rows: as `updated_rows`, with
/// the block row's y held in a vector across its blocks. For real values, the lanes of alpha beyond
/// the block are ±1, as `scaled_rows_sum` has them.
template <alpha_leads Leads, int Size, class T, class I>
void held_rows(range rows, bsr_view<T, I, layout::row_major> a, T alpha, T beta, const T* x, T* y,
               selection chosen) {
  constexpr index b = Size;
  constexpr auto lanes = simd::first<T>(Size);
  const auto alphas = [&] QEL_LAMBDA {
    const auto all = simd::broadcast(alpha);
    if constexpr (!is_complex<T> && Size < simd::vec<T>::lanes)
      return simd::select(lanes, all, simd::copysign(simd::vec<T>(T(1)), all));
    else
      return all;
  }();
  for (index i = rows.begin; i < rows.end; ++i) {
    T* yi = y + i * b;
    scale_or_clear(b, beta, yi);
    simd::vec<T> held = simd::load(yi, lanes);
    const auto whole = [&](square_block<T, layout::row_major> block, const T* s) QEL_LAMBDA {
      prefetch_ahead<T, Size>(block.values);
      held = held + scaled_rows_sum<Leads.dot_x, Size>(block, 0, s, alphas);
    };
    const auto triangle = [&](square_block<T, layout::row_major> block, const T* s) QEL_LAMBDA {
      if constexpr (std::is_same_v<T, double>) {
        held = add_held_triangle<Size>(block.values, chosen, s, alpha, held);
      } else {
        simd::store(yi, held, lanes);
        add_triangle<Leads>(block, chosen, s, alpha, yi);
        held = simd::load(yi, lanes);
      }
    };
    for_each_taken_block(a, i, b, chosen, x, whole, triangle);
    simd::store(yi, held, lanes);
  }
}

/// The vectors that hold the `Size` elements of a block row's y, side by side.
template <class T, int Size>
using held_columns =
    std::array<simd::vec<T>, (Size + simd::vec<T>::lanes - 1) / simd::vec<T>::lanes>;

template <int Size, class T>
QEL_INLINE void load_held(const T* yi, held_columns<T, Size>& held) {
  constexpr index width = simd::vec<T>::lanes;
  QEL_UNROLL for (std::size_t v = 0; v < held.size(); ++v) held[v] =
      simd::load(yi + v * width, simd::first<T>(min(Size - index(v) * width, width)));
}

template <int Size, class T>
QEL_INLINE void store_held(T* yi, const held_columns<T, Size>& held) {
  constexpr index width = simd::vec<T>::lanes;
  QEL_UNROLL for (std::size_t v = 0; v < held.size(); ++v)
      simd::store(yi + v * width, held[v], simd::first<T>(min(Size - index(v) * width, width)));
}

/// A complex constant block size `Size` from 4 to two vectors' lanes, stored by columns: as
/// `updated_rows`, with the block row's y held in vectors across its blocks.
template <alpha_leads Leads, int Size, class T, class I>
void held_column_rows(range rows, bsr_view<T, I, layout::column_major> a, T alpha, T beta,
                      const T* x, T* y, selection chosen) {
  constexpr index b = Size;
  for (index i = rows.begin; i < rows.end; ++i) {
    T* yi = y + i * b;
    scale_or_clear(b, beta, yi);
    held_columns<T, Size> held{};
    load_held<Size>(yi, held);
    const auto whole = [&](square_block<T, layout::column_major> block, const T* s) QEL_LAMBDA {
      add_held_columns<Leads.line_x, Size>(block.values, s, alpha, held);
    };
    const auto triangle = [&](square_block<T, layout::column_major> block, const T* s) QEL_LAMBDA {
      store_held<Size>(yi, held);
      add_triangle<Leads>(block, chosen, s, alpha, yi);
      load_held<Size>(yi, held);
    };
    for_each_taken_block(a, i, b, chosen, x, whole, triangle);
    store_held<Size>(yi, held);
  }
}

/// `updated_rows`, with the block size a constant where a block's row fits in a vector, or, for
/// complex blocks stored by columns, where a block's column fits in two.
template <alpha_leads Leads = alpha_leads{}, class T, class I, layout Order>
void updated_rows_of_size(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                          selection chosen = selection::all) {
  if constexpr (Order == layout::row_major) {
    const auto sized = [&](auto size) QEL_LAMBDA {
      held_rows<Leads, size()>(rows, a, alpha, beta, x, y, chosen);
    };
    if (dispatch_range<4, simd::vec<T>::lanes>(a.size, sized)) return;
  } else if constexpr (is_complex<T>) {
    const auto sized = [&](auto size) QEL_LAMBDA {
      held_column_rows<Leads, size()>(rows, a, alpha, beta, x, y, chosen);
    };
    if (dispatch_range<4, 2 * simd::vec<T>::lanes>(a.size, sized)) return;
  }
  updated_rows<Leads>(rows, a, alpha, beta, x, y, chosen);
}

}  // namespace qel::sparse
