// Loads and stores of lanes that do not lie side by side. Offsets count elements and are widened to
// 64 bits. Neither the index nor the element of a masked-off lane is touched.
//
// Element loads put together into a vector beat the gather instruction by half or more, so they
// serve everywhere but in `scatter_add_at_once`, which takes the gather and scatter instructions
// for steps whose gather reads what the step before scattered.
//
// Left to itself, the compiler reads all the offsets of a vector first and folds the element loads
// into the instructions that put the vector together: sixteen offsets then hold every general
// register, and the loop around spills. `assemble_loads` takes each element into a register as
// soon as it is read, so that its offset dies at once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "simd/element.h"
#include "simd/simd.h"

namespace qel::simd {
inline namespace QEL_BACKEND {

/// Calls `visit(lane)` for the selected lanes, in rising order.
template <class T, class Visit>
QEL_INLINE void for_each_lane(whole, Visit visit) {
  QEL_UNROLL for (int i = 0; i < vec<T>::lanes; ++i) visit(i);
}

template <class T, class Visit>
QEL_INLINE void for_each_lane(mask<T> m, Visit visit) {
  for (unsigned left = m.bits & (is_complex<T> ? 0x5555 : 0xffff); left != 0; left &= left - 1)
    visit(std::countr_zero(left) / vec<T>::parts);
}

/// Lane i is `element(i)` where it is selected, and +0 elsewhere.
template <class T, class Source>
QEL_INLINE vec<T> assemble(Source element, whole) {
  return assemble<T>(element);
}

template <class T, class Source>
QEL_INLINE vec<T> assemble(Source element, mask<T> m) {
  vec<T> v{};
  for_each_lane<T>(m, [&](int i) QEL_LAMBDA {
    v = select(mask<T>::of(first<T>(1).bits << (i * vec<T>::parts)), broadcast<T>(element(i)), v);
  });
  return v;
}

namespace detail {

/// x, read into a vector register now, and into one that the shorter encodings reach.
template <class R>
QEL_INLINE R loaded(const R& x) {
  R held = x;
#ifndef QEL_PORTABLE
  asm("" : "+x"(held));
#endif
  return held;
}

}  // namespace detail

/// Lane i is the element that `element(i)` refers to, in memory. Eight lanes leave registers to
/// spare, and their loads are best folded.
template <class T, class Source>
QEL_INLINE vec<T> assemble_loads(Source element) {
  if constexpr (vec<T>::lanes < 16)
    return assemble<T>(element);
  else
    return assemble<T>([&](int i) QEL_LAMBDA { return detail::loaded<T>(element(i)); });
}

/// Calls `sink(i, v[i])` for the selected lanes, in rising order.
template <class T, class Sink, class Mask = whole>
QEL_INLINE void disassemble(vec<T> v, Sink sink, Mask m = {}) {
  alignas(vector_bytes) T lanes[vec<T>::lanes];
  store(lanes, v);
  for_each_lane<T>(m, [&](int i) QEL_LAMBDA { sink(i, lanes[i]); });
}

/// Lane i is base[offsets[i]]. The offsets are an array or a vector of integers.
template <class T, class Offsets, class Mask = whole>
QEL_INLINE vec<T> gather(const T* base, Offsets offsets, Mask m = {}) {
  return assemble<T>([&](int i) QEL_LAMBDA -> const T& { return base[offsets[i]]; }, m);
}

/// Of lanes with the same offset, the last one stays.
template <class T, class Offsets, class Mask = whole>
QEL_INLINE void scatter(T* base, Offsets offsets, vec<T> v, Mask m = {}) {
  disassemble(
      v, [&](int i, T x) QEL_LAMBDA { base[offsets[i]] = x; }, m);
}

namespace detail {

/// One bit a lane, from a mask of T's slots.
template <class T>
QEL_INLINE unsigned lane_bits(whole) {
  return (1u << vec<T>::lanes) - 1;
}

template <class T>
QEL_INLINE unsigned lane_bits(mask<T> m) {
  unsigned bits = m.bits;
  if constexpr (vec<T>::parts == 2) {  // The even bits, side by side.
    bits &= 0x5555;
    bits = (bits | bits >> 1) & 0x3333;
    bits = (bits | bits >> 2) & 0x0f0f;
    bits = (bits | bits >> 4) & 0x00ff;
  }
  return bits;
}

/// The lanes of `bits` from `yes`, the others from `no`.
template <class T>
QEL_INLINE vec<T> select_lanes(unsigned bits, vec<T> yes, vec<T> no) {
  if constexpr (vec<T>::parts == 1) {
    return select(mask<T>::of(bits), yes, no);
  } else if constexpr (vec<T>::lanes == 8) {
    return as<T>(select(mask<double>::of(bits), as<double>(yes), as<double>(no)));
  } else {  // Each of four bits twice.
    bits = (bits | bits << 2) & 0x33;
    bits = (bits | bits << 1) & 0x55;
    return select(mask<T>::of(bits | bits << 1), yes, no);
  }
}

/// The integers that name a lane of T: 32 bits for 16 lanes, else 64.
template <class T>
using lane_word = std::conditional_t<vec<T>::lanes == 16, std::int32_t, std::int64_t>;

/// Offsets [first, first + 8) of the lanes of m, and 0 in the others. An array of 64-bit offsets is
/// loaded whole, and so is a type that says how, by a member `vector(first, m)`.
template <class Offsets>
QEL_INLINE vec<std::int64_t> offset_vector(Offsets offsets, int first, mask<std::int64_t> m) {
  if constexpr (std::is_same_v<Offsets, const std::int64_t*> ||
                std::is_same_v<Offsets, std::int64_t*>)
    return load(offsets + first, m);
  else if constexpr (requires { offsets.vector(first, m); })
    return select(m, offsets.vector(first, m), vec<std::int64_t>{});
  else
    return assemble<std::int64_t>([&](int i) QEL_LAMBDA -> std::int64_t {
      return m.bits >> i & 1 ? std::int64_t(offsets[first + i]) : 0;
    });
}

/// The repeats among the offsets of the selected lanes, from the offsets themselves.
template <class T, class Offsets>
QEL_INLINE vec<lane_word<T>> conflicts_of_offsets(Offsets offsets, unsigned selected) {
  using W = lane_word<T>;
  const auto offsets_from = [&](int first) QEL_LAMBDA {
    return offset_vector(offsets, first, mask<std::int64_t>::of(selected >> first));
  };
  vec<W> found;
  if constexpr (std::is_convertible_v<Offsets, const std::int32_t*>) {
    // Stored 32-bit offsets compare as they stand, loaded as one vector.
    using D = std::int32_t;
    const vec<D> words = load(static_cast<const D*>(offsets), mask<D>::of(selected));
    if constexpr (std::is_same_v<W, D>)
      found = conflicts(words);
    else  // Eight lanes: each set widens to 64 bits.
      found = as<W>(shuffle(conflicts(words), vec<D>{}, [](int i) { return i % 2 ? 16 : i / 2; }));
  } else if constexpr (vec<T>::lanes == 16) {
    // Sixteen 64-bit offsets compare as their low and their high words.
    const auto low = as<W>(offsets_from(0)), high = as<W>(offsets_from(8));
    const vec<W> low_words = shuffle(low, high, [](int i) { return 2 * i; });
    const vec<W> high_words = shuffle(low, high, [](int i) { return 2 * i + 1; });
    found = conflicts(low_words);
    if (any(high_words != vec<W>(high_words[0]))) found = found & conflicts(high_words);
  } else {
    found = conflicts(offsets_from(0));
  }
  return found;
}

/// Each selected lane i holds the set of selected lanes j < i with offsets[j] == offsets[i]. The
/// offsets of lanes outside `selected` are not read. A type that has them at hand as one vector of
/// lane words, equal where the offsets of selected lanes are, hands it over by a member
/// `lane_words()`; its other lanes may hold anything.
template <class T, class Offsets>
QEL_INLINE vec<lane_word<T>> earlier_duplicates(Offsets offsets, unsigned selected) {
  using W = lane_word<T>;
  vec<W> found;
  if constexpr (requires { offsets.lane_words(); }) {
    static_assert(std::is_same_v<decltype(offsets.lane_words()), vec<W>>);
    found = conflicts(offsets.lane_words());
  } else {
    found = conflicts_of_offsets<T>(offsets, selected);
  }
  return found & vec<W>(W(selected));
}

/// Lane i of v is lane `from[i]` of v.
template <class T, class W>
QEL_INLINE vec<T> lanes_from(vec<T> v, vec<W> from) {
  if constexpr (vec<T>::parts == 1) {
    return permute(v, from);
  } else if constexpr (vec<T>::lanes == 8) {
    return as<T>(permute(as<W>(v), from));
  } else {
    // Two slots a lane: slot k is slot 2 from[k / 2] + k mod 2.
    const vec<W> pair = shuffle(from, [](int k) { return k / 2; });
    return permute(v, (pair + pair) | assemble<W>([](int k) { return W(k % 2); }));
  }
}

}  // namespace detail

namespace detail {

/// The sums that a scatter of `sum` = the gathered lanes + v leaves, when each lane that repeats
/// the offset of an earlier lane takes the sum of the nearest such lane and adds its own term,
/// pass after pass until no predecessor changes.
template <class T, class Offsets>
QEL_INLINE vec<T> chain_repeats(vec<T> sum, vec<T> v, Offsets offsets, unsigned selected) {
  using W = lane_word<T>;
  const vec<W> earlier = earlier_duplicates<T>(offsets, selected);
  const unsigned repeats = (earlier != vec<W>(0)).bits & selected;
  if (repeats != 0) {
    const vec<W> nearest = vec<W>(W(8 * sizeof(W) - 1)) - leading_zeros(earlier);
    // Passing every repeating lane each time gives the same sums: a lane whose predecessor holds
    // its last sum takes its own last sum, and keeps it in the passes after. A lane with d earlier
    // lanes of its offset has its last sum after pass d, so the passes needed are counted at the
    // outset, and the loop does not wait for each pass's changes.
    alignas(vector_bytes) W sets[vec<W>::lanes];
    store(sets, earlier);
    int passes = 0;
    QEL_UNROLL for (int i = 0; i < vec<W>::lanes; ++i) {
      const auto set = std::make_unsigned_t<W>(repeats >> i & 1 ? sets[i] : 0);
      passes = std::max(passes, std::popcount(set));
    }
    for (int pass = 0; pass < passes; ++pass)
      sum = select_lanes(repeats, lanes_from(sum, nearest) + v, sum);
  }
  return sum;
}

/// Offsets held as one vector of lane words.
template <class W>
struct word_offsets {
  vec<W> words;
  QEL_INLINE vec<W> lane_words() const { return words; }
};

}  // namespace detail

/// base[offsets[i]] += v[i] in rising lane order, so that repeated offsets all count: the lanes are
/// gathered and summed as one vector, then each lane that repeats the offset of an earlier lane
/// takes the sum of the nearest such lane and adds its own term, pass after pass until no
/// predecessor changes; the scatter in lane order leaves the last lane's sum, which is the
/// sequential one, ((y + v[a]) + v[b]) + ...
template <class T, class Offsets, class Mask = whole>
QEL_INLINE void scatter_add(T* base, Offsets offsets, vec<T> v, Mask m = {}) {
  const unsigned selected = detail::lane_bits<T>(m);
  const vec<T> sum = detail::chain_repeats(gather(base, offsets, m) + v, v, offsets, selected);
  scatter(base, offsets, sum, m);
}

/// The same for lanes of 4 or 8 bytes and offsets in one vector of lane words, by the gather and
/// scatter instructions: where one step's gather reads what the step before scattered, they beat
/// single loads and stores.
template <class T, class Mask = whole>
QEL_INLINE void scatter_add_at_once(T* base, vec<detail::lane_word<T>> offsets, vec<T> v,
                                    Mask m = {}) {
  const unsigned selected = detail::lane_bits<T>(m);
  const vec<T> sum =
      detail::chain_repeats(gather_at_once(base, offsets, selected) + v, v,
                            detail::word_offsets<detail::lane_word<T>>{offsets}, selected);
  scatter_at_once(base, offsets, sum, selected);
}

/// Lane i is p[i * stride].
template <class T, class Mask = whole>
QEL_INLINE vec<T> load_strided(const T* p, index stride, Mask m = {}) {
  return assemble<T>([&](int i) QEL_LAMBDA -> const T& { return p[i * stride]; }, m);
}

template <class T, class Mask = whole>
QEL_INLINE void store_strided(T* p, index stride, vec<T> v, Mask m = {}) {
  disassemble(
      v, [&](int i, T x) QEL_LAMBDA { p[i * stride] = x; }, m);
}

}  // namespace QEL_BACKEND
}  // namespace qel::simd
