// The walk of a first pass: a vector holds the same point of several short transforms, whose inputs
// lie far apart and whose outputs are consecutive runs.
#pragma once

#include "prim/mixed/radix.h"

namespace qel::prim {

/// The transforms of one sub-problem. Point t of each lies t * step after its first.
struct first_pass_walk {
  index count, step;
  const std::int32_t* inputs;  ///< Null if the first points are consecutive.
  const std::int32_t* outputs;

  template <class R>
  explicit first_pass_walk(const stage_plan<R>& plan)
      : count(plan[plan.last].block_count),
        step(plan[plan.last].stride),
        inputs(plan.input_index_table.data()),
        outputs(plan.output_index_table.data()) {}

  index input(index i) const { return inputs ? inputs[i] : i; }
};

/// The points from `First` on of runs of `Length`, as many as a vector takes. Transposed in squares
/// of `side` rows, those of lane i stand in row i % side under `mask(i)`, and that row belongs at
/// `offset(i)` in the run.
template <class T, int Length, int First>
struct run_piece {
  static constexpr int lanes = simd::vec<T>::lanes, size = min(lanes, Length - First);
  static constexpr int end = First + size, side = std::bit_ceil(unsigned(size));
  using square = std::array<simd::vec<T>, side>;

  static QEL_INLINE index offset(int lane) { return First - lane / side * side; }
  static QEL_INLINE auto mask(int lane) {
    if constexpr (size == lanes)
      return simd::whole{};
    else
      return simd::first<T>(lane / side * side + size) & !simd::first<T>(lane / side * side);
  }
};

/// Lane i of `points` goes to the run at base[starts[i]], for i < live.
template <int First = 0, class T, std::size_t Length>
QEL_INLINE void store_runs(T* base, const std::int32_t* starts, index live,
                           const std::array<simd::vec<T>, Length>& points) {
  using piece = run_piece<T, Length, First>;
  typename piece::square rows;
  QEL_UNROLL for (int r = 0; r < piece::side; ++r) {
    rows[r] = points[First + min(r, piece::size - 1)];
  }
  simd::transpose(rows);
  QEL_UNROLL for (int i = 0; i < piece::lanes; ++i) {
    if (i < live)
      simd::store(base + starts[i] + piece::offset(i), rows[i % piece::side], piece::mask(i));
  }
  if constexpr (piece::end < Length) store_runs<piece::end>(base, starts, live, points);
}

/// The inverse of `store_runs`.
template <int First = 0, class T, std::size_t Length>
QEL_INLINE void load_runs(const T* base, const std::int32_t* starts, index live,
                          std::array<simd::vec<T>, Length>& points) {
  using piece = run_piece<T, Length, First>;
  typename piece::square rows{};
  QEL_UNROLL for (int i = 0; i < piece::lanes; ++i) {
    if (i < live)
      rows[i % piece::side] |= simd::load(base + starts[i] + piece::offset(i), piece::mask(i));
  }
  simd::transpose(rows);
  QEL_UNROLL for (int r = 0; r < piece::size; ++r) points[First + r] = rows[r];
  if constexpr (piece::end < Length) load_runs<piece::end>(base, starts, live, points);
}

/// `transform` turns the `Radix` vectors of inputs into as many of outputs.
template <int Radix, class T, class Src, class Transform>
[[gnu::noinline]] void walk_first_pass(const first_pass_walk& walk, Src src, T* dst,
                                       Transform transform) {
  constexpr index width = simd::vec<T>::lanes;
  for (index i = 0; i < walk.count; i += width) {
    const index live = min(width, walk.count - i);
    std::array<simd::vec<T>, Radix> x;
    if (walk.inputs) {
      QEL_UNROLL for (int t = 0; t < Radix; ++t) {
        x[t] = gather_values(advanced(src, t * walk.step), walk.inputs + i);
      }
    } else {
      QEL_UNROLL for (int t = 0; t < Radix; ++t) {
        x[t] = load_values(advanced(src, t * walk.step + i), live);
      }
    }
    store_runs(dst, walk.outputs + i, live, transform(x));
  }
}

/// From `src` into the sub-problem at `dst`.
template <class R, class Src>
void first_pass(direction way, const stage_plan<R>& plan, Src src, complex<R>* dst);

}  // namespace qel::prim
