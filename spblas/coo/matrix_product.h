// C := beta C + alpha op(A) B on a slice of columns. The beta step comes first and covers every row
// of the slice: the rows of C (or, for a triangle, the rows of A's columns) whichever rows the
// entries name, since mirrored updates reach rows other than an entry's own.
//
// Row-major: each entry once, its updates along the runs of the slice in rows of B and C.
// Column-major: the walk of the product with a vector, once for each column.
#pragma once

#include "spblas/coo/entry_walk.h"
#include "spblas/coo/matrix_policy.h"
#include "support/beta.h"
#include "support/dispatch.h"
#include "support/strided_copy.h"

namespace qel::spblas {

struct dense_operand_sizes {
  index ldb, ldc;
  index beta_rows;  ///< Rows that the beta step scales.
  index unit_rows;  ///< Rows of the unit term.
};

template <member M, coo_mm_policy P, class T, class I>
struct coo_row_runs {
  coo_entries<T, I> a;
  T alpha;
  const T* b;  ///< At the slice's first column.
  T* c;
  index ldb, ldc, width;

  /// Row `target` of C gets the product of v and row `source` of B: two whole vectors a step, and
  /// by `Rest` in the end of the run that does not fill a step, one vector at a time, the last
  /// one masked.
  template <update_form Form, bool Subtract, update_form Rest = Form>
  QEL_INLINE void update(index target, index source, T v) const {
    using V = simd::vec<T>;
    const V a_ = simd::broadcast(alpha), v_ = simd::broadcast(v);
    const T* from = b + (source - M.base) * ldb;
    T* to = c + (target - M.base) * ldc;
    index j = 0;
    for (; j + 2 * V::lanes <= width; j += 2 * V::lanes) {
      simd::store(to + j,
                  updated<Form, Subtract>(simd::load(to + j), a_, v_, simd::load(from + j)));
      simd::store(to + j + V::lanes, updated<Form, Subtract>(simd::load(to + j + V::lanes), a_, v_,
                                                             simd::load(from + j + V::lanes)));
    }
    for (; j < width; j += V::lanes) {
      const auto m = simd::up_to<T>(width - j);
      simd::store(to + j,
                  updated<Rest, Subtract>(simd::load(to + j, m), a_, v_, simd::load(from + j, m)),
                  m);
    }
  }

  void run(index nnz) const {
    constexpr update_form direct = P.entries.direct, diagonal = P.entries.diagonal;
    for (index p = 0; p < nnz; ++p) {
      const I row = a.rows[p], column = a.columns[p];
      const coo_role role = role_of<M>(row, column);
      if (role == coo_role::skip) continue;
      const T v = a.values[p];
      if (role == coo_role::diagonal) {
        update<diagonal, false>(row, row, direct_value<M>(v));
        continue;
      }
      update<direct, false, P.row_rest>(row, column, direct_value<M>(v));
      if (role == coo_role::mirrored)
        update<direct, M.shape == structure::skew>(column, row, mirror_value<M>(v));
    }
  }
};

/// The walk that forms one column of C from one of B, as the product with a vector does.
template <member M, coo_mv_policy P, class T, class I>
coo_vector_walk<M, P, T, I> column_walk(coo_entries<T, I> a, T alpha, const T* b, T* c) {
  return {a, alpha, numbered_from(M.base, b), numbered_from(M.base, c)};
}

template <member M, class T, class I>
void coo_matrix_product(range columns, dense_operand_sizes sizes, T alpha, coo_entries<T, I> a,
                        index nnz, const T* b, T* c, T beta) {
  constexpr coo_mm_policy policy = coo_mm_policy_of<T, I>(M);
  constexpr bool unit_only = M.shape == structure::diagonal && M.unit();
  constexpr bool adds_unit = M.unit();
  if (columns.empty() || (unit_only && sizes.unit_rows <= 0)) return;
  const index width = columns.size();
  if constexpr (M.dense == layout::row_major) {
    b += columns.begin, c += columns.begin;
    for (index i = 0; i < sizes.beta_rows; ++i) scale_or_clear(width, beta, c + i * sizes.ldc);
    if constexpr (!unit_only)
      coo_row_runs<M, policy, T, I>{a, alpha, b, c, sizes.ldb, sizes.ldc, width}.run(nnz);
    if constexpr (adds_unit)
      for (index i = 0; i < sizes.unit_rows; ++i)
        add_unit_term(width, alpha, b + i * sizes.ldb, c + i * sizes.ldc);
  } else {
    for (index j = columns.begin; j < columns.end; ++j)
      scale_or_clear(sizes.beta_rows, beta, c + j * sizes.ldc);
    const auto walk = [&](auto policy_of_walk, index j) {
      return column_walk<M, decltype(policy_of_walk)::value>(a, alpha, b + j * sizes.ldb,
                                                             c + j * sizes.ldc);
    };
    if constexpr (policy.pairs) {
      if (nnz > 2 * sizes.beta_rows && width == 2) {
        const index j = columns.begin;
        return run_together({0, nnz}, walk(constant<policy.paired[0]>{}, j),
                            walk(constant<policy.paired[1]>{}, j + 1));
      }
    }
    // Otherwise the columns go four at a time, then in a pair, each group in one pass over the
    // entries, as their own walks would form them.
    const auto unit_term = [&](index j) {
      if constexpr (adds_unit)
        add_unit_term(sizes.unit_rows, alpha, b + j * sizes.ldb, c + j * sizes.ldc);
    };
    constexpr constant<policy.entries> entries;
    index j = columns.begin;
    for (; j + 3 < columns.end; j += 4) {
      if constexpr (!unit_only)
        run_together({0, nnz}, walk(entries, j), walk(entries, j + 1), walk(entries, j + 2),
                     walk(entries, j + 3));
      for (index i = j; i < j + 4; ++i) unit_term(i);
    }
    if (j + 1 < columns.end) {
      if constexpr (!unit_only) run_together({0, nnz}, walk(entries, j), walk(entries, j + 1));
      unit_term(j), unit_term(j + 1);
      j += 2;
    }
    if (j < columns.end) {
      if constexpr (!unit_only) walk(entries, j).run({0, nnz});
      unit_term(j);
    }
  }
}

/// The one-based general product through two row-major work arrays of `last` columns: B is copied
/// in by rows, the product of the slice added to `cwork`, which is never cleared, and `cwork`
/// copied out to `bwork` by columns of max(m, k) rows. Only B's k rows are copied in: the others
/// are never read, and the copy out overwrites them.
template <member M, class T, class I>
void coo_transposing_product(range columns, index m, index k, T alpha, coo_entries<T, I> a,
                             index nnz, const T* b, index ldb, T* bwork, T* cwork) {
  constexpr coo_mm_policy policy = coo_mm_policy_of<T, I>(M);
  const index last = columns.end, rows = std::max(m, k);
  if (last <= 0) return;
  gather_strided(last, k, bwork, last, b, ldb, 1);
  if (!columns.empty())
    coo_row_runs<M, policy, T, I>{a,    alpha, bwork + columns.begin, cwork + columns.begin,
                                  last, last,  columns.size()}
        .run(nnz);
  scatter_strided(last, rows, cwork, last, bwork, rows, 1);
}

}  // namespace qel::spblas
