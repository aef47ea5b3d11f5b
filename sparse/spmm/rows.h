// The two passes of C = A B for compressed rows, by rows of A (Gustavson's scheme): the structure
// pass counts the distinct columns of each row of C, the value pass fills the row's slots.
//
// A column enters a row of C where its first term appears: by position in A's row, then in B's
// row. The first term is stored and later ones are added, each product rounded first (B's entry
// leads, see `mul`). Terms that cancel keep their column. A marker, private to the call, maps a
// column to the slot of its running sum; it is cleared only where the row used it.
//
// Single precision with 32-bit integers takes B's rows sixteen positions a step instead, and keeps
// the running sums in the marker itself (a float array, +infinity where a column is absent): each
// term is one fused multiply-add onto the gathered sum, and a row's sums are copied out at its
// end. Its lanes must hold distinct columns, which both of its passes count alike.
#pragma once

#include <bit>
#include <limits>

#include "arith/complex.h"
#include "simd/gather.h"
#include "sparse/spmm/reset.h"
#include "support/csr.h"
#include "support/range.h"

namespace qel::sparse {

/// c_row_count[r + 1] = the number of distinct columns of row r of A B, for r in `rows`. marker[j]
/// stamps the last row that met the stored column j; on entry no stamp may equal a row of the
/// range. B's rows are walked eight positions at a time, then one at a time.
template <class T, class I>
void count_product_columns(range rows, csr_view<T, I> a, csr_view<T, I> b, I* marker,
                           I* c_row_count) {
  for (index r = rows.begin; r < rows.end; ++r) {
    index count = 0;
    const sparse_row<T, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const sparse_row<T, I> line = b.row(index(entries.columns[p]) - a.origin);
      const auto stamp = [&](index q) QEL_LAMBDA {
        I& last = marker[index(line.columns[q])];
        if (last != I(r)) last = I(r), ++count;
      };
      constexpr index group = 8;
      index q = 0;
      for (; q + group <= line.size; q += group)
        QEL_UNROLL for (index u = 0; u < group; ++u) stamp(q + u);
      for (; q < line.size; ++q) stamp(q);
    }
    c_row_count[r + 1] = I(count);
  }
}

/// Fills the slots of rows r in `rows` of C: row r starts at slot c_row_ptr[r] - c_base, and its
/// columns are stored plus c_base. The marker is all -1 on entry and again on return.
template <class T, class I>
void fill_product_rows(range rows, csr_view<T, I> a, csr_view<T, I> b, I* marker, index c_base,
                       T* c_values, I* c_columns, const I* c_row_ptr) {
  for (index r = rows.begin; r < rows.end; ++r) {
    const index first = index(c_row_ptr[r]) - c_base;
    index next = first;
    const sparse_row<T, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const T factor = entries.values[p];
      const sparse_row<T, I> line = b.row(index(entries.columns[p]) - a.origin);
      const auto merge = [&](index q) QEL_LAMBDA {
        const index j = index(line.columns[q]) - b.origin;
        const T term = mul(line.values[q], factor);
        const index slot = marker[j];
        if (slot < 0) {
          marker[j] = I(next);
          c_values[next] = term;
          c_columns[next] = I(j + c_base);
          ++next;
        } else {
          c_values[slot] = c_values[slot] + term;
        }
      };
      // Groups of eight positions, then the rest one at a time: the order of the plain loop.
      constexpr index group = 8;
      index q = 0;
      for (; q + group <= line.size; q += group)
        QEL_UNROLL for (index u = 0; u < group; ++u) merge(q + u);
      for (; q < line.size; ++q) merge(q);
    }
    reset_marker<I, row_reset<I>>(marker, c_columns + first, next - first, c_base, I(-1));
  }
}

/// The lanes of m that `lanes` selects.
template <int Width>
QEL_INLINE simd::slot_mask<Width> within(simd::slot_mask<Width> m, simd::whole) {
  return m;
}
template <int Width>
QEL_INLINE simd::slot_mask<Width> within(simd::slot_mask<Width> m, simd::slot_mask<Width> lanes) {
  return m & lanes;
}

/// The lanes of `lanes` whose column an earlier lane holds too. The lanes of a masked step are the
/// first ones, so every earlier lane of a selected one is selected.
template <class I, class Lanes>
QEL_INLINE simd::mask<I> repeats(simd::vec<I> columns, Lanes lanes) {
  return within(simd::conflicts(columns) != simd::vec<I>{}, lanes);
}

/// Walks B's row `line` in steps of sixteen positions, the last one masked, calling
/// `visit(q, columns, lanes)` with the zero-based columns of positions q to q + 15. The lanes
/// that a masked step leaves out hold the column of its lane 0, so that every lane may be
/// gathered, and scattered where it stores lane 0's value.
template <class T, class I, class Visit>
QEL_INLINE void in_steps(sparse_row<T, I> line, index origin, Visit visit) {
  using W = simd::vec<I>;
  static_assert(W::lanes == 16);
  const W shift{I(origin)};
  index q = 0;
  for (; q + W::lanes <= line.size; q += W::lanes)
    visit(q, simd::load(line.columns + q) - shift, simd::whole{});
  if (q < line.size) {
    const auto lanes = simd::first<I>(line.size - q);
    const W columns = simd::load(line.columns + q, lanes) - shift;
    visit(q, simd::select(lanes, columns, W(columns[0])), lanes);
  }
}

/// The structure pass of single precision with 32-bit integers: as `count_product_columns` with
/// the zero-based column, sixteen stamps gathered, compared and scattered at a time. A column that
/// an earlier lane of the step holds is not counted again. The stamps come by the gather
/// instruction, which times faster here than loads put together; the row goes to every lane,
/// since a lane that holds it already keeps it.
template <class I>
void count_product_columns_in_steps(range rows, csr_view<float, I> a, csr_view<float, I> b,
                                    I* marker, I* c_row_count) {
  using W = simd::vec<I>;
  for (index r = rows.begin; r < rows.end; ++r) {
    const W row{I(r)};
    index count = 0;
    const sparse_row<float, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p)
      in_steps(b.row(index(entries.columns[p]) - a.origin), b.origin,
               [&](index, W columns, auto lanes) QEL_LAMBDA {
                 const auto met = within(simd::gather_at_once(marker, columns) != row, lanes);
                 simd::scatter(marker, columns, row);
                 count += std::popcount(unsigned((met & !repeats(columns, lanes)).bits));
               });
    c_row_count[r + 1] = I(count);
  }
}

/// A running sum that reaches +infinity is held as these bits, a signalling NaN, which no
/// arithmetic yields, so that its column does not read as absent; it is +infinity again when read.
inline constexpr std::int32_t held_infinity = 0x7f800001;

/// The value pass of single precision with 32-bit integers. `sums` has a float per column of B,
/// +infinity on entry and again on return. In a step, the lanes whose sum is absent take their
/// slots in lane order and start from +0; every lane then adds its term a b + sum with one
/// rounding and scatters it back. A step whose lanes repeat a column, which the caller's B is
/// not meant to have, takes its lanes one at a time, so that every term counts once.
template <class I>
void accumulate_product_rows(range rows, csr_view<float, I> a, csr_view<float, I> b, float* sums,
                             index c_base, float* c_values, I* c_columns, const I* c_row_ptr) {
  using F = simd::vec<float>;
  using W = simd::vec<I>;
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const F infinities(infinity), held = simd::as<float>(W(held_infinity));
  const W out_shift{I(c_base)};
  for (index r = rows.begin; r < rows.end; ++r) {
    const index first = index(c_row_ptr[r]) - c_base;
    index next = first;
    const sparse_row<float, I> entries = a.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const F factor(entries.values[p]);
      const sparse_row<float, I> line = b.row(index(entries.columns[p]) - a.origin);
      // A step whose lanes repeat a column takes its lanes in order, each as a step of its own.
      const auto one_at_a_time = [&](sparse_row<float, I> line, index q, W columns, auto lanes) {
        for (int i = 0; i < W::lanes; ++i) {
          if (!any(within(simd::first<I>(i + 1) ^ simd::first<I>(i), lanes))) break;
          float& sum = sums[columns[i]];
          float held_sum = sum;
          if (held_sum == infinity) {
            c_columns[next++] = I(columns[i] + c_base);
            held_sum = 0;
          } else if (std::bit_cast<std::int32_t>(held_sum) == held_infinity) {
            held_sum = infinity;
          }
          held_sum = std::fma(entries.values[p], line.values[q + i], held_sum);
          sum = held_sum == infinity ? std::bit_cast<float>(held_infinity) : held_sum;
        }
      };
      in_steps(line, b.origin, [&](index q, W columns, auto lanes) QEL_LAMBDA {
        if (any(repeats(columns, lanes))) return one_at_a_time(line, q, columns, lanes);
        F sum = simd::gather(sums, columns);
        const auto fresh = within(sum == infinities, lanes);
        const int count = std::popcount(unsigned(fresh.bits));
        simd::store(c_columns + next, simd::compress(columns + out_shift, fresh),
                    simd::first<I>(count));
        next += count;
        sum = simd::select(fresh, F{},
                           simd::select(simd::as<I>(sum) == W(held_infinity), infinities, sum));
        sum = simd::fma(factor, simd::load(line.values + q, lanes), sum);
        sum = simd::select(sum == infinities, held, sum);
        simd::scatter(sums, columns, simd::select(lanes, sum, F(sum[0])));
      });
    }
    const auto copy_out = [&](index s) QEL_LAMBDA {
      float& sum = sums[index(c_columns[s]) - c_base];
      c_values[s] = std::bit_cast<std::int32_t>(sum) == held_infinity ? infinity : sum;
      sum = infinity;
    };
    index s = first;
    for (; s + 2 <= next; s += 2) copy_out(s), copy_out(s + 1);
    if (s < next) copy_out(s);
  }
}

}  // namespace qel::sparse
