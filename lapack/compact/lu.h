// The compact factorizations of a batch, pack after pack.
#pragma once

#include "lapack/compact/frame.h"

namespace qel::lapack::compact {

/// What every call shares.
struct compact_call {
  std::int32_t layout;
  index ldap;
  std::int32_t format;
  index nm;
};

/// A = L U without pivoting in every lane; m x n, rectangular too.
template <class T>
void getrfnp(const compact_call& call, index m, index n, real_t<T>* ap);

}  // namespace qel::lapack::compact
