// Sums of products a[t] b[t], in an order that is given as data: the order decides the last bits.
//
// Whole blocks of terms go into the lanes of vector accumulators, which a fixed tree then adds up.
// A real term is fused into its sum; a complex one is rounded first.
#pragma once

#include <array>

#include "arith/lead.h"
#include "conv/lanes.h"
#include "support/lane_sum.h"

namespace qel::conv {

/// Sums of up to this many terms are too short for any of the orders below.
inline constexpr index short_sum_terms = 4;

/// The order of a sum: its schedule of lanes, the steps of its factors, and which factor leads the
/// products of its whole blocks and of its rest. A schedule without blocks is a chain with one
/// accumulator, and the even and odd terms apart with two.
struct sum_order {
  sum_schedule schedule;
  spacing steps = spacing::any;
  lead body_lead = lead::first, end_lead = lead::first;

  constexpr sum_order at_unit_steps() const {
    return {schedule, spacing::unit, body_lead, end_lead};
  }
  constexpr sum_order led_by(lead in_body, lead at_end) const {
    return {schedule, steps, in_body, at_end};
  }
  constexpr sum_order led_by(lead always) const { return led_by(always, always); }
};

namespace order {
inline constexpr sum_order chain{one_by_one}, even_odd{{.block = 0, .accumulators = 2}};
inline constexpr sum_order half_scalar{{.block = 1, .half_vectors = true}};
inline constexpr sum_order single_scalar{scalar_rest};
inline constexpr sum_order single_masked{masked_rest};
inline constexpr sum_order twice_scalar{{.block = 2}};
inline constexpr sum_order pair_scalar{{.block = 2, .accumulators = 2}};
inline constexpr sum_order pair_masked{{2, 2, sum_rest::into_first}};
inline constexpr sum_order pair_masked_total{{2, 2, sum_rest::into_merged}};
}  // namespace order

/// b leads a product. Real and widened products cannot tell, and so need no second instance.
template <class T, class A>
inline constexpr lead b_leads = is_complex<T>&& std::is_same_v<T, A> ? lead::second : lead::first;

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

/// The orders that use vectors: a vector, or its lower half, at a time; a block of two goes into
/// one accumulator, or into two that are merged before a rest `into_merged` and after one
/// `into_first`. A masked rest takes whole vectors, and a scalar one starts from `carry`. The
/// lanes are folded by `fold_row`, a half vector's upper lanes being zero.
template <sum_order Order, int Outputs, class A, class T>
QEL_INLINE std::array<A, Outputs> vector_sums(factors<T> f, index count, A carry) {
  constexpr sum_schedule S = Order.schedule;
  static_assert(well_formed(S) && (S.block == 1 || S.block == 2));
  constexpr index lanes = simd::vec<A>::lanes, taken = S.half_vectors ? lanes / 2 : lanes;
  constexpr index block = S.block * taken;
  constexpr bool paired = S.accumulators == 2;
  if constexpr (Order.steps == spacing::unit) f.a.step = f.b.step = 1;
  std::array<simd::vec<A>, Outputs> low{}, high{};
  const auto merge = [&]() QEL_LAMBDA {
    QEL_UNROLL for (int m = 0; m < Outputs; ++m) low[m] += high[m];
  };

  index t = 0;
  for (; t + block <= count; t += block) {
    if constexpr (taken < lanes)
      add_vector<Order.steps, Order.body_lead>(f, t, simd::first<A>(taken), low);
    else
      add_vector<Order.steps, Order.body_lead>(f, t, simd::whole{}, low);
    if constexpr (S.block == 2)
      add_vector<Order.steps, Order.body_lead>(f, t + lanes, simd::whole{}, paired ? high : low);
  }
  if constexpr (paired && S.rest != sum_rest::into_first) merge();
  if constexpr (S.rest != sum_rest::scalar) {
    static_assert(S.rest != sum_rest::in_turn);
    for (; t < count; t += lanes)
      add_vector<Order.steps, Order.end_lead>(f, t, simd::up_to<A>(count - t), low);
  }
  if constexpr (paired && S.rest == sum_rest::into_first) merge();

  std::array<A, Outputs> sums;
  QEL_UNROLL for (int m = 0; m < Outputs; ++m) {
    sums[m] = fold_row(low[m]);
    if constexpr (S.rest == sum_rest::scalar)
      sums[m] += chain_sum<Order.end_lead>(factors<T>{f.a.from(t), f.b.from(t + m * f.gap)},
                                           count - t, carry);
  }
  return sums;
}

/// One sum in any of the orders. `carry` is where its first scalar starts, if it has one.
template <sum_order Order, class A, class T>
QEL_INLINE A ordered_sum(const factors<T>& f, index count, A carry) {
  if constexpr (Order.schedule.block == 0 && Order.schedule.accumulators == 1)
    return chain_sum<Order.end_lead>(f, count, carry);
  else if constexpr (Order.schedule.block == 0)
    return even_odd_sum<Order.body_lead>(f, count, carry);
  else
    return vector_sums<Order, 1>(f, count, carry)[0];
}

}  // namespace qel::conv
