// Sums of products a[t] b[t], in an order that is given as data: the order decides the last bits.
//
// Whole blocks of terms go into the lanes of vector accumulators, which a fixed tree then adds up.
// A real term is fused into its sum; a complex one is rounded first.
#pragma once

#include <array>

#include "arith/fold.h"
#include "arith/lead.h"
#include "conv/lanes.h"

namespace qel::conv {

/// Sums of up to this many terms are too short for any of the orders below.
inline constexpr index short_sum_terms = 4;

/// Where the whole blocks of terms go.
enum class blocks {
  none,              ///< There are none: all terms are the rest.
  even_odd,          ///< Pairs of terms, into two scalars; the rest joins their sum.
  half_vector,       ///< Half a vector of terms, into one accumulator.
  one_vector,        ///< A vector of terms, into one accumulator.
  one_vector_twice,  ///< Two vectors of terms, into one accumulator.
  two_vectors        ///< Two vectors of terms, into an accumulator each.
};

/// Where the terms after them go.
enum class rest {
  scalar,       ///< One by one into a scalar, which is added after the tree.
  masked,       ///< Into the lanes of the first accumulator.
  masked_total  ///< Into the lanes of the sum of the accumulators.
};

struct sum_order {
  blocks body;
  rest end = rest::scalar;
  spacing steps = spacing::any;
  lead body_lead = lead::first, end_lead = lead::first;

  constexpr sum_order at_unit_steps() const {
    return {body, end, spacing::unit, body_lead, end_lead};
  }
  constexpr sum_order led_by(lead in_body, lead at_end) const {
    return {body, end, steps, in_body, at_end};
  }
  constexpr sum_order led_by(lead always) const { return led_by(always, always); }
};

namespace order {
inline constexpr sum_order chain{blocks::none}, even_odd{blocks::even_odd};
inline constexpr sum_order half_scalar{blocks::half_vector};
inline constexpr sum_order single_scalar{blocks::one_vector};
inline constexpr sum_order single_masked{blocks::one_vector, rest::masked};
inline constexpr sum_order twice_scalar{blocks::one_vector_twice};
inline constexpr sum_order pair_scalar{blocks::two_vectors};
inline constexpr sum_order pair_masked{blocks::two_vectors, rest::masked};
inline constexpr sum_order pair_masked_total{blocks::two_vectors, rest::masked_total};
}  // namespace order

/// b leads a product. Real and widened products cannot tell, and so need no second instance.
template <class T, class A>
inline constexpr lead b_leads = is_complex<T>&& std::is_same_v<T, A> ? lead::second : lead::first;

/// With h the upper half of v added to the lower, the tree of real lanes is (h0 + h3) + (h1 + h2)
/// for eight, and ((h0 + h6) + (h2 + h4)) + ((h1 + h7) + (h3 + h5)) for sixteen.
template <class A>
QEL_INLINE A add_lanes(simd::vec<A> v) {
  if constexpr (is_complex<A>)
    return fold_halves(v);
  else if constexpr (is_single<A>)
    return fold<8, 6, 2, 1>(v);
  else
    return fold<4, 3, 1>(v);
}

/// The factors of a sum. Several sums share a, and their runs of b start `gap` elements apart.
template <class T>
struct factors {
  strided<const T> a, b;
  index gap = 0;

  factors from(index t) const { return {a.from(t), b.from(t), gap}; }
};

template <lead Lead, class A, class T>
QEL_INLINE A add_term(const factors<T>& f, index t, A sum) {
  return add_product_led<Lead>(convert<A>(f.a[t]), convert<A>(f.b[t]), sum);
}

template <lead Lead, class A, class T>
QEL_INLINE A chain_sum(const factors<T>& f, index count, A sum) {
  for (index t = 0; t < count; ++t) sum = add_term<Lead>(f, t, sum);
  return sum;
}

template <lead Lead, class A, class T>
QEL_INLINE A even_odd_sum(const factors<T>& f, index count, A even) {
  A odd{};
  for (index t = 0; t + 1 < count; t += 2) {
    even = add_term<Lead>(f, t, even);
    odd = add_term<Lead>(f, t + 1, odd);
  }
  return count % 2 ? add_term<Lead>(f, count - 1, even + odd) : even + odd;
}

/// Lane l of each output's accumulator takes the term t + l.
template <spacing Steps, lead Lead, class A, std::size_t Outputs, class T, class Mask>
QEL_INLINE void add_vector(const factors<T>& f, index t, Mask lanes,
                           std::array<simd::vec<A>, Outputs>& sums) {
  const auto a = load_as<A, Steps>(f.a.from(t), lanes);
  QEL_UNROLL for (index m = 0; m < index{Outputs}; ++m) {
    const auto b = load_as<A, Steps>(f.b.from(t + m * f.gap), lanes);
    sums[m] = select(lanes, add_product_led<Lead>(a, b, sums[m]), sums[m]);
  }
}

/// The orders that use vectors. A scalar rest starts from `carry`.
template <sum_order Order, int Outputs, class A, class T>
QEL_INLINE std::array<A, Outputs> vector_sums(factors<T> f, index count, A carry) {
  constexpr index lanes = simd::vec<A>::lanes;
  constexpr index block = Order.body == blocks::half_vector  ? lanes / 2
                          : Order.body == blocks::one_vector ? lanes
                                                             : 2 * lanes;
  constexpr bool paired = Order.body == blocks::two_vectors;
  if constexpr (Order.steps == spacing::unit) f.a.step = f.b.step = 1;
  std::array<simd::vec<A>, Outputs> low{}, high{};
  const auto merge = [&]() QEL_LAMBDA {
    QEL_UNROLL for (int m = 0; m < Outputs; ++m) low[m] += high[m];
  };

  index t = 0;
  for (; t + block <= count; t += block) {
    if constexpr (block < lanes)
      add_vector<Order.steps, Order.body_lead>(f, t, simd::first<A>(block), low);
    else
      add_vector<Order.steps, Order.body_lead>(f, t, simd::whole{}, low);
    if constexpr (block > lanes)
      add_vector<Order.steps, Order.body_lead>(f, t + lanes, simd::whole{}, paired ? high : low);
  }
  if constexpr (paired && Order.end != rest::masked) merge();
  if constexpr (Order.end != rest::scalar) {
    for (; t < count; t += lanes)
      add_vector<Order.steps, Order.end_lead>(f, t, simd::up_to<A>(count - t), low);
  }
  if constexpr (paired && Order.end == rest::masked) merge();

  std::array<A, Outputs> sums;
  QEL_UNROLL for (int m = 0; m < Outputs; ++m) {
    sums[m] = add_lanes(low[m]);
    if constexpr (Order.end == rest::scalar)
      sums[m] += chain_sum<Order.end_lead>(factors<T>{f.a.from(t), f.b.from(t + m * f.gap)},
                                           count - t, carry);
  }
  return sums;
}

/// One sum in any of the orders. `carry` is where its first scalar starts, if it has one.
template <sum_order Order, class A, class T>
QEL_INLINE A ordered_sum(const factors<T>& f, index count, A carry) {
  if constexpr (Order.body == blocks::none)
    return chain_sum<Order.end_lead>(f, count, carry);
  else if constexpr (Order.body == blocks::even_odd)
    return even_odd_sum<Order.body_lead>(f, count, carry);
  else
    return vector_sums<Order, 1>(f, count, carry)[0];
}

}  // namespace qel::conv
