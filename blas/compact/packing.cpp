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

/// One step of a column of a full pack: `lanes` positions from their element of each matrix, at
/// `at`, or in the last step the `left` positions that remain, so that no element at or beyond the
/// last row is read or written.
template <int P, bool Last, class R>
QEL_INLINE void pack_step(const R* const* matrices, index at, index left, R* out) {
  using I = interlace<P, R>;
  typename I::rows v;
  QEL_UNROLL for (int l = 0; l < P; ++l) v[l] =
      simd::load(matrices[l] + at, part<Last, R>(left, 0));
  I::forward(v);
  QEL_UNROLL for (int k = 0; k < P; ++k)
      simd::store(out + k * I::lanes, v[I::slot(k)], part<Last, R>(left * P, k * I::lanes));
}

template <int P, bool Last, class R>
QEL_INLINE void unpack_step(const R* in, index left, R* const* matrices, index at) {
  using I = interlace<P, R>;
  typename I::rows v;
  QEL_UNROLL for (int k = 0; k < P; ++k) v[I::slot(k)] =
      simd::load(in + k * I::lanes, part<Last, R>(left * P, k * I::lanes));
  I::backward(v);
  QEL_UNROLL for (int l = 0; l < P; ++l)
      simd::store(matrices[l] + at, v[l], part<Last, R>(left, 0));
}

/// The columns of the P matrices of a full pack, in main steps and a masked last one.
template <int P, class R>
void pack_columns(const R* const* matrices, index rows, index cols, index ld, R* to, index ldp) {
  constexpr int lanes = interlace<P, R>::lanes;
  const index main = rows - rows % lanes;
  for (index j = 0; j < cols; ++j) {
    index i = 0;
    for (; i < main; i += lanes)
      pack_step<P, false>(matrices, j * ld + i, lanes, to + (j * ldp + i) * P);
    if (i < rows) pack_step<P, true>(matrices, j * ld + i, rows - i, to + (j * ldp + i) * P);
  }
}

template <int P, class R>
void unpack_columns(const R* from, index ldp, R* const* matrices, index rows, index cols,
                    index ld) {
  constexpr int lanes = interlace<P, R>::lanes;
  const index main = rows - rows % lanes;
  for (index j = 0; j < cols; ++j) {
    index i = 0;
    for (; i < main; i += lanes)
      unpack_step<P, false>(from + (j * ldp + i) * P, lanes, matrices, j * ld + i);
    if (i < rows) unpack_step<P, true>(from + (j * ldp + i) * P, rows - i, matrices, j * ld + i);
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

/// Part `part` of element `offset` of matrix `lane`.
template <class T>
real_t<T> part_of(const T* matrix, index offset, int part) {
  if constexpr (is_complex<T>)
    return part == 0 ? matrix[offset].re : matrix[offset].im;
  else
    return matrix[offset];
}

template <class T>
void set_part(T* matrix, index offset, int part, real_t<T> x) {
  if constexpr (is_complex<T>)
    (part == 0 ? matrix[offset].re : matrix[offset].im) = x;
  else
    matrix[offset] = x;
}

constexpr int parts_of(bool complex) { return complex ? 2 : 1; }

/// Complex matrices, and the last pack of a batch, move one position at a time: lane l of the
/// group comes from matrix l, and lanes `used` and above hold the identity.
template <class T>
void pack_position(const T* const* matrices, index used, index offset, bool diagonal, index p,
                   real_t<T>* to) {
  using R = real_t<T>;
  for (int part = 0; part < parts_of(is_complex<T>); ++part, to += p)
    for (index l = 0; l < p; l += vec<R>::lanes) {
      const auto source = [&](int lane) {
        return l + lane < used ? part_of(matrices[l + lane], offset, part)
                               : R(part == 0 && diagonal);
      };
      simd::store(to + l, simd::assemble<R>(source), simd::up_to<R>(p - l));
    }
}

template <class T>
void unpack_position(const real_t<T>* from, index used, index offset, index p, T* const* matrices) {
  for (int part = 0; part < parts_of(is_complex<T>); ++part, from += p)
    for (index l = 0; l < used; ++l) set_part(matrices[l], offset, part, from[l]);
}

}  // namespace

template <class T>
void pack(const batch<T, const T* const, real_t<T>>& b) {
  const index full = b.count / b.p, step = group_reals<T>(b.p),
              length = pack_reals<T>(b.p, b.ldp, b.cols);
  for (index q = 0; q < full; ++q) {
    real_t<T>* to = b.packs + q * length;
    const T* const* matrices = b.matrices + q * b.p;
    if constexpr (is_complex<T>) {
      for (index j = 0; j < b.cols; ++j)
        for (index i = 0; i < b.rows; ++i)
          pack_position(matrices, b.p, j * b.ld + i, false, b.p, to + (j * b.ldp + i) * step);
    } else {
      with_width<T>(b.p,
                    [&](auto p) { pack_columns<p()>(matrices, b.rows, b.cols, b.ld, to, b.ldp); });
    }
  }
  if (const index used = b.count % b.p; used != 0) {
    real_t<T>* to = b.packs + full * length;
    for (index j = 0; j < b.cols; ++j)
      for (index i = 0; i < b.rows; ++i)
        pack_position(b.matrices + full * b.p, used, j * b.ld + i, i == j, b.p,
                      to + (j * b.ldp + i) * step);
  }
}

template <class T>
void unpack(const batch<T, T* const, const real_t<T>>& b) {
  const index full = b.count / b.p, step = group_reals<T>(b.p),
              length = pack_reals<T>(b.p, b.ldp, b.cols);
  for (index q = 0; q < full; ++q) {
    const real_t<T>* from = b.packs + q * length;
    T* const* matrices = b.matrices + q * b.p;
    if constexpr (is_complex<T>) {
      for (index j = 0; j < b.cols; ++j)
        for (index i = 0; i < b.rows; ++i)
          unpack_position(from + (j * b.ldp + i) * step, b.p, j * b.ld + i, b.p, matrices);
    } else {
      with_width<T>(
          b.p, [&](auto p) { unpack_columns<p()>(from, b.ldp, matrices, b.rows, b.cols, b.ld); });
    }
  }
  if (const index used = b.count % b.p; used != 0) {
    const real_t<T>* from = b.packs + full * length;
    for (index j = 0; j < b.cols; ++j)
      for (index i = 0; i < b.rows; ++i)
        unpack_position(from + (j * b.ldp + i) * step, used, j * b.ld + i, b.p,
                        b.matrices + full * b.p);
  }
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
