// The square blocks of the block-sparse formats, and the few steps that their kernels are made of:
// a row or a column of a block against a segment, the walk over one triangle of a diagonal block,
// and the update of a dense row by a multiple of another.
//
// Entry (r, c) of a b x b block lies at r b + c when the block is stored by rows and at c b + r
// when it is stored by columns. Offsets are 64-bit, whatever the integers of the caller.
#pragma once

#include <type_traits>

#include "arith/lead.h"
#include "support/options.h"
#include "support/range.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel {

template <class T, layout Order>
struct square_block {
  const T* values;
  index size;

  T operator()(index r, index c) const {
    return Order == layout::row_major ? values[r * size + c] : values[c * size + r];
  }
  /// Row r of a block stored by rows, or column r of one stored by columns: contiguous.
  const T* line(index r) const { return values + r * size; }
};

/// How a stored entry enters a product: as it is, conjugated, negated, or both. Each is exact.
struct entry_form {
  bool conjugate = false;
  bool negate = false;
};

template <entry_form Form, class T>
QEL_INLINE T formed(T entry) {
  const T value = conj_if<Form.conjugate>(entry);
  return Form.negate ? -value : value;
}

/// Whether a sum is a chain of fused steps or rounds each product first.
enum class rounding { fused, separate };

/// sum + a b, rounded as `Rounding` says, with the factor that `Lead` names leading.
template <rounding Rounding, lead Lead = lead::first, class T>
QEL_INLINE T add_term(T a, T b, T sum) {
  if constexpr (Rounding == rounding::fused)
    return add_product_led<Lead>(a, b, sum);
  else
    return sum + mul_led<Lead>(a, b);
}

/// The sum over c, rising, of B(r, c) x[c], started from its first term.
template <entry_form Form, rounding Rounding, class T, layout Order>
QEL_INLINE T block_row_dot(square_block<T, Order> block, index r, const T* x) {
  if (block.size <= 0) return T{};
  T sum = mul(formed<Form>(block(r, 0)), x[0]);
  for (index c = 1; c < block.size; ++c)
    sum = add_term<Rounding>(formed<Form>(block(r, c)), x[c], sum);
  return sum;
}

/// The sum over r, rising, of B(r, c) x[r]: a column of B against x, started from its first term.
template <entry_form Form, rounding Rounding, class T, layout Order>
QEL_INLINE T block_column_dot(square_block<T, Order> block, index c, const T* x) {
  if (block.size <= 0) return T{};
  T sum = mul(formed<Form>(block(0, c)), x[0]);
  for (index r = 1; r < block.size; ++r)
    sum = add_term<Rounding>(formed<Form>(block(r, c)), x[r], sum);
  return sum;
}

/// Visits the entries (r, c) of one triangle of a diagonal block in storage order, line by line,
/// each line rising: its entries of the triangle, the diagonal one among them if `with_diagonal`.
/// `visit(r, c, value)`.
template <class T, layout Order, class Visit>
QEL_INLINE void for_each_in_triangle(square_block<T, Order> block, triangle part,
                                     bool with_diagonal, Visit&& visit) {
  const index b = block.size;
  // A line of a block stored by rows is a row r: lower entries have c <= r. Stored by columns it
  // is a column c: lower entries have r >= c.
  constexpr bool by_rows = Order == layout::row_major;
  const index diagonal = with_diagonal ? 1 : 0;
  for (index t = 0; t < b; ++t) {
    const bool before = (part == triangle::lower) == by_rows;  // The triangle precedes t.
    const index begin = before ? 0 : t + 1 - diagonal, end = before ? t + diagonal : b;
    for (index u = begin; u < end; ++u) {
      const index r = by_rows ? t : u, c = by_rows ? u : t;
      visit(r, c, block(r, c));
    }
  }
}

/// c[t] += factor b[t] for t < n: one fused step each for real values, or, with separate
/// rounding, the product first. `Lead` names the leading factor of a complex product.
template <rounding Rounding = rounding::fused, class T, lead Lead = lead::first>
void add_scaled_row(index n, std::type_identity_t<T> factor,
                    strided<const std::type_identity_t<T>> b, strided<T> c) {
  if (b.contiguous() && c.contiguous()) {
    const auto f = simd::broadcast(factor);
    sweep<T>(0, n, [&](index t, auto lanes) QEL_LAMBDA {
      simd::store(
          c.data + t,
          add_term<Rounding, Lead>(f, simd::load(b.data + t, lanes), simd::load(c.data + t, lanes)),
          lanes);
    });
    return;
  }
  for (index t = 0; t < n; ++t) c[t] = add_term<Rounding, Lead>(factor, b[t], c[t]);
}

}  // namespace qel
