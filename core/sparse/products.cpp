// The drivers of the sparse products: they split the rows of the result over the threads, and call
// the kernel library for each row.
#include <algorithm>
#include <atomic>

#include "core/threads/team.h"
#include "qel/core/sparse.h"
#include "qel/sparse/dense.h"

namespace {

/// body(i) for every row i of `rows`, on a team whose members take 16 rows at a time. Each row is
/// written by one call alone, so the team's size changes no result.
template <class I>
void for_each_row(I rows, auto body) {
  constexpr I chunk = 16;
  std::atomic<I> next{0};
  const int wanted = int(std::min<I>((rows + chunk - 1) / chunk, qel::core::team_size()));
  qel::core::run_team(wanted, [&](int, int) {
    for (I first; (first = next.fetch_add(chunk, std::memory_order_relaxed)) < rows;)
      for (I i = first, end = std::min<I>(rows, first + chunk); i < end; ++i) body(i);
  });
}

}  // namespace

#define QEL_CSR_SPMMD_DRIVER(p, T, w, I)                                                   \
  QEL_CORE_CSR_SPMMD(p, T, w, I) {                                                         \
    for_each_row(rows, [&](I i) {                                                          \
      const I first = a_starts[i] - base_a;                                                \
      QEL_SPARSE_NAME(p##_csr_ng_n_spmmd_ker, w)                                           \
      (0, a_ends[i] - a_starts[i], i, base_a, a_cols + first, a_values + first, n, base_b, \
       b_values, b_starts, b_ends, b_cols, c, layout, ldc);                                \
    });                                                                                    \
    return QEL_SPARSE_SUCCESS;                                                             \
  }
QEL_SPARSE_FORMS(QEL_CSR_SPMMD_DRIVER)

#define QEL_BSR_SPMMD_DRIVER(p, T, w, I)                                                      \
  QEL_CORE_BSR_SPMMD(p, T, w, I) {                                                            \
    const auto kernel = layout == QEL_SPARSE_COLUMN_MAJOR                                     \
                            ? QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_column_major_ker, w)         \
                            : QEL_SPARSE_NAME(p##_bsr_ng_n_spmmd_row_major_ker, w);           \
    for_each_row(block_rows, [&](I i) {                                                       \
      const I first = a_starts[i] - base_a;                                                   \
      kernel(0, a_ends[i] - a_starts[i], i, base_a, b, a_by_columns, a_cols + first,          \
             a_values + first * b * b, nbc, base_b, b_by_columns, b_values, b_starts, b_ends, \
             b_cols, c, ldc);                                                                 \
    });                                                                                       \
    return QEL_SPARSE_SUCCESS;                                                                \
  }
QEL_SPARSE_FORMS(QEL_BSR_SPMMD_DRIVER)
