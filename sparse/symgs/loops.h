// The vector loops of the Gauss-Seidel kernels: the search for each row's diagonal, the scatter
// steps (products[j] = products[j] + v x[i] over the entries of row i), the residuals and the
// clearing of a work array. None of their shapes changes a result.
//
// A loop over a long row first takes single entries until the row's next value lies on a 64-byte
// boundary, then blocks of entries, then masked steps. A value address that is no multiple of the
// element size never reaches a boundary, and its whole row runs unaligned.
#pragma once

#include <bit>

#include "simd/gather.h"
#include "sparse/symgs/arithmetic.h"
#include "support/sweep.h"

namespace qel::sparse {

/// The loop shape of one member.
struct symgs_loops {
  int scan_block;     ///< Column indices that a step of the diagonal search takes.
  int scan_rest;      ///< The same, for a masked step after the blocks or on a short row.
  int scatter_block;  ///< Entries that a vector scatter step takes; 0 takes one at a time.
};

/// 32-bit indices come 16 to a vector, 64-bit ones 8. The s i8 search takes two vectors a step, and
/// z takes 16 indices a step but masked steps of 8. Of the scatter steps, those of s i8 are fused
/// and z's complex products fill a vector with four terms: both take one entry at a time.
template <class T, class I>
inline constexpr symgs_loops loops_of = [] {
  constexpr int indices = simd::vec<I>::lanes;
  return by_type<T>(symgs_loops{16, indices, indices == 16 ? 16 : 0},
                    symgs_loops{indices, indices, indices}, symgs_loops{indices, indices, indices},
                    symgs_loops{16, 8, 0});
}();

/// From this many entries a row steps to an aligned value first.
inline constexpr index long_row = 48;
/// A vector of a scatter step with no more lanes in the triangle than this takes them one at a
/// time.
inline constexpr int few_lanes = 3;
/// From this many elements a residual steps to an aligned x first.
inline constexpr index long_vector = 64;

/// Entries [begin, end) of a row: on a long row `single(k)` until `values + k` lies on a 64-byte
/// boundary, then `step(k, Block)` and last `step(k, count)` for count <= Rest.
template <int Block, int Rest, class T, class Single, class Step>
QEL_INLINE void walk_row(const T* values, index begin, index end, Single single, Step step) {
  index k = begin;
  if (end - begin >= long_row)
    for (const index aligned = k + elements_to_boundary(values + k); k < aligned; ++k) single(k);
  for (; k + Block <= end; k += Block) step(k, index{Block});
  for (; k < end; k += Rest) step(k, min(index{Rest}, end - k));
}

/// The position of the last entry of [begin, end) in storage order whose stored column is
/// `column`, or -1.
template <class T, class I>
QEL_INLINE index last_in_column(const T* values, const I* columns, index begin, index end,
                                I column) {
  constexpr symgs_loops loops = loops_of<T, I>;
  constexpr index lanes = simd::vec<I>::lanes;
  const simd::vec<I> wanted(column);
  index found = -1;
  const auto single = [&](index k) QEL_LAMBDA {
    if (columns[k] == column) found = k;
  };
  const auto step = [&](index k, index count) QEL_LAMBDA {
    for (index g = 0; g < count; g += lanes) {
      const auto taken = simd::up_to<I>(count - g);
      const unsigned hits = (simd::load(columns + k + g, taken) == wanted).bits & taken.bits;
      if (hits != 0) found = k + g + std::bit_width(hits) - 1;
    }
  };
  walk_row<loops.scan_block, loops.scan_rest>(values, begin, end, single, step);
  return found;
}

/// products[j] = products[j] + v x, rounded as `Form` says, for the entries of row i whose columns
/// j lie in the stored triangle, in storage order.
template <step_form Form, class T, class I>
QEL_INLINE void scatter_row(const T* values, const I* columns, index begin, index end, index base,
                            index i, bool lower, T x, T* products) {
  constexpr symgs_loops loops = loops_of<T, I>;
  const auto single = [&](index k) QEL_LAMBDA {
    const index j = index{columns[k]} - base;
    if (lower ? j < i : j > i) products[j] = step<Form>(products[j], values[k], x);
  };
  if constexpr (loops.scatter_block == 0) {
    for (index k = begin; k < end; ++k) single(k);
  } else {
    static_assert(is_complex<T> || Form.real == rounding::separate);
    using V = simd::vec<T>;
    using VI = simd::vec<I>;
    constexpr int halves = VI::lanes / V::lanes;
    static_assert(halves == 1 || halves == 2);
    const V spread = simd::broadcast(x);
    const VI diagonal(I(i + base));
    const auto step = [&](index k, index count) QEL_LAMBDA {
      for (index g = 0; g < count; g += VI::lanes) {
        const auto taken = simd::up_to<I>(count - g);
        const VI stored = simd::load(columns + k + g, taken);
        const unsigned chosen = (lower ? stored < diagonal : stored > diagonal).bits & taken.bits;
        const auto half = [&]<int H>() QEL_LAMBDA {
          const unsigned lanes = chosen >> (H * V::lanes) & ((1u << V::lanes) - 1);
          if (lanes == 0) return;
          const index first = k + g + H * V::lanes;
          // A few lanes are cheaper one at a time, in the same order: on a stencil's rows the
          // gather and scatter of a three-lane rest cost more than three single steps.
          if (std::popcount(lanes) <= few_lanes) {
            for (unsigned left = lanes; left != 0; left &= left - 1)
              single(first + std::countr_zero(left));
            return;
          }
          const auto m = simd::lane_mask<T>(lanes);
          using word = simd::detail::lane_word<T>;
          simd::vec<word> words;
          if constexpr (halves == 1)
            words = stored;
          else
            words = simd::widen<H>(stored);
          const V product = mul_led<Form.leader>(simd::load(values + first, m), spread);
          // Row i + 1 gathers much of what row i scatters: the instructions beat single loads
          // and stores there.
          simd::scatter_add_at_once(products, words - simd::vec<word>(word(base)), product, m);
        };
        half.template operator()<0>();
        if constexpr (halves == 2) half.template operator()<1>();
      }
    };
    walk_row<loops.scatter_block, loops.scatter_block>(values, begin, end, single, step);
  }
}

/// x = b - products: on a long vector single elements until x lies on a 64-byte boundary, then two
/// vectors a step, one, and a masked rest.
template <class T>
void residual(index n, const T* b, const T* products, T* x) {
  index i = 0;
  if (n >= long_vector)
    for (const index aligned = elements_to_boundary(x); i < aligned; ++i) x[i] = b[i] - products[i];
  sweep<T, 2>(i, n, [&](index k, auto lanes) QEL_LAMBDA {
    simd::store(x + k, simd::load(b + k, lanes) - simd::load(products + k, lanes), lanes);
  });
}

/// Every element of v is +0.
template <class T>
void clear(index n, T* v) {
  sweep<T, 2>(0, n,
              [&](index k, auto lanes) QEL_LAMBDA { simd::store(v + k, simd::vec<T>{}, lanes); });
}

}  // namespace qel::sparse
