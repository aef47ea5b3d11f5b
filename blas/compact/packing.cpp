#include "blas/compact/packing.h"

#include <array>

#include "simd/transpose.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

/// P runs of `lanes` consecutive elements of a column, run l from matrix l, turn in registers into
/// the P x lanes reals of as many element positions. Each step exchanges a bit of the vector index
/// with a bit of the lane index, so the same steps taken backwards undo it.
template <int P, class R>
struct interlace {
  static constexpr int lanes = simd::vec<R>::lanes;
  static_assert(P == lanes || P == lanes / 2 || P == lanes / 4);
  using rows = std::array<vec<R>, P>;

  /// The register that holds reals k * lanes to k * lanes + lanes - 1 of the positions.
  static constexpr int slot(int k) {
    if constexpr (P == lanes / 2)
      return k < P / 2 ? 2 * k : 2 * (k - P / 2) + 1;
    else
      return k;
  }

  /// The exchange of bit `Block` of the vector index with that of the lane index, from bit
  /// `Block` up to `Last`.
  template <int Block, int Last>
  static QEL_INLINE void exchange_from(rows& v) {
    if constexpr (Block <= Last) {
      QEL_UNROLL for (int i = 0; i < P; ++i) if (!(i & Block))
          simd::exchange_blocks<Block>(v[i], v[i + Block]);
      exchange_from<2 * Block, Last>(v);
    }
  }

  /// The forward turn of a whole pack (P = lanes) whose loads took the exchange of halves
  /// already: the exchanges of different bits commute.
  static QEL_INLINE void forward_after_halves(rows& v) { exchange_from<1, lanes / 4>(v); }

  static QEL_INLINE void forward(rows& v) {
    simd::transpose(v);
    if constexpr (P == lanes / 2) {
      QEL_UNROLL for (int m = 0; m < P; m += 2) simd::exchange_blocks<P>(v[m], v[m + 1]);
    } else if constexpr (P == 2) {
      simd::exchange_blocks<2>(v[0], v[1]);
      simd::exchange_blocks<4>(v[0], v[1]);
    } else if constexpr (P == lanes / 4) {
      QEL_UNROLL for (int m = 0; m < P; m += 2) simd::exchange_blocks<P>(v[m], v[m + 1]);
      QEL_UNROLL for (int m = 0; m < 2; ++m) simd::exchange_blocks<2 * P>(v[m], v[m + 2]);
    }
  }

  static QEL_INLINE void backward(rows& v) {
    if constexpr (P == lanes / 2) {
      QEL_UNROLL for (int m = 0; m < P; m += 2) simd::exchange_blocks<P>(v[m], v[m + 1]);
    } else if constexpr (P == 2) {
      simd::exchange_blocks<4>(v[0], v[1]);
      simd::exchange_blocks<2>(v[0], v[1]);
    } else if constexpr (P == lanes / 4) {
      QEL_UNROLL for (int m = 0; m < 2; ++m) simd::exchange_blocks<2 * P>(v[m], v[m + 2]);
      QEL_UNROLL for (int m = 0; m < P; m += 2) simd::exchange_blocks<P>(v[m], v[m + 1]);
    }
    simd::transpose(v);
  }
};

/// The lanes of a step that hold reals `first` on of the `count` that remain; all of them in a
/// main step.
template <bool Last, class R>
QEL_INLINE auto part(index count, index first) {
  if constexpr (Last)
    return simd::up_to<R>(count - first);
  else
    return simd::whole{};
}

/// The reals of one step of a spare lane: its part of a column of the identity, whose 1 lies
/// `lane` reals after the step's first (anywhere, or nowhere in the step).
template <class R>
QEL_INLINE vec<R> identity_step(index lane) {
  if (lane < 0 || lane >= vec<R>::lanes) return vec<R>{};
  return simd::select(simd::first<R>(lane + 1) ^ simd::first<R>(lane), vec<R>(R(1)), vec<R>{});
}

/// One step of a column: `lanes` reals from their place in each matrix, at `at`, or in the last
/// step the `left` reals that remain, so that no real at or beyond the last row is read or
/// written. In a partial pack (`Partial`) the lanes from `used` on take the identity instead,
/// with its 1 `diagonal` reals after the step's first.
template <int P, bool Last, bool Partial, class R>
QEL_INLINE void pack_step(const R* const* matrices, index used, index at, index left,
                          index diagonal, R* out) {
  using I = interlace<P, R>;
  typename I::rows v;
  if constexpr (P == I::lanes && !Last && !Partial) {
    // The exchange of halves as the loads fill the vectors, which spares its shuffles.
    constexpr int half = P / 2;
    QEL_UNROLL for (int l = 0; l < half; ++l) {
      v[l] = simd::load_halves(matrices[l] + at, matrices[l + half] + at);
      v[l + half] = simd::load_halves(matrices[l] + at + half, matrices[l + half] + at + half);
    }
    I::forward_after_halves(v);
    QEL_UNROLL for (int k = 0; k < P; ++k) simd::store(out + k * I::lanes, v[k]);
    return;
  }
  const vec<R> spare = Partial ? identity_step<R>(diagonal) : vec<R>{};
  QEL_UNROLL for (int l = 0; l < P; ++l) v[l] =
      !Partial || l < used ? simd::load(matrices[l] + at, part<Last, R>(left, 0)) : spare;
  I::forward(v);
  QEL_UNROLL for (int k = 0; k < P; ++k)
      simd::store(out + k * I::lanes, v[I::slot(k)], part<Last, R>(left * P, k * I::lanes));
}

/// The last steps of two columns of a whole pack at once, where each has `left` <= lanes / 2
/// reals: the step of the column at `at` fills the first half of every vector and that of the
/// column at `next` the second, which is the layout of a main step with `next` for `at` + lanes
/// / 2. Its positions go to `out` and `out_next`. `Full` where `left` is lanes / 2.
template <bool Full, class R>
QEL_INLINE void pack_pair(const R* const* matrices, index at, index next, index left, R* out,
                          R* out_next) {
  using I = interlace<simd::vec<R>::lanes, R>;
  constexpr int half = I::lanes / 2;
  typename I::rows v;
  QEL_UNROLL for (int l = 0; l < half; ++l) {
    if constexpr (Full) {
      v[l] = simd::load_halves(matrices[l] + at, matrices[l + half] + at);
      v[l + half] = simd::load_halves(matrices[l] + next, matrices[l + half] + next);
    } else {
      v[l] = simd::load_halves(matrices[l] + at, matrices[l + half] + at, left);
      v[l + half] = simd::load_halves(matrices[l] + next, matrices[l + half] + next, left);
    }
  }
  I::forward_after_halves(v);
  QEL_UNROLL for (int k = 0; k < half; ++k) if (Full || k < left) {
    simd::store(out + k * I::lanes, v[k]);
    simd::store(out_next + k * I::lanes, v[k + half]);
  }
}

/// The reverse of `pack_pair`.
template <bool Full, class R>
QEL_INLINE void unpack_pair(const R* in, const R* in_next, index left, R* const* matrices, index at,
                            index next) {
  using I = interlace<simd::vec<R>::lanes, R>;
  constexpr int half = I::lanes / 2;
  typename I::rows v;
  QEL_UNROLL for (int k = 0; k < half; ++k) {
    v[k] = Full || k < left ? simd::load(in + k * I::lanes) : vec<R>{};
    v[k + half] = Full || k < left ? simd::load(in_next + k * I::lanes) : vec<R>{};
  }
  I::forward_after_halves(v);
  // Lane by lane, so that a matrix named twice keeps its later lane.
  const auto lanes = [&]<int H>() QEL_LAMBDA {
    QEL_UNROLL for (int l = 0; l < half; ++l) {
      R* const to = matrices[H * half + l];
      if constexpr (Full) {
        simd::store_half<H>(to + at, v[l]);
        simd::store_half<H>(to + next, v[l + half]);
      } else {
        simd::store_half<H>(to + at, v[l], left);
        simd::store_half<H>(to + next, v[l + half], left);
      }
    }
  };
  lanes.template operator()<0>();
  lanes.template operator()<1>();
}

/// The reverse; a partial pack writes back only its first `used` lanes, in lane order.
template <int P, bool Last, bool Partial, class R>
QEL_INLINE void unpack_step(const R* in, index left, R* const* matrices, index used, index at) {
  using I = interlace<P, R>;
  typename I::rows v;
  if constexpr (P == I::lanes && !Last && !Partial) {
    // The exchanges of `pack_step` undo themselves, and the stores of halves undo its loads.
    constexpr int half = P / 2;
    QEL_UNROLL for (int k = 0; k < P; ++k) v[k] = simd::load(in + k * I::lanes);
    I::forward_after_halves(v);
    // Lane by lane, so that a matrix named twice keeps its later lane.
    const auto lanes = [&]<int H>() QEL_LAMBDA {
      QEL_UNROLL for (int l = 0; l < half; ++l) {
        R* const to = matrices[H * half + l] + at;
        simd::store_half<H>(to, v[l]);
        simd::store_half<H>(to + half, v[l + half]);
      }
    };
    lanes.template operator()<0>();
    lanes.template operator()<1>();
    return;
  }
  QEL_UNROLL for (int k = 0; k < P; ++k) v[I::slot(k)] =
      simd::load(in + k * I::lanes, part<Last, R>(left * P, k * I::lanes));
  I::backward(v);
  QEL_UNROLL for (int l = 0; l < P; ++l) if (!Partial || l < used)
      simd::store(matrices[l] + at, v[l], part<Last, R>(left, 0));
}

/// The real view of a batch: a complex column of `rows` elements is a real one of 2 `rows`, its
/// real and imaginary parts one after the other, and its group of 2P reals is that of two real
/// positions. So complex matrices pack as real ones of twice the rows and leading dimensions.
template <class R>
struct real_view {
  index rows, cols, ld, ldp, parts;
};

template <class T, class Matrix, class Real>
real_view<real_t<T>> view_of(const batch<T, Matrix, Real>& b) {
  const index parts = is_complex<T> ? 2 : 1;
  return {parts * b.rows, b.cols, parts * b.ld, parts * b.ldp, parts};
}

/// Whether the last steps of a column, of `left` reals, go two columns at a time (`pack_pair`):
/// in whole packs, where they fill half a vector or less.
template <int P, bool Partial, class R>
constexpr bool paired(index left) {
  return P == interlace<P, R>::lanes && !Partial && left <= P / 2;
}

/// The columns of the P matrices of a pack, in main steps and a masked last one.
template <int P, bool Partial, class R>
void pack_columns(const R* const* pointers, index used, const real_view<R>& view, R* to) {
  constexpr int lanes = interlace<P, R>::lanes;
  // Copies of their own, which the stores cannot reach: nothing is read again after each store.
  const real_view<R> x = view;
  std::array<const R*, P> matrices;
  QEL_UNROLL for (int l = 0; l < P; ++l) matrices[l] = pointers[l];
  const index main = x.rows - x.rows % lanes, left = x.rows - main;
  const bool pairs = left > 0 && paired<P, Partial, R>(left);
  for (index j = 0; j < x.cols; ++j) {
    const index diagonal = j * x.parts;
    index i = 0;
    for (; i < main; i += lanes)
      pack_step<P, false, Partial>(matrices.data(), used, j * x.ld + i, lanes, diagonal - i,
                                   to + (j * x.ldp + i) * P);
    if (left == 0) continue;
    if (!pairs || (j % 2 == 0 && j + 1 == x.cols))
      pack_step<P, true, Partial>(matrices.data(), used, j * x.ld + i, left, diagonal - i,
                                  to + (j * x.ldp + i) * P);
    else if (j % 2 == 1) {
      const auto pair = [&](auto full) QEL_LAMBDA {
        pack_pair<full()>(matrices.data(), (j - 1) * x.ld + i, j * x.ld + i, left,
                          to + ((j - 1) * x.ldp + i) * P, to + (j * x.ldp + i) * P);
      };
      left == P / 2 ? pair(std::true_type{}) : pair(std::false_type{});
    }
  }
}

template <int P, bool Partial, class R>
void unpack_columns(const R* from, R* const* pointers, index used, const real_view<R>& view) {
  constexpr int lanes = interlace<P, R>::lanes;
  const real_view<R> x = view;
  std::array<R*, P> matrices;
  QEL_UNROLL for (int l = 0; l < P; ++l) matrices[l] = pointers[l];
  const index main = x.rows - x.rows % lanes, left = x.rows - main;
  const bool pairs = left > 0 && paired<P, Partial, R>(left);
  for (index j = 0; j < x.cols; ++j) {
    index i = 0;
    for (; i < main; i += lanes)
      unpack_step<P, false, Partial>(from + (j * x.ldp + i) * P, lanes, matrices.data(), used,
                                     j * x.ld + i);
    if (left == 0) continue;
    if (!pairs || (j % 2 == 0 && j + 1 == x.cols))
      unpack_step<P, true, Partial>(from + (j * x.ldp + i) * P, left, matrices.data(), used,
                                    j * x.ld + i);
    else if (j % 2 == 1) {
      const auto pair = [&](auto full) QEL_LAMBDA {
        unpack_pair<full()>(from + ((j - 1) * x.ldp + i) * P, from + (j * x.ldp + i) * P, left,
                            matrices.data(), (j - 1) * x.ld + i, j * x.ld + i);
      };
      left == P / 2 ? pair(std::true_type{}) : pair(std::false_type{});
    }
  }
}

/// The pack width of a real format as a template argument.
template <class R, class Body>
void with_width(index p, Body body) {
  constexpr int lanes = simd::vec<R>::lanes;
  if (p == lanes)
    body(std::integral_constant<int, lanes>{});
  else if (p == lanes / 2)
    body(std::integral_constant<int, lanes / 2>{});
  else
    body(std::integral_constant<int, lanes / 4>{});
}

/// The real pointers of the `used` matrices of a pack; lanes from `used` on are never read.
template <class R, class T>
std::array<R*, simd::vec<std::remove_const_t<R>>::lanes> real_pointers(T* const* matrices,
                                                                       index used) {
  std::array<R*, simd::vec<std::remove_const_t<R>>::lanes> all{};
  for (index l = 0; l < used; ++l) all[l] = reinterpret_cast<R*>(matrices[l]);
  return all;
}

}  // namespace

template <class T>
void pack(const batch<T, const T* const, real_t<T>>& b) {
  using R = real_t<T>;
  const index full = b.count / b.p, used = b.count % b.p,
              length = pack_reals<T>(b.p, b.ldp, b.cols);
  const real_view<R> x = view_of(b);
  with_width<R>(b.p, [&](auto p) {
    for (index q = 0; q < full; ++q) {
      const auto from = real_pointers<const R>(b.matrices + q * b.p, b.p);
      pack_columns<p(), false>(from.data(), b.p, x, b.packs + q * length);
    }
    if (used != 0) {
      const auto from = real_pointers<const R>(b.matrices + full * b.p, used);
      pack_columns<p(), true>(from.data(), used, x, b.packs + full * length);
    }
  });
}

template <class T>
void unpack(const batch<T, T* const, const real_t<T>>& b) {
  using R = real_t<T>;
  const index full = b.count / b.p, used = b.count % b.p,
              length = pack_reals<T>(b.p, b.ldp, b.cols);
  const real_view<R> x = view_of(b);
  with_width<R>(b.p, [&](auto p) {
    for (index q = 0; q < full; ++q) {
      const auto to = real_pointers<R>(b.matrices + q * b.p, b.p);
      unpack_columns<p(), false>(b.packs + q * length, to.data(), b.p, x);
    }
    if (used != 0) {
      const auto to = real_pointers<R>(b.matrices + full * b.p, used);
      unpack_columns<p(), true>(b.packs + full * length, to.data(), used, x);
    }
  });
}

#define QEL_INSTANCE(T)                                              \
  template void pack<T>(const batch<T, const T* const, real_t<T>>&); \
  template void unpack<T>(const batch<T, T* const, const real_t<T>>&);
QEL_INSTANCE(float)
QEL_INSTANCE(double)
QEL_INSTANCE(cfloat)
QEL_INSTANCE(cdouble)
#undef QEL_INSTANCE

}  // namespace qel::blas::compact
