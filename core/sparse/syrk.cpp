// The drivers of the upper triangles of X X^T and X B X^T with a sparse result, X = op(A): the
// kernels want X without repeated entries and its transpose with ascending rows, which are made
// here, and each pass starts every thread's cursors at its first row.
#include "core/sparse/product_rows.h"
#include "qel/core/sparse.h"
#include "qel/sparse.h"
#include "qel/sparse/records.h"

namespace qel::core {
namespace {

template <class T, class I>
struct rank_k_operands {
  index m = 0, inner = 0;   ///< X is m x inner.
  row_arrays<T, I> x, x_t;  ///< x_t, the transpose of X, has ascending rows.
  row_copy<T, I> merged, turned, turned_back;

  /// X = op(A), without repeated entries; for operation 12 its values are conjugated, but not those
  /// of its transpose.
  [[nodiscard]] bool prepare(std::int32_t op, index rows, index cols, row_arrays<T, I> a) {
    if (!merge_repeats(a, rows, cols, merged)) return false;
    if (op == QEL_SPARSE_PLAIN) {
      m = rows, inner = cols;
      x = merged.view();
      if (!transpose(x, rows, cols, 1, false, turned)) return false;
      x_t = turned.view();
      return true;
    }
    m = cols, inner = rows;
    if (!transpose(merged.view(), rows, cols, 1, false, turned) ||
        !transpose(turned.view(), m, inner, 1, false, turned_back))
      return false;
    x = turned.view();
    x_t = turned_back.view();
    if (is_complex<T> && op == QEL_SPARSE_CONJUGATE_TRANSPOSE)
      for (index p = 0; p < index(turned.starts[m]); ++p) turned.values[p] = conj(turned.values[p]);
    return true;
  }

  /// cursor[k] = the number of entries of row k of x_t left of column `first_row`.
  void start_cursors(index first_row, I* cursor) const {
    for (index k = 0; k < inner; ++k) {
      const I *begin = x_t.columns + x_t.first(k), *end = x_t.columns + x_t.last(k);
      cursor[k] = I(std::lower_bound(begin, end, I(first_row)) - begin);
    }
  }
};

/// The full n x n matrix of which `b` holds one triangle, the other one mirrored.
template <class T, class I>
[[nodiscard]] bool mirror_triangle(row_arrays<T, I> b, index n, bool upper, row_copy<T, I>& out) {
  const auto entries = [&](auto visit) {
    for (index i = 0; i < n; ++i)
      for (index p = b.first(i); p < b.last(i); ++p) {
        const index j = index(b.columns[p]) - b.base;
        if (upper ? j < i : j > i) continue;
        visit(i, j, p);
        if (j != i) visit(j, i, p);
      }
  };
  index count = 0;
  entries([&](index, index, index) { ++count; });
  if (!out.allocate(n, count)) return false;
  sort_into_lines<I>(n, 0, out.starts.data(), out.columns.data(), entries,
                     [&](index from, index to) { out.values[to] = b.values[from]; });
  return true;
}

/// The two passes, given `count(member, rows, cursor, c)` and `fill(member, rows, cursor, c)`.
template <class T, class I>
qel_sparse_status run_passes(const rank_k_operands<T, I>& operands, auto count, auto fill,
                             T** c_values, I** c_columns, I** c_row_ptr) {
  const index m = operands.m;
  const int team = product_team(m);
  product_result<T, I> c;
  const member_arrays<I> cursors(team, operands.inner);
  work_buffer<I> work(m + 1);
  if (!cursors || !work || !c.allocate_rows(m)) return QEL_SPARSE_NO_MEMORY;
  std::fill_n(work.data(), m + 1, I(0));
  const auto pass = [&](auto rows) {
    run_team(team, [&](int member, int members) {
      const range share = balanced_share(m, members, member);
      I* cursor = cursors.of(member, I(0));
      operands.start_cursors(share.begin, cursor);
      rows(member, share, cursor);
    });
  };
  pass([&](int member, range share, I* cursor) { count(member, share, cursor, c, work.data()); });
  if (!c.allocate_entries()) return QEL_SPARSE_NO_MEMORY;
  pass([&](int member, range share, I* cursor) { fill(member, share, cursor, c); });
  c.hand_over(c_values, c_columns, c_row_ptr);
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
qel_sparse_status rank_k(const rank_k_operands<T, I>& x, auto count, auto fill, T** c_values,
                         I** c_columns, I** c_row_ptr) {
  const member_arrays<I> markers(product_team(x.m), x.m);
  if (!markers) return QEL_SPARSE_NO_MEMORY;
  return run_passes(
      x,
      [&](int member, range rows, I* cursor, product_result<T, I>& c, I* work) {
        count(markers.of(member, I(-1)), cursor, I(rows.begin), I(rows.end), QEL_ROWS(x.x),
              QEL_ROWS(x.x_t), c.pointers(), work);
      },
      [&](int member, range rows, I* cursor, product_result<T, I>& c) {
        fill(markers.of(member, I(-1)), cursor, I(rows.begin), I(rows.end), QEL_ROWS(x.x),
             QEL_ROWS(x.x_t), I(0), c.values(), c.columns(), c.pointers());
      },
      c_values, c_columns, c_row_ptr);
}

/// The marker serves the columns of B in the middle of a row and those of C at its end.
template <class T, class I>
qel_sparse_status triple(const rank_k_operands<T, I>& x, row_arrays<T, I> b, auto count, auto fill,
                         T** c_values, I** c_columns, I** c_row_ptr) {
  const int team = product_team(x.m);
  const member_arrays<I> markers(team, std::max(x.m, x.inner)), middle(team, x.inner);
  const member_arrays<T> middle_values(team, x.inner);
  if (!markers || !middle || !middle_values) return QEL_SPARSE_NO_MEMORY;
  return run_passes(
      x,
      [&](int member, range rows, I* cursor, product_result<T, I>& c, I* work) {
        count(markers.of(member, I(-1)), middle.of(member, I(0)), cursor, I(rows.begin),
              I(rows.end), QEL_ROWS(x.x), QEL_ROWS(b), QEL_ROWS(x.x_t), c.pointers(), work);
      },
      [&](int member, range rows, I* cursor, product_result<T, I>& c) {
        fill(markers.of(member, I(-1)), middle.of(member, I(0)),
             middle_values.all.data() + member * x.inner, cursor, I(rows.begin), I(rows.end),
             QEL_ROWS(x.x), QEL_ROWS(b), QEL_ROWS(x.x_t), I(0), c.values(), c.columns(),
             c.pointers());
      },
      c_values, c_columns, c_row_ptr);
}

}  // namespace
}  // namespace qel::core

using namespace qel;
using namespace qel::core;

#define QEL_RANK_K_OPERANDS(T, I)                                           \
  (void)zero;                                                               \
  rank_k_operands<T, I> x;                                                  \
  if (!x.prepare(op, rows, cols, {I(base), values, columns, starts, ends})) \
    return QEL_SPARSE_NO_MEMORY;

#define QEL_SYRK_DRIVER(p, T, w, I)                                                                \
  QEL_CORE_CSR_SYRK(p, T, w, I) {                                                                  \
    QEL_RANK_K_OPERANDS(T, I)                                                                      \
    return rank_k(x, QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row_struct, w),                        \
                  QEL_SPARSE_NAME(p##_csr__g_n_syrk_notr_row, w), c_values, c_columns, c_row_ptr); \
  }
QEL_SPARSE_FORMS(QEL_SYRK_DRIVER)

#define QEL_SYRK_2S_DRIVER(p, T, w, I)                                                             \
  QEL_CORE_CSR_SYRK_2S(p, T, w, I) {                                                               \
    QEL_RANK_K_OPERANDS(T, I)                                                                      \
    const row_arrays<T, I> triangle{I(b->one_based), static_cast<const T*>(b->values), b->indices, \
                                    b->starts, b->ends};                                           \
    row_copy<T, I> full;                                                                           \
    if (!mirror_triangle(triangle, x.inner, upper != 0, full)) return QEL_SPARSE_NO_MEMORY;        \
    return triple(x, full.view(), QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row_struct, w),        \
                  QEL_SPARSE_NAME(p##_csr__g_n_syrk_2s_notr_row, w), c_values, c_columns,          \
                  c_row_ptr);                                                                      \
  }
QEL_SPARSE_FORMS(QEL_SYRK_2S_DRIVER)
