/*
 * Defines the exported COO solves for one vector, in place: y carries the right-hand side in and
 * the solution out. Each function settles its shape and its way of dividing at compile time, then
 * runs either the diagonal or the triangle solve over the stored entries.
 */
#include "qel/spblas/coo_triangular.h"
#include "spblas/coo/single_solve.h"

using namespace qel::spblas;

#define QEL_SINGLE_SOLVE(name, T, I)                                                              \
  void name(const I* m, const void*, const void*, const T* val, const I* rowind, const I* colind, \
            const I* nnz, const void*, T* y) {                                                    \
    constexpr member it = member_of(#name);                                                       \
    constexpr single_solve_policy policy = single_solve_policy_of<T, I>();                        \
    constexpr real_quotient quotient = policy.mantissa_quotient                                   \
                                           ? real_quotient::by_refined_mantissas                  \
                                           : real_quotient::true_division;                        \
    const qel::index entries = *nnz > 0 ? *nnz : 0;                                               \
    if constexpr (it.shape == structure::diagonal)                                                \
      coo_diagonal_solve<it, T, I, quotient>({val, rowind, colind}, entries, {y, 1});             \
    else                                                                                          \
      coo_triangle_solve<it, T, I, quotient, policy.value_leads>{                                 \
          *m, {val, rowind, colind}, entries}                                                     \
          .run(y);                                                                                \
  }
QEL_COO_SV_MEMBERS(QEL_SINGLE_SOLVE)
