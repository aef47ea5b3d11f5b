// The transpose of a square block, conjugated on request, written to another place.
#pragma once

#include "arith/complex.h"

namespace qel::sparse {

/// destination(i, j) = source(j, i) for b x b blocks stored by rows, every destination element
/// written once. Each pair across the diagonal is read whole before either half is stored, so that
/// one block may be both source and destination. Nothing happens for b <= 0.
template <bool Conjugate, class T>
void copy_transposed_block(index b, const T* source, T* destination) {
  for (index i = 0; i < b; ++i) {
    destination[i * b + i] = conj_if<Conjugate>(source[i * b + i]);
    for (index j = i + 1; j < b; ++j) {
      const T upper = source[i * b + j], lower = source[j * b + i];
      destination[i * b + j] = conj_if<Conjugate>(lower);
      destination[j * b + i] = conj_if<Conjugate>(upper);
    }
  }
}

template <class T>
void copy_transposed_block(index b, const T* source, T* destination, bool conjugate) {
  conjugate ? copy_transposed_block<true>(b, source, destination)
            : copy_transposed_block<false>(b, source, destination);
}

}  // namespace qel::sparse
