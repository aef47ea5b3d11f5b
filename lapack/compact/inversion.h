// The compact inversion after LU without pivoting, pack after pack.
#pragma once

#include "lapack/compact/lu.h"

namespace qel::lapack::compact {

/// inv(A) from its factors L U in every lane, of order n; `work` holds n groups, and its first
/// real receives that size on every call, the only thing a query (lwork = -1) does.
template <class T>
void getrinp(const compact_call& call, index n, real_t<T>* ap, real_t<T>* work, index lwork);

}  // namespace qel::lapack::compact
