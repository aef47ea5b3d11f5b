// Triangular and diagonal solves with a DIA matrix, in place, for one vector or a slice of columns.
//
// The diagonals are sorted by distance, so that a triangle's are a range of positions. Its nearest
// distance b bounds the rows that one row depends on: blocks of b rows are independent inside.
// Each block is divided by the main diagonal, and then pushes its values, x(t) -= a x(s), into
// the rows still to come, diagonal by diagonal. Blocks go down for a lower matrix and up for an
// upper one, and the other way round transposed. The diagonals go nearest first, but for the
// plain lower solve, which takes the farthest first.
#pragma once

#include "arith/lead.h"
#include "arith/wide_quotient.h"
#include "simd/transpose.h"
#include "spblas/dia/walk.h"
#include "support/sweep.h"

namespace qel::spblas {

/// The helpers' split of the sorted distances: positions from 1, and a flag of -1 or 0.
struct diagonal_split {
  index first_diag, last_diag, first_tri, last_tri, main_missing;
};

/// p is the first position (from 1) whose distance is not negative, ndiag + 1 if there is none.
template <class I>
diagonal_split split_diagonals(const I* idiag, index ndiag, triangle part, bool unit) {
  index p = 1;
  while (p <= ndiag && idiag[p - 1] < 0) ++p;
  const bool stored = p <= ndiag && idiag[p - 1] == 0;
  const index missing = !unit && !stored ? -1 : 0;
  if (part == triangle::lower) return {1, p - 1, 1, p, missing};
  // A stored main diagonal in the last position makes the range its own, which counts as empty.
  const index first = unit ? (stored ? p + 1 : p) : std::min(p + 1, ndiag);
  return {first, ndiag, p, ndiag, missing};
}

/// What tells the triangular solves apart.
struct solve_kind {
  triangle part;
  bool transposed, conjugated, unit;
  /// Whether the stored value, and not the solved one, leads a complex product of a push.
  lead push_lead;
  /// Whether the quotient of a column depends on its place in the slice.
  bool wide_rest;

  constexpr bool forwards() const { return (part == triangle::lower) != transposed; }
};

template <class T>
consteval solve_kind solve_kind_of(member m, bool slice) {
  const bool transposed = m.op != operation::plain;
  const bool value_leads =
      slice ? std::is_same_v<T, cfloat> : m.part == triangle::upper && !transposed;
  return {.part = m.part,
          .transposed = transposed,
          .conjugated = m.op == operation::conjugate_transpose,
          .unit = m.unit(),
          .push_lead = value_leads ? lead::first : lead::second,
          .wide_rest = slice && std::is_same_v<T, cdouble> && !m.unit()};
}

/// In double complex precision the slice solves take the scaled quotient for whole groups of this
/// many columns, and the x87 one for the rest.
inline constexpr index scaled_group = 16;

/// Columns of one block of right-hand sides, element (i, j) at data[i + j * ld].
template <class T>
struct columns {
  T* data;
  index ld, count;

  T* column(index j) const { return data + j * ld; }
};

/// The real quotient of every solve: x times the processor's estimate of 1 / w, refined in double
/// precision, and a true division only where the estimate is lost.
template <class V>
using real_divisor = reciprocal_divisor<V, refinement::in_double>;

/// x(i) /= w(i) for the rows of one column. Complex quotients are scaled, or with `wide` formed
/// in the x87 format.
template <class T>
void divide_rows(range rows, const T* divisor, bool conjugate, T* x, bool wide) {
  if constexpr (!is_complex<T>) {
    (void)conjugate, (void)wide;
    using V = simd::vec<T>;
    if (rows.size() < V::lanes) {
      for (index i = rows.begin; i < rows.end; ++i) x[i] = x[i] / real_divisor<T>(divisor[i]);
      return;
    }
    sweep<T, 4>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
      // Lanes past the end divide by 1, which needs no true division.
      const V w = select(lanes, simd::load(divisor + i, lanes), V(1));
      simd::store(x + i, simd::load(x + i, lanes) / real_divisor<V>(w), lanes);
    });
  } else if (wide) {
    for (index i = rows.begin; i < rows.end; ++i)
      x[i] = wide_quotient(x[i], conjugate ? conj(divisor[i]) : divisor[i]);
  } else {
    // Two vectors at a time, split into real and imaginary parts.
    using V = simd::vec<T>;
    const V flip = conjugate ? simd::broadcast(T{0, -real_t<T>{0}}) : V{};
    for (index i = rows.begin; i < rows.end; i += 2 * V::lanes) {
      const auto low = simd::up_to<T>(rows.end - i), high = simd::up_to<T>(rows.end - i - V::lanes);
      // Lanes past the end divide by 1, which needs no recovery.
      const auto divisor_of = [&](index at, auto lanes) QEL_LAMBDA {
        return select(lanes, simd::load(divisor + at, lanes) ^ flip, simd::broadcast(one<T>));
      };
      const auto w = simd::split(divisor_of(i, low), divisor_of(i + V::lanes, high));
      // An operand with an infinite part counts as infinite where the quotient is recovered, a
      // NaN beside it or not.
      const auto q = scaled_complex_divide<infinite_operands::with_any_part>(
          simd::split(simd::load(x + i, low), simd::load(x + i + V::lanes, high)), w);
      const auto [first, second] = simd::interleave(q);
      simd::store(x + i, first, low);
      simd::store(x + i + V::lanes, second, high);
    }
  }
}

/// The estimates of 1 / w(i) for the rows, a vector at a time, from reciprocal[0]; whether any of
/// them is lost, so that its rows divide truly.
template <class T>
bool estimate_reciprocals(range rows, const T* divisor, T* reciprocal) {
  using V = simd::vec<T>;
  decltype(V{} == V{}) lost{};
  sweep<T>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
    // Lanes past the end take the reciprocal of 1, which is never lost.
    const estimated_reciprocal<V> r(select(lanes, simd::load(divisor + i, lanes), V(1)));
    simd::store(reciprocal + (i - rows.begin), r.value, lanes);
    lost = lost | r.lost;
  });
  return any(lost);
}

/// x(i, j) /= w(i) for the rows of every column of a slice, each divisor prepared once for all of
/// them. Real reciprocals are estimated a stretch of rows at a time; where one of a stretch is
/// lost, its columns divide as `divide_rows` does. A complex divisor of two vectors of rows serves
/// the columns before `scaled`, and the columns from `scaled` on divide in the wide format.
template <class T>
void divide_slice_rows(range rows, const T* divisor, bool conjugate, columns<T> x, index scaled) {
  using V = simd::vec<T>;
  if constexpr (!is_complex<T>) {
    (void)conjugate, (void)scaled;
    constexpr index stretch = 256;
    T reciprocal[stretch];
    for (index first = rows.begin; first < rows.end; first += stretch) {
      const range part{first, std::min(first + stretch, rows.end)};
      if (estimate_reciprocals(part, divisor, reciprocal)) {
        for (index j = 0; j < x.count; ++j) divide_rows(part, divisor, false, x.column(j), false);
        continue;
      }
      for (index j = 0; j < x.count; ++j) {
        T* column = x.column(j);
        sweep<T, 4>(part.begin, part.end, [&](index i, auto lanes) QEL_LAMBDA {
          const V r = simd::load(reciprocal + (i - part.begin), lanes);
          simd::store(column + i, simd::load(column + i, lanes) * r, lanes);
        });
      }
    }
  } else {
    const V flip = conjugate ? simd::broadcast(T{0, -real_t<T>{0}}) : V{};
    for (index i = rows.begin; i < rows.end && scaled > 0; i += 2 * V::lanes) {
      const auto low = simd::up_to<T>(rows.end - i), high = simd::up_to<T>(rows.end - i - V::lanes);
      // Lanes past the end divide by 1, which needs no recovery.
      const auto divisor_of = [&](index at, auto lanes) QEL_LAMBDA {
        return select(lanes, simd::load(divisor + at, lanes) ^ flip, simd::broadcast(one<T>));
      };
      const auto w = simd::split(divisor_of(i, low), divisor_of(i + V::lanes, high));
      // An operand with an infinite part counts as infinite where the quotient is recovered, a
      // NaN beside it or not.
      const scaled_complex_divisor<decltype(w.re), infinite_operands::with_any_part> q(w);
      for (index j = 0; j < scaled; ++j) {
        T* column = x.column(j);
        const auto [first, second] = simd::interleave(
            simd::split(simd::load(column + i, low), simd::load(column + i + V::lanes, high)) / q);
        simd::store(column + i, first, low);
        simd::store(column + i + V::lanes, second, high);
      }
    }
    if constexpr (std::is_same_v<T, cdouble>) {
      // The rest, a row at a time, each divisor's reciprocal formed once for all of them.
      if (x.count - scaled > 1) {
        for (index i = rows.begin; i < rows.end; ++i) {
          const wide_divisor w(conjugate ? conj(divisor[i]) : divisor[i]);
          for (index j = scaled; j < x.count; ++j) x.column(j)[i] = x.column(j)[i] / w;
        }
        return;
      }
    }
    for (index j = scaled; j < x.count; ++j)
      divide_rows(rows, divisor, conjugate, x.column(j), true);
  }
}

/// x(s + shift) -= a(s) x(s) for the sources s, where a(s) = value[s]. With `ahead`, the targets'
/// lines eight lines on are prefetched: the columns of a slice make more streams, a short stretch
/// of each at a time, than the processor's prefetcher follows.
template <solve_kind Kind, class T>
void push(range sources, index shift, const T* value, T* x, bool ahead) {
  using V = simd::vec<T>;
  if (ahead) {
    constexpr index line = 64 / index(sizeof(T));
    for (index s = sources.begin; s < sources.end; s += line)
      simd::prefetch(x + s + shift, 8 * line * index(sizeof(T)));
  }
  if (sources.size() < V::lanes) {  // Short blocks, as near distances make them, go faster so.
    for (index s = sources.begin; s < sources.end; ++s) {
      const T a = conj_if<Kind.conjugated>(value[s]);
      if constexpr (is_complex<T>)
        x[s + shift] -= mul_led<Kind.push_lead>(a, x[s]);
      else
        x[s + shift] = fnma(a, x[s], x[s + shift]);
    }
    return;
  }
  sweep<T, 4>(sources.begin, sources.end, [&](index s, auto lanes) QEL_LAMBDA {
    const V a = conj_if<Kind.conjugated>(simd::load(value + s, lanes));
    const V source = simd::load(x + s, lanes);
    T* target = x + s + shift;
    const V before = simd::load(target, lanes);
    if constexpr (is_complex<T>)
      simd::store(target, before - mul_led<Kind.push_lead>(a, source), lanes);
    else
      simd::store(target, fnma(a, source, before), lanes);
  });
}

/// target - a x, the update of a push, with a as stored.
template <solve_kind Kind, class T>
QEL_INLINE T take_off(T target, T a, T x) {
  if constexpr (is_complex<T>)
    return target - mul_led<Kind.push_lead>(conj_if<Kind.conjugated>(a), x);
  else
    return fnma(a, x, target);
}

/// The solve of a group of columns whose nearest distance is 1, so that a block is one row. The
/// nearest diagonal's term goes straight into the next row's dividend, held in a register; a row
/// feeds every other target once, so the order of the diagonals leaves the bits as they are. Each
/// row's divisor is prepared once for the whole group, whose columns' chains from one row to the
/// next overlap. In real data the reciprocals of the divisors are estimated ahead, a stretch of
/// rows at a time, so that only their products lie on the chain. Complex columns form their
/// quotients with `Wide` as `divide_rows` does.
template <solve_kind Kind, index Group, bool Wide, class T, class I>
void solve_row_by_row(index m, dia_view<T, I> a, range walked, const T* divisor, columns<T> x) {
  const bool lower = Kind.part == triangle::lower;
  const index step = Kind.forwards() ? 1 : -1;
  // The diagonals of the triangle, found once: the nearest, and as many others as fit here, each
  // as its column moved so that a source's row finds its value, and as the shift to its target.
  struct diagonal {
    const T* value;
    index shift;
  };
  constexpr index most = 16;
  diagonal far[most];
  const T* near = nullptr;
  index count = 0;
  bool listed = true;
  for (index s = walked.begin; s < walked.end; ++s) {
    const index d = index{a.distance[s]};
    if (lower ? d >= 0 : d <= 0) continue;
    const index shift = std::abs(d) * step;
    const T* value = a.column(s) + (Kind.transposed ? 0 : shift);
    if (shift == step)
      near = value;
    else if (count < most)
      far[count++] = {value, shift};
    else
      listed = false;
  }
  T* column[Group];
  QEL_UNROLL for (index g = 0; g < Group; ++g) column[g] = x.column(g);
  constexpr bool estimated = !Kind.unit && !is_complex<T>;
  constexpr index stretch = 256;
  T reciprocal[estimated ? stretch : 1];
  index first = 0;  // The row of reciprocal[0].
  bool lost = false;
  index i = Kind.forwards() ? 0 : m - 1;
  T dividend[Group];
  QEL_UNROLL for (index g = 0; g < Group; ++g) dividend[g] = column[g][i];
  for (index left = m; left > 0; --left, i += step) {
    T solved[Group];
    if constexpr (estimated) {
      if ((m - left) % stretch == 0) {
        const index n = std::min(stretch, left);
        first = Kind.forwards() ? i : i - n + 1;
        lost = estimate_reciprocals({first, first + n}, divisor, reciprocal);
      }
      if (lost) {
        const real_divisor<T> w(divisor[i]);
        QEL_UNROLL for (index g = 0; g < Group; ++g) solved[g] = dividend[g] / w;
      } else {
        const T r = reciprocal[i - first];
        QEL_UNROLL for (index g = 0; g < Group; ++g) solved[g] = dividend[g] * r;
      }
    } else if constexpr (!Kind.unit) {
      const T w = conj_if<Kind.conjugated>(divisor[i]);
      if constexpr (Wide) {
        QEL_UNROLL for (index g = 0; g < Group; ++g) solved[g] = wide_quotient(dividend[g], w);
      } else {
        const scaled_complex_divisor<real_t<T>, infinite_operands::with_any_part> q(w);
        QEL_UNROLL for (index g = 0; g < Group; ++g) solved[g] = dividend[g] / q;
      }
    } else {
      QEL_UNROLL for (index g = 0; g < Group; ++g) solved[g] = dividend[g];
    }
    QEL_UNROLL for (index g = 0; g < Group; ++g) column[g][i] = solved[g];
    if (left == 1) break;
    // Once a line, the line eight ahead in every stream that the walk reads: the processor's own
    // prefetcher leaves too many of them to memory.
    constexpr index line = 64 / index(sizeof(T)), lookahead = 8 * line;
    if (i % line == 0 && left > lookahead) {
      const index bytes = lookahead * step * index(sizeof(T));
      if (near) simd::prefetch(near + i, bytes);
      if (divisor) simd::prefetch(divisor + i, bytes);
      QEL_UNROLL for (index g = 0; g < Group; ++g) simd::prefetch(column[g] + i, bytes);
      for (index c = 0; c < count; ++c) {
        const auto [value, shift] = far[c];
        if (std::abs(shift) + lookahead >= left) continue;  // Those rows' targets lie outside.
        simd::prefetch(value + i, bytes);
        QEL_UNROLL for (index g = 0; g < Group; ++g) simd::prefetch(column[g] + i + shift, bytes);
      }
    }
    QEL_UNROLL for (index g = 0; g < Group; ++g) dividend[g] = column[g][i + step];
    if (near) {
      const T v = near[i];
      QEL_UNROLL for (index g = 0; g < Group; ++g) dividend[g] =
          take_off<Kind>(dividend[g], v, solved[g]);
    }
    const auto feed = [&](index shift, T v) QEL_LAMBDA {
      T* const row = x.data + (i + shift);
      QEL_UNROLL for (index g = 0; g < Group; ++g) {
        T& target = row[g * x.ld];
        target = take_off<Kind>(target, v, solved[g]);
      }
    };
    if (listed) {
      for (index c = 0; c < count; ++c) {
        const auto [value, shift] = far[c];
        if (std::abs(shift) >= left) continue;  // The target lies outside the matrix.
        feed(shift, value[i]);
      }
    } else {
      for (index s = walked.begin; s < walked.end; ++s) {
        const index d = index{a.distance[s]};
        if (lower ? d >= 0 : d <= 0) continue;
        const index k = std::abs(d), shift = k * step;
        if (k == 1 || k >= left) continue;
        feed(shift, a.column(s)[Kind.transposed ? i : i + shift]);
      }
    }
  }
}

/// Columns that the row-by-row road solves together: a divisor of 16, so that a group of double
/// complex columns never straddles the end of the scaled quotients.
template <class T>
inline constexpr index row_group = is_complex<T> ? 4 : 8;

template <solve_kind Kind, class T, class I>
void triangular_solve(index m, dia_view<T, I> a, range walked, index main, columns<T> x) {
  if (m < 1) return;
  const bool lower = Kind.part == triangle::lower;
  // The range walked, from its nearest diagonal; a distance of the other triangle is not read.
  const bool has_nearest = !walked.empty() && (lower ? walked.end >= 1 : walked.begin >= 0);
  const index nearest = has_nearest ? index{a.distance[lower ? walked.end - 1 : walked.begin]} : 0;
  const index b = nearest == 0 ? m : std::abs(nearest);
  const index blocks = ceil_div(m, b);
  const T* divisor = Kind.unit ? nullptr : a.column(main);
  const index scaled = Kind.wide_rest ? round_down(x.count, scaled_group) : x.count;
  if (b == 1) {
    constexpr index group = row_group<T>;
    static_assert(scaled_group % group == 0);
    // The quotients of a group are all scaled or all wide; each kind has a loop of its own.
    const auto solve = [&]<index Group>(index j) {
      const columns<T> some{x.column(j), x.ld, Group};
      if constexpr (Kind.wide_rest)
        if (j >= scaled) return solve_row_by_row<Kind, Group, true>(m, a, walked, divisor, some);
      solve_row_by_row<Kind, Group, false>(m, a, walked, divisor, some);
    };
    index j = 0;
    for (; j + group <= x.count; j += group) solve.template operator()<group>(j);
    for (; j < x.count; ++j) solve.template operator()<1>(j);
    return;
  }
  for (index q = 0; q < blocks; ++q) {
    const range rows = Kind.forwards() ? range{q * b, std::min((q + 1) * b, m)}
                                       : range{std::max(m - (q + 1) * b, index{0}), m - q * b};
    if constexpr (!Kind.unit) {
      if (x.count > 1)
        divide_slice_rows(rows, divisor, Kind.conjugated, x, scaled);
      else
        divide_rows(rows, divisor, Kind.conjugated, x.column(0), scaled == 0);
    }
    if (q + 1 == blocks) break;
    const bool descending = lower && Kind.transposed;
    for (index t = 0; t < walked.size(); ++t) {
      const index s = descending ? walked.end - 1 - t : walked.begin + t;
      const index d = index{a.distance[s]};
      if (lower ? d >= 0 : d <= 0) continue;
      const index k = std::abs(d), shift = Kind.forwards() ? k : -k;
      const range sources{std::max(rows.begin, -shift), std::min(rows.end, m - shift)};
      if (sources.empty()) continue;
      // The value of a pair lies in the target's row, or transposed in the source's.
      const T* value = a.column(s) + (Kind.transposed ? 0 : shift);
      for (index j = 0; j < x.count; ++j)
        push<Kind>(sources, shift, value, x.column(j), x.count > 1);
    }
  }
}

/// x(i) /= v(i) for every stored main diagonal v, in turn.
template <class T, class I>
void diagonal_solve(index m, dia_view<T, I> a, bool conjugate, columns<T> x) {
  for (index s = 0; s < a.count; ++s) {
    if (a.distance[s] != 0 || m < 1) continue;
    for (index j = 0; j < x.count; ++j)
      divide_rows({0, m}, a.column(s), conjugate, x.column(j), false);
  }
}

}  // namespace qel::spblas
