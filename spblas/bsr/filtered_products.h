// C += alpha op(A) B for a general, triangular or diagonal matrix: one walk over the block rows and
// their blocks in storage order, with a filter that says which entries of a block take part.
//
//   general     every entry of every block
//   triangular  the blocks on one side of the diagonal whole, and one triangle of each diagonal
//               block, its diagonal included when stored; a unit diagonal adds alpha B to the
//               block row once for each diagonal block that the row stores
//   diagonal    the diagonal entries of the diagonal blocks
//
// Plain, block row i adds to its own rows of C from the rows of B of the block column; transposed,
// it reads its own rows of B and adds to the rows of C of the block column. alpha meets the entry.
#pragma once

#include "spblas/bsr/mirrored_products.h"

namespace qel::spblas {

enum class block_filter { general, triangular, diagonal };

template <class T, class I, int Base>
struct filtered_product {
  bsr_arrays<T, I, Base> a;
  index rows, columns;
  T alpha;
  dense_slice<const T> b;
  dense_slice<T> c;
  triangle part = triangle::lower;
  bool stored_diagonal = true;
};

/// C(row to) += alpha B(row from), over every column.
template <class T, class I, int Base>
QEL_INLINE void add_unit_row(const filtered_product<T, I, Base>& p, index row) {
  add_scaled_row(p.columns, p.alpha, p.b.row(row), p.c.row(row));
}

template <block_filter Filter, bool Transposed, entry_form Form, class T, class I, int Base>
void filtered_walk(const filtered_product<T, I, Base>& p) {
  const index lb = p.a.size;
  if (lb <= 0 || p.columns <= 0) return;
  const auto add = [&](index r, index k, T value, index own, index other) QEL_LAMBDA {
    const T factor = mul(p.alpha, formed<Form>(value));
    if constexpr (Transposed)
      add_scaled_row(p.columns, factor, p.b.row(own + r), p.c.row(other + k));
    else
      add_scaled_row(p.columns, factor, p.b.row(other + k), p.c.row(own + r));
  };
  for (index i = 0; i < p.rows; ++i) {
    const index own = i * lb;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index column = p.a.column(q);
      const auto block = p.a.at(q);
      const index other = column * lb;
      if (Filter == block_filter::diagonal) {
        if (column != i) continue;
        for (index t = 0; t < lb; ++t) add(t, t, block(t, t), own, own);
        continue;
      }
      if (Filter == block_filter::triangular && column == i) {
        for_each_in_triangle(block, p.part, p.stored_diagonal,
                             [&](index r, index k, T value) { add(r, k, value, own, own); });
        if (!p.stored_diagonal)
          for (index t = 0; t < lb; ++t) add_unit_row(p, own + t);
        continue;
      }
      if (Filter == block_filter::triangular && (column < i) != (p.part == triangle::lower))
        continue;
      for (index t = 0; t < lb; ++t)
        for (index u = 0; u < lb; ++u) {
          const index r = Base == 0 ? t : u, k = Base == 0 ? u : t;
          add(r, k, block(r, k), own, other);
        }
    }
  }
}

/// Codes of the general kernels: 1 plain, 0 transposed, 2 conjugate transposed. Any other code
/// conjugates in the one-based kernels and does nothing in the zero-based ones.
template <int Base, class T, class I>
void general_matrix_product(index code, const filtered_product<T, I, Base>& p) {
  constexpr entry_form conjugated{.conjugate = is_complex<T>};
  if (code == 1) return filtered_walk<block_filter::general, false, entry_form{}>(p);
  if (code == 0) return filtered_walk<block_filter::general, true, entry_form{}>(p);
  if (code == 2 || Base == 1) filtered_walk<block_filter::general, true, conjugated>(p);
}

/// Code 1 takes A, any other its transpose; nothing conjugates.
template <int Base, class T, class I>
void triangular_matrix_product(index code, const filtered_product<T, I, Base>& p) {
  if (code == 1) return filtered_walk<block_filter::triangular, false, entry_form{}>(p);
  filtered_walk<block_filter::triangular, true, entry_form{}>(p);
}

/// A stored diagonal (flag 1) or the identity, for which the blocks are not read at all.
template <int Base, class T, class I>
void diagonal_matrix_product(bool stored, const filtered_product<T, I, Base>& p) {
  if (stored) return filtered_walk<block_filter::diagonal, false, entry_form{}>(p);
  if (p.a.size <= 0 || p.columns <= 0) return;
  for (index row = 0; row < p.rows * p.a.size; ++row) add_unit_row(p, row);
}

/// The dense operands of a kernel that may be limited to one column: the one-based triangular
/// and diagonal kernels, which never read n, ldb or ldc.
template <int Base, bool OneColumn, class T, class I>
dense_slice<T> filtered_operand(T* data, index n, const I* ld) {
  if (Base == 1 && OneColumn) return single_column(data);
  if (Base == 1) return slice_columns(data, layout::column_major, *ld, {0, n});
  return dense_operand<Base>(data, n, ld);
}

}  // namespace qel::spblas

#define QEL_BSR_FILTERED_ARGUMENTS(one_column)                              \
  const qel::index columns = base == 1 && one_column ? 1 : qel::index{*n};  \
  const auto a = bsr_of<base>(*m, *lb, val, indx, pntrb, pntre, *shift);    \
  const auto dense_b = filtered_operand<base, one_column>(b, columns, ldb); \
  const auto dense_c = filtered_operand<base, one_column>(c, columns, ldc)

/// General and diagonal kernels: 14 arguments.
#define QEL_DEFINE_BSR_GENERAL_MM(name, T, I)                                               \
  void name(const I* op, const I* m, const I* n, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c,  \
            const I* ldc, const I* shift) {                                                 \
    using namespace qel::spblas;                                                            \
    constexpr int base = base_of(#name);                                                    \
    if (*m < 1) return;                                                                     \
    QEL_BSR_FILTERED_ARGUMENTS(false);                                                      \
    general_matrix_product<base, T, I>(*op, {a, *m, columns, *alpha, dense_b, dense_c});    \
  }

#define QEL_DEFINE_BSR_DIAGONAL_MM(name, T, I)                                                   \
  void name(const I* diag, const I* m, const I* n, const I* lb, const T* alpha, const T* val,    \
            const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c,       \
            const I* ldc, const I* shift) {                                                      \
    using namespace qel::spblas;                                                                 \
    constexpr int base = base_of(#name);                                                         \
    if (*m < 1) return;                                                                          \
    QEL_BSR_FILTERED_ARGUMENTS(true);                                                            \
    diagonal_matrix_product<base, T, I>(*diag == 1, {a, *m, columns, *alpha, dense_b, dense_c}); \
  }

/// Triangular kernels: 16 arguments.
#define QEL_DEFINE_BSR_TRIANGULAR_MM(name, T, I)                                            \
  void name(const I* op, const I* uplo, const I* diag, const I* m, const I* n, const I* lb, \
            const T* alpha, const T* val, const I* indx, const I* pntrb, const I* pntre,    \
            const T* b, const I* ldb, T* c, const I* ldc, const I* shift) {                 \
    using namespace qel::spblas;                                                            \
    constexpr int base = base_of(#name);                                                    \
    if (*m < 1) return;                                                                     \
    QEL_BSR_FILTERED_ARGUMENTS(true);                                                       \
    triangular_matrix_product<base, T, I>(                                                  \
        *op, {a, *m, columns, *alpha, dense_b, dense_c,                                     \
              *uplo == 1 ? qel::triangle::lower : qel::triangle::upper, *diag == 1});       \
  }
