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

/// The reverse; a partial pack writes back only its first `used` lanes, in lane order.
template <int P, bool Last, bool Partial, class R>
QEL_INLINE void unpack_step(const R* in, index left, R* const* matrices, index used, index at) {
  using I = interlace<P, R>;
  typename I::rows v;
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

/// The columns of the P matrices of a pack, in main steps and a masked last one.
template <int P, bool Partial, class R>
void pack_columns(const R* const* matrices, index used, const real_view<R>& x, R* to) {
  constexpr int lanes = interlace<P, R>::lanes;
  const index main = x.rows - x.rows % lanes;
  for (index j = 0; j < x.cols; ++j) {
    const index diagonal = j * x.parts;
    index i = 0;
    for (; i < main; i += lanes)
      pack_step<P, false, Partial>(matrices, used, j * x.ld + i, lanes, diagonal - i,
                                   to + (j * x.ldp + i) * P);
    if (i < x.rows)
      pack_step<P, true, Partial>(matrices, used, j * x.ld + i, x.rows - i, diagonal - i,
                                  to + (j * x.ldp + i) * P);
  }
}

template <int P, bool Partial, class R>
void unpack_columns(const R* from, R* const* matrices, index used, const real_view<R>& x) {
  constexpr int lanes = interlace<P, R>::lanes;
  const index main = x.rows - x.rows % lanes;
  for (index j = 0; j < x.cols; ++j) {
    index i = 0;
    for (; i < main; i += lanes)
      unpack_step<P, false, Partial>(from + (j * x.ldp + i) * P, lanes, matrices, used,
                                     j * x.ld + i);
    if (i < x.rows)
      unpack_step<P, true, Partial>(from + (j * x.ldp + i) * P, x.rows - i, matrices, used,
                                    j * x.ld + i);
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
