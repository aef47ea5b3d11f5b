// The compact QR factorization of a batch, pack after pack.
#pragma once

#include "lapack/compact/lu.h"

namespace qel::lapack::compact {

/// A = Q R by Householder reflectors in every lane, m x n; `taup` receives min(m, n) groups a
/// pack, `work` n - 1 groups, and its first real the size n P on every call.
template <class T>
void geqrf(const compact_call& call, index m, index n, real_t<T>* ap, real_t<T>* taup,
           real_t<T>* work, index lwork);

}  // namespace qel::lapack::compact
