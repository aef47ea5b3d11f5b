// The dot products of a group of columns with x, in one pass over x. The routines that use them
// differ in how they split each sum, and name their way with an `accumulation` and a `row_walk`.
#pragma once

#include "blas/level2/column_updates.h"

namespace qel::blas::level2 {

/// The vectors of partial sums that a column has. The rows are taken in blocks, whose vectors go
/// to these in turn.
struct accumulation {
  int first;                  ///< For the first column of the group.
  int others = first;         ///< For each later one.
  int block = first;          ///< The vectors of a block.
  bool merged_early = false;  ///< The sums are added up before the rest, not after.
  bool in_pairs = false;      ///< Each vector is folded to two lanes before they are added up.
};

inline constexpr accumulation no_vector{0}, one_vector{1}, two_vectors{2};
inline constexpr accumulation two_and_one{2, 1};
inline constexpr accumulation two_merged_and_one{.first = 2, .others = 1, .merged_early = true};

/// For real data that is strided and walked from the last row.
template <class T>
inline constexpr accumulation falling_strided_sums =
    is_single<T> ? accumulation{.first = 8, .merged_early = true}
                 : accumulation{.first = 2, .in_pairs = true};

/// Where the rows after the last whole block go.
enum class column_rest {
  masked,  ///< Into the first vector of sums.
  direct,  ///< One by one onto the starting value.
};

constexpr column_rest masked_if(bool masked) {
  return masked ? column_rest::masked : column_rest::direct;
}

template <class T>
inline constexpr column_rest usual_rest = masked_if(!std::is_same_v<T, cdouble>);

struct row_walk {
  column_rest rest = column_rest::masked;
  bool conjugate = false;  ///< The entries of the matrix.
  bool falling = false;    ///< From the last row to the first.
};

/// sum + x a, or sum + x conj(a).
template <class V>
QEL_INLINE V add_term(V x, V a, bool conjugate, V sum) {
  return add_product(x, conj_if(conjugate, a), sum);
}

/// The same bits, with the signs moved to x, which all columns of a group share.
template <class R>
QEL_INLINE interleaved<R> add_term(interleaved<R> x, interleaved<R> a, bool conjugate,
                                   interleaved<R> sum) {
  const auto sign = simd::broadcast(complex<R>{0, conjugate ? R(-0.0) : 0});
  return sum + fma(dup_re(x) ^ sign, a, (negate_re(dup_im(x)) ^ swap_parts(sign)) * swap_parts(a));
}

struct no_update {
  QEL_INLINE void operator()(index, auto, const auto&) const {}
};

/// For each column the sums of its lanes, not yet folded. Rows that no vector takes are added to
/// `direct`. `also(i, lanes, entries)` sees all that is loaded from the matrix.
///
/// A falling walk keeps its lanes in memory order: every fold is symmetric under reversal.
template <accumulation Sums, class T, std::size_t Width, class Vector, class Also = no_update>
QEL_INLINE auto lane_sums(const std::array<const T*, Width>& a, range rows, Vector x, row_walk walk,
                          std::array<T, Width>& direct, Also also = {}) {
  constexpr index lanes = lanes_of<T>, prefetch_vectors = 16;
  std::array<partial_sums<T, max(Sums.first, 1)>, Width> sums;
  const auto take = [&](index i, auto present, int turn) QEL_LAMBDA {
    const auto factors = read(x, i, present);
    const auto entries = read_rows(a, i, present);
    QEL_UNROLL for (int k = 0; k < int{Width}; ++k) {
      if constexpr (std::is_same_v<decltype(present), one_element>) {
        direct[k] = add_term(factors, entries[k], walk.conjugate, direct[k]);
      } else {
        vec<T>& sum = sums[k].sums[turn % (k == 0 ? Sums.first : Sums.others)];
        sum = add_term(factors, entries[k], walk.conjugate, sum);
      }
    }
    also(i, present, entries);
  };

  index left = rows.size();
  if constexpr (Sums.first > 0) {
    const index step = walk.falling ? -lanes : lanes;
    const index ahead = prefetch_vectors * step * index{sizeof(T)};
    index i = walk.falling ? rows.end - lanes : rows.begin;
    for (; left >= Sums.block * lanes; left -= Sums.block * lanes) {
      QEL_UNROLL for (int turn = 0; turn < Sums.block; ++turn, i += step) {
        QEL_UNROLL for (const T* column : a) simd::prefetch(column + i, ahead);
        take(i, whole{}, turn);
      }
    }
    if constexpr (Sums.merged_early) sums[0].merge();
    for (; walk.rest == column_rest::masked && left > 0; left -= lanes, i += step)
      take(i, walk.falling ? !simd::up_to<T>(lanes - left) : simd::up_to<T>(left), 0);
  }
  for (; left > 0; --left)
    take(walk.falling ? rows.begin + left - 1 : rows.end - left, one_element{}, 0);

  if constexpr (Sums.in_pairs)
    for (vec<T>& sum : sums[0].sums) sum += partner<2>(sum), sum += partner<4>(sum);
  return generate<Width>([&](int k) QEL_LAMBDA { return sums[k].merge(); });
}

/// start + a(rows)^T x(rows). The folded lanes are added last.
template <accumulation Sums, class T, std::size_t Width, class Vector, class Also = no_update>
QEL_INLINE std::array<T, Width> column_dots(const std::array<const T*, Width>& a, range rows,
                                            Vector x, row_walk walk = {},
                                            std::array<T, Width> start = {}, Also also = {}) {
  if (rows.empty()) return start;
  const auto sums = lane_sums<Sums>(a, rows, x, walk, start, also);
  if constexpr (Sums.first == 0) return start;
  return generate<Width>([&](int k) QEL_LAMBDA {
    if (Sums.in_pairs) return fold<1>(sums[k]) + start[k];
    return (is_complex<T> ? fold_halves(sums[k]) : fold_crosswise(sums[k])) + start[k];
  });
}

}  // namespace qel::blas::level2
