// One thread's share of y := alpha A x + beta y for a general block-sparse matrix: block rows in a
// range, square blocks stored by rows (`bsr0`) or by columns (`bsr1`), any index base.
//
// Two forms of arithmetic run through the family. Block sizes 2 and 3 sum a block row unscaled and
// apply alpha and beta once at the end. Every other size clears or scales y first and adds each
// block's products to it, with alpha put on x. The real members with blocks stored by columns are
// a third design: alpha comes last at every block size.
//
// Complex products: x leads a product with an entry, and with alpha where it scales a column of a
// block stored by columns; alpha leads alpha x in the row sums of blocks stored by rows. An entry
// leads its product with alpha x, y its product with beta, and alpha its product with a sum.
#pragma once

#include "arith/lead.h"
#include "simd/gather.h"
#include "support/beta.h"
#include "support/bsr.h"
#include "support/dispatch.h"
#include "support/fold_rows.h"
#include "support/lane_sum.h"
#include "support/sweep.h"

namespace qel::sparse {

/// The lower triangle or block triangle is meant under fill mode 40, the upper one under any other.
inline bool lower_fill(std::int32_t fill_mode) { return fill_mode == 40; }

/// Which stored blocks of a block row take part, and how much of a diagonal block.
enum class selection {
  all,
  lower_blocks,     ///< The blocks up to the diagonal, each whole.
  upper_blocks,     ///< The blocks from the diagonal on, each whole.
  diagonal_blocks,  ///< The diagonal blocks alone, whole.
  lower_triangle,   ///< As `lower_blocks`, but of a diagonal block its lower triangle and diagonal.
  upper_triangle,   ///< As `upper_blocks`, but of a diagonal block its upper triangle and diagonal.
};

/// Whether the block in block column q of block row i takes part.
inline bool takes(selection s, index i, index q) {
  // Comparisons rather than a switch: a jump table would cost an indirect jump a block.
  const bool lower = s == selection::lower_blocks || s == selection::lower_triangle;
  const bool upper = s == selection::upper_blocks || s == selection::upper_triangle;
  if (s == selection::all) return true;
  return lower ? q <= i : upper ? q >= i : q == i;
}

/// Whether a diagonal block gives only one of its triangles.
inline bool cuts_diagonal(selection s) {
  return s == selection::lower_triangle || s == selection::upper_triangle;
}

/// The columns of row r of a diagonal block that take part, or the rows of column r: the lower
/// triangle has the columns up to r and the rows from r on.
inline range triangle_part(selection s, bool of_row, index r, index b) {
  const bool before = (s == selection::lower_triangle) == of_row;
  return before ? range{0, r + 1} : range{r, b};
}

/// Which factor leads each complex product that carries alpha, as a family orders it.
struct alpha_leads {
  lead dot_x = lead::first;    ///< alpha x, in the row dots of blocks stored by rows.
  lead line_x = lead::second;  ///< alpha x, as the scale of a column update.
  lead sum = lead::first;      ///< alpha times a row sum, at block sizes 2 and 3.
};

/// The additive identity that keeps the sign of every sum it is added to.
template <class T>
constexpr T neutral() {
  return -T{};
}

/// Calls `whole(block, s)` for each block of block row i that `chosen` takes whole, and
/// `triangle(block, s)` for a diagonal block of which it takes one triangle, in stored order; s is
/// the block's segment of x.
template <class T, class I, layout Order, class Whole, class Triangle>
QEL_INLINE void for_each_taken_block(const bsr_view<T, I, Order>& a, index i, index b,
                                     selection chosen, const T* x, Whole&& whole,
                                     Triangle&& triangle) {
  const range blocks = a.positions(i);
  for (index k = blocks.begin; k < blocks.end; ++k) {
    const index q = a.column(k);
    if (!takes(chosen, i, q)) continue;
    const auto block = a.at(k, b);
    const T* s = a.column_segment(x, k);
    if (q == i && cuts_diagonal(chosen))
      triangle(block, s);
    else
      whole(block, s);
  }
}

// Block sizes 2 and 3: one sum a row, kept across the blocks, y written once.

/// sum + the products x[q] A(r, q) over the columns q in `columns`: real values fuse a single one
/// into the sum and chain two or three from the second; complex values add them up first.
template <class T, layout Order>
QEL_INLINE T add_small_row(square_block<T, Order> block, index r, const T* s, range columns,
                           T sum) {
  const index q = columns.begin;
  if constexpr (is_complex<T>) {
    T t = mul(s[q], block(r, q));
    for (index c = q + 1; c < columns.end; ++c) t = t + mul(s[c], block(r, c));
    return sum + t;
  } else {
    if (columns.size() == 1) return fma(s[q], block(r, q), sum);
    T t = s[q + 1] * block(r, q + 1);
    t = fma(s[q], block(r, q), t);
    if (columns.size() == 3) t = fma(s[q + 2], block(r, q + 2), t);
    return sum + t;
  }
}

/// The two row sums of the complex blocks of 2 in `blocks`, every one taken, in vectors: the
/// additions of `add_small_row`, the products of a block from one product of vectors (a block a
/// half of the vector in c, two side by side; a whole vector in z), and the row's sums added into
/// the two lanes of acc in stored order.
template <class T, class I, layout Order>
QEL_INLINE void add_pair_rows(bsr_view<T, I, Order> a, range blocks, const T* x, T* sum) {
  using V = simd::vec<T>;
  constexpr int per_vector = V::lanes / 4;
  constexpr bool by_rows = Order == layout::row_major;
  // Lane l of the products holds block l / 4, and in it row l % 4 / 2 and column l % 2 by rows,
  // column l % 4 / 2 and row l % 2 by columns.
  constexpr int lanes = V::lanes;
  const auto first = [](int l) { return (l / 2 * 4 + (by_rows ? l % 2 * 2 : l % 2)) % lanes; };
  const auto second = [](int l) {
    return (l / 2 * 4 + (by_rows ? l % 2 * 2 + 1 : l % 2 + 2)) % lanes;
  };
  const auto products = [&](index k, index other) QEL_LAMBDA {
    const T* s = a.column_segment(x, k);
    const T* t = a.column_segment(x, other);
    V xs, values;
    if constexpr (per_vector == 2) {
      xs = simd::load_quarters<T>([&](int q) QEL_LAMBDA { return q < 2 ? s : t; });
      values = simd::load_halves(a.values + 4 * k, a.values + 4 * other);
    } else {
      xs = simd::load_halves(s, s);
      values = simd::load(a.values + 4 * k);
    }
    // By rows x[0], x[1] twice over a block, by columns x[0] twice, then x[1].
    if constexpr (!by_rows) xs = simd::shuffle(xs, [](int l) { return l / 4 * 4 + l % 4 / 2; });
    const V p = mul(xs, values);
    return simd::shuffle(p, first) + simd::shuffle(p, second);
  };
  V acc{};
  index k = blocks.begin;
  if constexpr (per_vector == 2) {
    for (; k + 1 < blocks.end; k += 2) {
      const V t = products(k, k + 1);
      acc = acc + t;
      acc = acc + simd::shuffle(t, [](int l) { return (l + 2) % lanes; });
    }
  }
  for (; k < blocks.end; ++k) acc = acc + products(k, k);
  sum[0] = acc[0];
  sum[1] = acc[1];
}

/// The three row sums of the complex blocks of 3 in `blocks`, every one taken, in vectors: lane r
/// takes row r of each block, its three products with x added as `add_small_row` adds them, and
/// the sum added into lane r of acc in stored order. A block is read as whole vectors, the last
/// one ending at the block's end, and its columns moved into place.
template <class T, class I, layout Order>
QEL_INLINE void add_triple_rows(bsr_view<T, I, Order> a, range blocks, const T* x, T* sum) {
  using V = simd::vec<T>;
  constexpr int lanes = V::lanes;
  constexpr bool by_rows = Order == layout::row_major;
  V acc{};
  for (index k = blocks.begin; k < blocks.end; ++k) {
    const T* values = a.values + 9 * k;
    const T* s = a.column_segment(x, k);
    // A column's elements below `lanes` come from the vector at 0, the others from the one that
    // ends at 8, or in z, where column 1 holds element 4, from the one at 4.
    const V low = simd::load(values), middle = simd::load(values + (lanes == 4 ? 4 : 9 - lanes)),
            high = simd::load(values + 9 - lanes);
    std::array<V, 3> columns;
    for_each_constant<3>([&](auto q) QEL_LAMBDA {
      constexpr int c = decltype(q)::value;
      // Element (r, q) of a block lies at 3 r + q by rows, 3 q + r by columns.
      constexpr bool ends = V::lanes != 4 || c != 1;
      columns[q] = simd::shuffle(low, ends ? high : middle, [](int l) {
        constexpr int width = V::lanes, second = ends ? 9 - width : 4;
        const int r = l % 3, e = by_rows ? 3 * r + c : 3 * c + r;
        return e < width ? e : width + e - second;
      });
    });
    const auto product = [&](int q) QEL_LAMBDA { return mul(simd::broadcast(s[q]), columns[q]); };
    acc = acc + ((product(0) + product(1)) + product(2));
  }
  QEL_UNROLL for (int r = 0; r < 3; ++r) sum[r] = acc[r];
}

/// The row sums of block row i over the blocks that `chosen` takes, one row at a time as
/// `add_small_row` adds them, block after block.
template <int Size, class T, class I, layout Order>
QEL_INLINE void add_small_rows(const bsr_view<T, I, Order>& a, index i, selection chosen,
                               const T* x, T* sum) {
  constexpr index b = Size;
  const auto whole = [&](square_block<T, Order> block, const T* s) QEL_LAMBDA {
    QEL_UNROLL for (index r = 0; r < b; ++r) sum[r] =
        add_small_row(block, r, s, range{0, b}, sum[r]);
  };
  const auto triangle = [&](square_block<T, Order> block, const T* s) QEL_LAMBDA {
    for (index r = 0; r < b; ++r)
      sum[r] = add_small_row(block, r, s, triangle_part(chosen, true, r, b), sum[r]);
  };
  for_each_taken_block(a, i, b, chosen, x, whole, triangle);
}

/// Block size `Size`, 2 or 3: a block row's sums, then y := alpha sum + beta y. Complex blocks all
/// taken sum in vectors, as the scalar sums would.
template <alpha_leads Leads, int Size, class T, class I, layout Order>
void unrolled_rows(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                   selection chosen) {
  constexpr index b = Size;
  const bool reads_y = !(beta == T{});
  for (index i = rows.begin; i < rows.end; ++i) {
    T sum[3] = {};
    if constexpr (is_complex<T> && Size == 2) {
      if (chosen == selection::all)
        add_pair_rows(a, a.positions(i), x, sum);
      else
        add_small_rows<Size>(a, i, chosen, x, sum);
    } else if constexpr (is_complex<T>) {
      if (chosen == selection::all)
        add_triple_rows(a, a.positions(i), x, sum);
      else
        add_small_rows<Size>(a, i, chosen, x, sum);
    } else {
      add_small_rows<Size>(a, i, chosen, x, sum);
    }
    T* yi = y + i * b;
    QEL_UNROLL for (index r = 0; r < b; ++r) {
      const T scaled = mul_led<Leads.sum>(alpha, sum[r]);
      if (!reads_y)
        yi[r] = scaled;
      else if constexpr (is_complex<T>)
        yi[r] = mul(yi[r], beta) + scaled;
      else
        yi[r] = fma(beta, yi[r], scaled);
    }
  }
}

template <alpha_leads Leads = alpha_leads{}, class T, class I, layout Order>
void unrolled_rows(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y,
                   selection chosen = selection::all) {
  if (a.size == 2)
    unrolled_rows<Leads, 2>(rows, a, alpha, beta, x, y, chosen);
  else
    unrolled_rows<Leads, 3>(rows, a, alpha, beta, x, y, chosen);
}

// Other block sizes: y prepared, then one addition a row and block.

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

/// Whether the lines of a real block of constant size `Size`, narrower than a vector, are read
/// by whole loads: the block fills a vector or more, so that a line near its end can be read as
/// the block's last vector. (Loads masked within the vector time several times slower.)
template <class T, int Size>
constexpr bool whole_line_reads() {
  constexpr int width = simd::vec<T>::lanes;
  return !is_complex<T> && Size > 1 && Size < width && Size * Size >= width;
}

/// The elements of a block of `Area` elements from `Start` on, a vector's worth, with nothing read
/// beyond the block: lane l holds element Start + l wherever that is in the block, and the lanes
/// beyond it other elements of the block. Where the vector would pass the block's end, the block's
/// last vector is read and moved into place.
template <int Area, int Start, class T>
QEL_INLINE simd::vec<T> load_in_block(const T* block) {
  constexpr int width = simd::vec<T>::lanes;
  static_assert(Area >= width && Start < Area);
  if constexpr (Start + width <= Area)
    return simd::load(block + Start);
  else
    return simd::shuffle(simd::load(block + Area - width),
                         [](int l) { return (l + Start - Area + width) % width; });
}

/// Line `Line` of a block of size `Size` with `whole_line_reads`, its lanes beyond the line zero:
/// the same vector as a load masked to the line.
template <int Size, int Line, class T>
QEL_INLINE simd::vec<T> line_in_block(const T* block) {
  return simd::select(simd::first<T>(Size), load_in_block<Size * Size, Line * Size>(block),
                      simd::vec<T>{});
}

/// Whether `scaled_rows_sum` reads the lines of a block of constant size whole. Only for real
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

// Real blocks stored by columns: the sums of a block row first, alpha and beta last, rows a vector
// at a time. Sizes 4 to 6 chain each row's fused steps through all blocks; 2 and 3 sum each block
// from its last column; the others sum each block from its first column and add the sums.

/// acc plus the products of one block's rows r, r + 1, ... in the lanes, the block's values from
/// `values` on and its x segment s: in the order of the block size b. `Size` is b where it is a
/// constant, and otherwise 0.
template <int Size = 0, class T, class Lanes>
QEL_INLINE simd::vec<T> add_column_block(simd::vec<T> acc, index b, const T* values, const T* s,
                                         Lanes lanes) {
  // A block that one vector holds is read whole, and its columns moved to the first lanes: the
  // lanes beyond b then hold other columns' products, which are never stored.
  // A larger block narrower than a vector has each column read whole, from its start or as the
  // block's last vector moved into place; then, too, the lanes beyond b are never stored.
  constexpr index width = simd::vec<T>::lanes;
  constexpr bool whole = Size > 0 && Size * Size <= width;
  constexpr bool lines = !whole && whole_line_reads<T, Size>();
  std::array<simd::vec<T>, whole || lines ? Size : 1> columns;
  if constexpr (whole) {
    const auto block = simd::load(values, simd::first<T>(Size * Size));
    for_each_constant<Size>([&](auto q) QEL_LAMBDA {
      columns[q] =
          simd::shuffle(block, [](int l) { return (l + decltype(q)::value * Size) % width; });
    });
  } else if constexpr (lines) {
    for_each_constant<Size>([&](auto q) QEL_LAMBDA {
      columns[q] = load_in_block<Size * Size, decltype(q)::value * Size>(values);
    });
  }
  const auto column = [&](index q) QEL_LAMBDA {
    if constexpr (whole || lines)
      return columns[q];
    else
      return simd::load(values + q * b, lanes);
  };
  const auto step = [&](index q, simd::vec<T> sum)
                        QEL_LAMBDA { return fma(simd::broadcast(s[q]), column(q), sum); };
  if (b == 2 || b == 3) {
    auto p = simd::broadcast(s[b - 1]) * column(b - 1);
    QEL_UNROLL for (index q = b - 2; q >= 0; --q) p = step(q, p);
    return acc + p;
  }
  simd::vec<T> p{};
  simd::vec<T>& sum = b <= 6 ? acc : p;
  if constexpr (Size > 0) {
    QEL_UNROLL for (index q = 0; q < Size; ++q) sum = step(q, sum);
  } else {
    for (index q = 0; q < b; ++q) sum = step(q, sum);
  }
  return b <= 6 ? acc : acc + p;
}

/// `Size` is the block size where it is a constant, and otherwise 0.
template <int Size = 0, class T, class I>
void alpha_last_rows(range rows, bsr_view<T, I, layout::column_major> a, T alpha, T beta,
                     const T* x, T* y) {
  const index b = Size ? Size : a.size;
  if (b < 1) return;
  const bool reads_y = !(beta == T{});
  const auto alphas = simd::broadcast(alpha), betas = simd::broadcast(beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    T* yi = y + i * b;
    const range blocks = a.positions(i);
    sweep<T>(0, b, [&](index r, auto lanes) QEL_LAMBDA {
      simd::vec<T> acc{};
      for (index k = blocks.begin; k < blocks.end; ++k)
        acc = add_column_block<Size>(acc, b, a.at(k, b).values + r, a.column_segment(x, k), lanes);
      const auto scaled = alphas * acc;
      simd::store(yi + r, reads_y ? fma(betas, simd::load(yi + r, lanes), scaled) : scaled, lanes);
    });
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

template <class T, class I, layout Order>
void bsr_general_product(range rows, bsr_view<T, I, Order> a, T alpha, T beta, const T* x, T* y) {
  if (rows.empty()) return;
  if constexpr (Order == layout::column_major && !is_complex<T>) {
    const auto small = [&](auto size)
                           QEL_LAMBDA { alpha_last_rows<size()>(rows, a, alpha, beta, x, y); };
    if (!dispatch_range<1, simd::vec<T>::lanes>(a.size, small))
      alpha_last_rows(rows, a, alpha, beta, x, y);
  } else if (a.size == 2 || a.size == 3)
    unrolled_rows(rows, a, alpha, beta, x, y);
  else
    updated_rows_of_size(rows, a, alpha, beta, x, y);
}

/// The product over the blocks that `chosen` names, in the two forms of every element type: sizes
/// 2 and 3 sum a block row first, the others prepare y and put alpha on x.
template <alpha_leads Leads, class T, class I, layout Order>
void bsr_selected_product(range rows, bsr_view<T, I, Order> a, selection chosen, T alpha, T beta,
                          const T* x, T* y) {
  if (rows.empty()) return;
  if (a.size == 2 || a.size == 3)
    unrolled_rows<Leads>(rows, a, alpha, beta, x, y, chosen);
  else
    updated_rows_of_size<Leads>(rows, a, alpha, beta, x, y, chosen);
}

}  // namespace qel::sparse
