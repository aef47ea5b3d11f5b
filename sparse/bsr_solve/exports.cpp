/*
 * Turns the C entry points of the BSR solves into calls of the templates that do the arithmetic,
 * with flags becoming booleans or template arguments on the way. The lower and upper forms solve
 * one block row per call, so the block rows that its off-diagonal blocks refer to must be solved
 * before it. Only the unoptimised form runs through the whole matrix, and only it can return
 * something other than success, when its work arrays cannot be had.
 */
#include "qel/sparse/bsr_solve.h"
#include "qel/sparse/records.h"
#include "sparse/bsr_solve/diagonal.h"
#include "sparse/bsr_solve/unoptimised.h"
#include "sparse/scalar.h"

using namespace qel::sparse;
using qel::bsr_from_pointers;
using qel::layout;
using qel::triangle;

// The pair of arrays of the handle's optimisation record holds the factors.
static_assert(sizeof(qel_sparse_block_lu_record) == sizeof(qel::sparse_array_group<2>));

namespace {

template <triangle Part, class T, class I>
void solve_row_of(I unit, I position, I block_size, I column_major, T alpha, const T* values,
                  const I* columns, const I* pointers, const I* row_order, const I* diagonals,
                  const T* x, T* y, I base, const qel_sparse_block_lu_record* record,
                  std::int32_t matrix_type, I factors_transposed) {
  // Block triangular and block diagonal matrices solve the diagonal block with the LU factors in
  // `record`; other types substitute within the block itself and leave `record` unread.
  const block_row_solve how{unit != 0, kind_of(matrix_type), factors_transposed != 0};
  // `position` counts along the solve order, not the matrix. The entries of `row_order` are used
  // as they stand, while pointers, diagonals and columns have `base` taken off: with base 1, an
  // entry 5 still means index 5.
  const qel::index i = row_order[position];
  // The layout also decides the letter of the LU solve: untransposed factors take T for blocks by
  // rows and N for blocks by columns.
  if (column_major != 0)
    solve_block_row<Part>(
        how, i, bsr_from_pointers<layout::column_major>(block_size, base, values, nullptr, columns),
        alpha, pointers, diagonals, x, y, record);
  else
    solve_block_row<Part>(
        how, i, bsr_from_pointers<layout::row_major>(block_size, base, values, nullptr, columns),
        alpha, pointers, diagonals, x, y, record);
}

}  // namespace

// One pointer array serves both parts: the lower solve reads it as row begins, the upper as row
// ends. With base 1 and a stored diagonal at 6, a begin of 4 visits positions 3 and 4, and an end
// of 9 visits 6 and 7.
#define QEL_BSR_ROW_SOLVE_BODY(part)                                                          \
  {                                                                                           \
    solve_row_of<triangle::part>(unit, position, block_size, column_major, value_of(alpha),   \
                                 values, columns, begins_or_ends, row_order, diagonals, x, y, \
                                 base, lu_record, matrix_type, factors_transposed);           \
    return QEL_SPARSE_SUCCESS;                                                                \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_LOWER_SOLVE, QEL_BSR_ROW_SOLVE_BODY(lower))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR_UPPER_SOLVE, QEL_BSR_ROW_SOLVE_BODY(upper))

QEL_SPARSE_FORMS(QEL_SPARSE_BSR_DIAGONAL_SOLVE, {
  (void)unused;
  solve_diagonal_block(trans, block_row, block_size, value_of(alpha), x, y, lu_record);
  return QEL_SPARSE_SUCCESS;
})

QEL_SPARSE_FORMS(QEL_SPARSE_BSR_DIAGONAL_MULTIPLE_SOLVE, {
  solve_diagonal_block_columns(block_row, block_rows, block_size, layout == QEL_SPARSE_ROW_MAJOR,
                               nrhs, value_of(alpha), x, y, lu_record);
  return QEL_SPARSE_SUCCESS;
})

QEL_SPARSE_FORMS(QEL_SPARSE_BSR_UNOPTIMISED_SOLVE, {
  return unoptimised_solve(block_rows, block_size, column_major != 0, value_of(alpha), values,
                           columns, begins, ends, x, y, diag == QEL_SPARSE_UNIT, base, fill);
})
