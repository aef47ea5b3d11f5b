// Products that gather in C itself: each column of C takes multiples of the columns of A, up to
// eight at a time.
#pragma once

#include <optional>

#include "blas/kernels/problem.h"

namespace qel::blas {

/// How C and eight terms t0 .. t7 are summed. Fewer than eight are always a chain.
enum class association {
  chain,   ///< ((C + t0) + t1) + ...
  pairs,   ///< Real only: (((C + t6) + t4) + (t7 + t5)) + ((t2 + t0) + (t3 + t1)).
  halves,  ///< Complex only: (C + t0 + ... + t3) + (t4 + ... + t7).
};

/// C += A (scale B), or C += A B without a scale; the problem's alpha and beta are not read. Each
/// term is added by `add_product`.
template <class T>
void update_columns(const gemm_problem<T>& p, std::optional<T> scale, association order);

}  // namespace qel::blas
