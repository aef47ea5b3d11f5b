#include "blas/compact/packing.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

/// Real matrices move a column run at a time: a vector of consecutive elements of one matrix goes
/// to one lane of as many positions.
template <class R>
void pack_column(const R* from, index rows, R* to, index p) {
  using V = vec<R>;
  for (index i = 0; i < rows; i += V::lanes) {
    const auto m = simd::up_to<R>(rows - i);
    simd::store_strided(to + i * p, p, simd::load(from + i, m), m);
  }
}

template <class R>
void unpack_column(const R* from, index rows, R* to, index p) {
  using V = vec<R>;
  for (index i = 0; i < rows; i += V::lanes) {
    const auto m = simd::up_to<R>(rows - i);
    simd::store(to + i, simd::load_strided(from + i * p, p, m), m);
  }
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
    for (index j = 0; j < b.cols; ++j)
      if constexpr (is_complex<T>) {
        for (index i = 0; i < b.rows; ++i)
          pack_position(matrices, b.p, j * b.ld + i, false, b.p, to + (j * b.ldp + i) * step);
      } else {
        for (index l = 0; l < b.p; ++l)
          pack_column(matrices[l] + j * b.ld, b.rows, to + j * b.ldp * step + l, b.p);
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
    for (index j = 0; j < b.cols; ++j)
      if constexpr (is_complex<T>) {
        for (index i = 0; i < b.rows; ++i)
          unpack_position(from + (j * b.ldp + i) * step, b.p, j * b.ld + i, b.p, matrices);
      } else {
        for (index l = 0; l < b.p; ++l)
          unpack_column(from + j * b.ldp * step + l, b.rows, matrices[l] + j * b.ld, b.p);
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
