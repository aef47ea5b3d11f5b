// The drivers of C = op(A) B with a sparse result, CSR and BSR: a transpose of A made explicit,
// then a structure pass that counts each row of C, and a value pass that fills it, each on the
// threads with a range of rows.
#include "core/sparse/product_rows.h"
#include "qel/core/sparse.h"
#include "qel/sparse.h"

namespace qel::core {
namespace {

template <class T, class I>
struct product_operands {
  index m;  ///< The rows of op(A).
  row_arrays<T, I> a, b;
  row_copy<T, I> turned;  ///< op(A), if A is not used as it stands.

  product_operands(row_arrays<T, I> a, row_arrays<T, I> b) : m(0), a(a), b(b) {}

  /// Makes op(A) explicit for operations 11 and 12, with blocks of `area` values.
  [[nodiscard]] bool prepare(std::int32_t op, index a_rows, index a_cols, index area) {
    m = a_rows;
    if (op == QEL_SPARSE_PLAIN) return true;
    const bool conjugate = is_complex<T> && op == QEL_SPARSE_CONJUGATE_TRANSPOSE;
    if (!transpose(a, a_rows, a_cols, area, conjugate, turned)) return false;
    a = turned.view();
    m = a_cols;
    return true;
  }

  /// The structure pass of the kernel `count`, whose marker takes a stored column of B.
  [[nodiscard]] bool count_rows(index b_cols, auto count, product_result<T, I>& c) const {
    const int team = product_team(m);
    const member_arrays<I> stamps(team, b_cols + b.base);
    if (!stamps || !c.allocate_rows(m)) return false;
    run_team(team, [&](int member, int members) {
      const range share = balanced_share(m, members, member);
      count(stamps.of(member, I(-1)), I(share.begin), I(share.end), I(0), I(0), QEL_ROWS(a),
            QEL_ROWS(b), c.pointers());
    });
    return true;
  }
};

template <class Marker>
constexpr Marker absent_column() {
  if constexpr (std::is_same_v<Marker, float>)
    return std::numeric_limits<float>::infinity();
  else
    return Marker(-1);
}

template <class T, class I, class Marker>
qel_sparse_status csr_product(product_operands<T, I>& operands, index b_cols, auto count,
                              void fill(Marker*, I, I, I, I, I, const T*, const I*, const I*,
                                        const I*, I, const T*, const I*, const I*, const I*, I, T*,
                                        I*, const I*),
                              T** c_values, I** c_columns, I** c_row_ptr) {
  product_result<T, I> c;
  if (!operands.count_rows(b_cols, count, c) || !c.allocate_entries()) return QEL_SPARSE_NO_MEMORY;
  const index m = operands.m;
  const int team = product_team(m);
  const member_arrays<Marker> markers(team, b_cols);
  if (!markers) return QEL_SPARSE_NO_MEMORY;
  run_team(team, [&](int member, int members) {
    const range share = balanced_share(m, members, member);
    fill(markers.of(member, absent_column<Marker>()), I(share.begin), I(share.end), I(0), I(0),
         QEL_ROWS(operands.a), QEL_ROWS(operands.b), I(0), c.values(), c.columns(), c.pointers());
  });
  c.hand_over(c_values, c_columns, c_row_ptr);
  return QEL_SPARSE_SUCCESS;
}

/// The products of blocks: `set` stores op(X) op(Y) into a block of C, `add` adds it.
template <class T, class I>
struct block_products {
  void (*set)(I, I, const T*, I, const T*, T*);
  void (*add)(I, I, const T*, I, const T*, T*);
};

/// Fills the rows of C whose columns the structure pass counted, in the order of their first term,
/// one product of blocks at a time; `slot` is all -1 on entry and again on return.
template <class T, class I>
void fill_block_rows(range rows, index lb, const product_operands<T, I>& operands,
                     bool a_by_columns, bool b_by_columns, block_products<T, I> kernels,
                     index* slot, product_result<T, I>& c) {
  const index area = lb * lb;
  const row_arrays<T, I>&a = operands.a, &b = operands.b;
  for (index r = rows.begin; r < rows.end; ++r) {
    const index first = c.pointers()[r];
    index next = first;
    for (index p = a.first(r); p < a.last(r); ++p) {
      const T* x = a.values + p * area;
      const index k = index(a.columns[p]) - a.base;
      for (index q = b.first(k); q < b.last(k); ++q) {
        const T* y = b.values + q * area;
        const index j = index(b.columns[q]) - b.base;
        if (slot[j] < 0) {
          slot[j] = next;
          c.columns()[next] = I(j);
          kernels.set(I(lb), a_by_columns, x, b_by_columns, y, c.values() + next++ * area);
        } else {
          kernels.add(I(lb), a_by_columns, x, b_by_columns, y, c.values() + slot[j] * area);
        }
      }
    }
    for (index s = first; s < next; ++s) slot[c.columns()[s]] = -1;
  }
}

/// The structure pass runs on the pattern of blocks, which is compressed rows of its own.
template <class T, class I>
qel_sparse_status bsr_product(product_operands<T, I>& operands, index b_cols, index lb,
                              bool a_by_columns, bool b_by_columns, auto count,
                              block_products<T, I> kernels, T** c_values, I** c_columns,
                              I** c_row_ptr) {
  product_result<T, I> c;
  if (!operands.count_rows(b_cols, count, c) || !c.allocate_entries(lb * lb))
    return QEL_SPARSE_NO_MEMORY;
  const index m = operands.m;
  const int team = product_team(m);
  const member_arrays<index> slots(team, b_cols);
  if (!slots) return QEL_SPARSE_NO_MEMORY;
  run_team(team, [&](int member, int members) {
    fill_block_rows(balanced_share(m, members, member), lb, operands, a_by_columns, b_by_columns,
                    kernels, slots.of(member, -1), c);
  });
  c.hand_over(c_values, c_columns, c_row_ptr);
  return QEL_SPARSE_SUCCESS;
}

}  // namespace
}  // namespace qel::core

using namespace qel;
using namespace qel::core;

#define QEL_CSR_SPMM_DRIVER(p, T, w, I)                                                         \
  QEL_CORE_CSR_SPMM(p, T, w, I) {                                                               \
    (void)zero;                                                                                 \
    product_operands<T, I> operands({I(base_a), a_values, a_columns, a_starts, a_ends},         \
                                    {I(base_b), b_values, b_columns, b_starts, b_ends});        \
    if (!operands.prepare(op, a_rows, a_cols, 1)) return QEL_SPARSE_NO_MEMORY;                  \
    return csr_product(operands, b_cols, QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row_struct, w), \
                       QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row, w), c_values, c_columns,     \
                       c_row_ptr);                                                              \
  }
QEL_SPARSE_FORMS(QEL_CSR_SPMM_DRIVER)

#define QEL_BSR_SPMM_DRIVER(p, T, w, I)                                                        \
  QEL_CORE_BSR_SPMM(p, T, w, I) {                                                              \
    (void)zero;                                                                                \
    product_operands<T, I> operands({I(base_a), a_values, a_columns, a_starts, a_ends},        \
                                    {I(base_b), b_values, b_columns, b_starts, b_ends});       \
    if (!operands.prepare(op, a_rows, a_cols, qel::index(b) * b)) return QEL_SPARSE_NO_MEMORY; \
    /* A transposed block is the same block read the other way. */                             \
    const bool a_turned = (a_by_columns != 0) != (op != QEL_SPARSE_PLAIN);                     \
    return bsr_product(operands, b_cols, b, a_turned, b_by_columns != 0,                       \
                       QEL_SPARSE_NAME(p##_csr__g_n_spmm_notr_row_struct, w),                  \
                       block_products<T, I>{QEL_SPARSE_NAME(p##_block_mult_set, w),            \
                                            QEL_SPARSE_NAME(p##_block_mult_add, w)},           \
                       c_values, c_columns, c_row_ptr);                                        \
  }
QEL_SPARSE_FORMS(QEL_BSR_SPMM_DRIVER)
