// y += t0 a0 + t1 a1 + ... for a group of columns, in one pass over y; and y := beta y.
#pragma once

#include "blas/level1/updates.h"
#include "blas/level2/storage.h"

namespace qel::blas::level2 {

/// y := beta y, where a beta of 0 stores zeros whatever y held.
template <class T>
void apply_beta(index n, T beta, strided<T> y) {
  if (beta == T{})
    transform_elements(n, y, []<class V>(V) QEL_LAMBDA { return V{}; });
  else if (beta != one<T>)
    transform_elements(n, y, [=]<class V>(V v) QEL_LAMBDA { return mul(v, spread<V>(beta)); });
}

/// The same with the bits of `scal`, in whose complex product beta leads.
template <class T>
void apply_beta_as_scal(index n, T beta, strided<T> y) {
  beta == T{} || beta == one<T> ? apply_beta(n, beta, y) : scal(n, beta, y);
}

/// In which order the terms p = a t of a row reach y.
struct update_order {
  enum {
    chain,       ///< ((y + p) + p) + ...
    sum_first,   ///< ((p + p) + ...) + y
    two_chains,  ///< ((y + p) + p) + (p + p)
  } shape = chain;
  std::array<int, 4> members{0, 1, 2, 3};  ///< Which column gives the first term, the second, ...
  bool factor_leads = false;               ///< Whether a complex term is `mul(t, a)`.

  /// The order for the same group, listed from its other end.
  constexpr update_order mirrored() const {
    return {shape, {3 - members[0], 3 - members[1], 3 - members[2], 3 - members[3]}, factor_leads};
  }

  /// `members`, cut or continued for a group of another width.
  template <int Width>
  constexpr std::array<int, Width> sequence() const {
    std::array<int, Width> result{};
    int count = 0;
    for (const int member : members)
      if (member < Width) result[count++] = member;
    for (; count < Width; ++count) result[count] = count;
    return result;
  }
};

inline constexpr update_order first_to_last{}, last_to_first = first_to_last.mirrored();

template <update_order Order, class V, class T, std::size_t Width>
QEL_INLINE V add_terms(V y, const std::array<V, Width>& a, const std::array<T, Width>& t) {
  constexpr auto members = Order.sequence<Width>();
  const auto chain = [&](V sum, int first, int last) QEL_LAMBDA {
    QEL_UNROLL for (int s = first; s < last; ++s) {
      const V entry = a[members[s]], factor = spread<V>(t[members[s]]);
      sum = Order.factor_leads ? add_product(factor, entry, sum) : add_product(entry, factor, sum);
    }
    return sum;
  };
  if constexpr (Width == 1 || Order.shape == update_order::chain) {
    return chain(y, 0, Width);
  } else {
    constexpr int split = Order.shape == update_order::two_chains ? 2 : 0;
    const V opening = mul(a[members[split]], spread<V>(t[members[split]]));
    return chain(y, 0, split) + chain(opening, split + 1, Width);
  }
}

/// A step `(i, lanes, entries)` that adds the entries of the rows at i, times t, to y.
template <update_order Order = first_to_last, class T, std::size_t Width, class Vector>
QEL_INLINE auto updating(const std::array<T, Width>& t, Vector y) {
  return [=](index i, auto lanes, const auto& entries)
             QEL_LAMBDA { write(y, i, add_terms<Order>(read(y, i, lanes), entries, t), lanes); };
}

template <class T, std::size_t Width, class Lanes>
QEL_INLINE auto read_rows(const std::array<T*, Width>& a, index i, Lanes lanes) {
  return generate<Width>([&](int k) QEL_LAMBDA { return read(a[k], i, lanes); });
}

/// y(rows) += a(rows) t: by vectors on the unit road, and row by row on the other.
template <update_order Order = first_to_last, class T, std::size_t Width, class Vector>
void add_columns(std::array<const T*, Width> a, std::array<T, Width> t, range rows, Vector y) {
  const auto step = [=, update = updating<Order>(t, y)](index i, auto lanes)
                        QEL_LAMBDA { update(i, lanes, read_rows(a, i, lanes)); };
  if constexpr (is_unit<Vector>) {
    constexpr index worth_aligning = 16 * lanes_of<T>;
    const index head = rows.size() >= worth_aligning ? elements_to_boundary(a[0] + rows.begin) : 0;
    if (head > 0) step(rows.begin, simd::first<T>(head));
    sweep<T>(rows.begin + head, rows.end, step);
  } else {
    for (index i = rows.begin; i < rows.end; ++i) step(i, one_element{});
  }
}

/// The slots of the elements `some` among the first 24 (the lanes of a vector and eight more).
template <class T>
QEL_INLINE std::uint64_t slots_of(range some) {
  const auto below = [](index i) {
    return (std::uint64_t{1} << std::clamp<index>(i, 0, 24) * vec<T>::parts) - 1;
  };
  return below(some.end) & ~below(some.begin);
}

/// y(rows) += a(rows) t for the columns j, j + Step, ... of a band, in that order; each reaches
/// only some of the rows. The vectors of y start at multiples of their length, and are stored whole
/// where they can be: the next group then gets them straight from the stores, without a stall.
template <int Step, class T, std::size_t Count>
QEL_INLINE void add_band_columns(const band_matrix<T>& a, index j, std::array<T, Count> t,
                                 range rows, T* y) {
  constexpr index lanes = lanes_of<T>, width = Count;
  const auto group = columns<width>(a, j, Step);
  const index last = Step > 0 ? j + width - 1 : j, first = last - (width - 1);
  const range reached{max(rows.begin, first - a.above), min(rows.end, last + a.below + 1)};
  const range shared{max(rows.begin, last - a.above), min(rows.end, first + a.below + 1)};
  const index to_next_group = Step * width * (a.ld + 1) * index{sizeof(T)};

  const auto ragged_step = [&](index i, auto present) QEL_LAMBDA {
    // The band moves by one row from column to column, so all masks are shifts of one pattern.
    const auto pattern = slots_of<T>({last - a.above - i, last + a.below + 1 - i});
    vec<T> sum = simd::load(y + i, present);
    QEL_UNROLL for (int k = 0; k < width; ++k) {
      auto in_band = simd::mask<T>::of(pattern >> (last - (j + k * Step)) * vec<T>::parts);
      if constexpr (!std::is_same_v<decltype(present), whole>) in_band = in_band & present;
      const vec<T> entries = simd::load(group[k] + i, in_band);
      sum = select(in_band, add_product(entries, simd::broadcast(t[k]), sum), sum);
    }
    simd::store(y + i, sum, present);
  };
  for (index i = reached.begin & -lanes; i < reached.end; i += lanes) {
    // The columns are too short for the processor to see them as streams.
    QEL_UNROLL for (const T* column : group) simd::prefetch(column + i, to_next_group);
    if (i >= shared.begin && i + lanes <= shared.end)
      updating(t, y)(i, whole{}, read_rows(group, i, whole{}));
    else if (i >= rows.begin && i + lanes <= rows.end)
      ragged_step(i, whole{});
    else
      ragged_step(i, simd::mask<T>::of(slots_of<T>({rows.begin - i, rows.end - i})));
  }
}

}  // namespace qel::blas::level2
