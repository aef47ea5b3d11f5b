/*
 * Binds the one-row triangular and diagonal solves to their entry points, each a single call of
 * `solve_row` that writes one element of y.
 */
#include "qel/sparse/solve.h"
#include "sparse/scalar.h"
#include "sparse/solve/rows.h"

using namespace qel::sparse;

// The status does not depend on the diagonal: a real zero divisor shows only as NaN in y, unless
// unit is set.
#define QEL_ROW_SOLVE_BODY(part, row, pointers)                                                    \
  {                                                                                                \
    solve_row<solved::part>(unit != 0, row, value_of(alpha), values, columns, pointers, diagonals, \
                            x, y, base);                                                           \
    return QEL_SPARSE_SUCCESS;                                                                     \
  }
// Rows that this one refers to must be solved already, as their values come from y. With base 1, a
// begin of 4 and a diagonal at 6, the lower sum covers positions 3 and 4.
QEL_SPARSE_FORMS(QEL_SPARSE_LOWER_SOLVE,
                 QEL_ROW_SOLVE_BODY(lower, row_order[position], begins_or_ends))
QEL_SPARSE_FORMS(QEL_SPARSE_UPPER_SOLVE,
                 QEL_ROW_SOLVE_BODY(upper, row_order[position], begins_or_ends))

#define QEL_DIAGONAL_SOLVE_BODY(part)                    \
  {                                                      \
    (void)unused;                                        \
    QEL_ROW_SOLVE_BODY(part, row, decltype(diagonals){}) \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_PLAIN_DIAGONAL_SOLVE, QEL_DIAGONAL_SOLVE_BODY(diagonal))
// For real data the conjugated diagonal is the diagonal.
QEL_SPARSE_FORMS(QEL_SPARSE_CONJUGATE_DIAGONAL_SOLVE, QEL_DIAGONAL_SOLVE_BODY(conjugate_diagonal))
