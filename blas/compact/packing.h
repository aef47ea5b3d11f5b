// Copies between a batch of ordinary matrices and the compact layout.
#pragma once

#include "blas/compact/compact.h"

namespace qel::blas::compact {

/// The arguments of pack and unpack, in column-major terms: `rows` x `cols` matrices, the first
/// of them at `matrices[0]`.
template <class T, class Matrix, class Real>
struct batch {
  Matrix* matrices;
  index rows, cols, ld;
  Real* packs;
  index ldp, p, count;
};

/// The layout's pack width, and a row-major call turned into the column-major one. Gives count 0
/// when there is nothing to do.
template <class T, class Matrix, class Real>
batch<T, Matrix, Real> batch_of(char layout, index m, index n, Matrix* a, index lda, Real* ap,
                                index ldap, std::int64_t format, index nm) {
  const bool column_major = packs_column_major(layout);
  const index p = pack_width<real_t<T>>(format);
  const index rows = column_major ? m : n, cols = column_major ? n : m;
  const bool empty = p == 0 || rows <= 0 || cols <= 0 || nm <= 0;
  return {a, rows, cols, lda, ap, ldap, p == 0 ? 1 : p, empty ? 0 : nm};
}

template <class T>
void pack(const batch<T, const T* const, real_t<T>>& b);
template <class T>
void unpack(const batch<T, T* const, const real_t<T>>& b);

}  // namespace qel::blas::compact
