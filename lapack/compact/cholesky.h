// The compact Cholesky factorization of a batch, pack after pack.
#pragma once

#include "lapack/compact/lu.h"

namespace qel::lapack::compact {

/// A = L L^H (uplo other than 121) or U^H U (121) in every lane, of order n.
template <class T>
void potrf(const compact_call& call, std::int32_t uplo, index n, real_t<T>* ap);

}  // namespace qel::lapack::compact
