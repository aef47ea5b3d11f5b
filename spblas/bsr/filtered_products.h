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
// it reads its own rows of B and adds to the rows of C of the block column. alpha meets the entry,
// except in the one-based general and triangular blocks, which keep the order of
// `add_ordered_block`, and in the zero-based transposed general product of one column, where it
// meets the element of B.
#pragma once

#include "spblas/bsr/mirrored_products.h"
#include "support/dispatch.h"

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

/// C(row) += alpha B(row), over every column; the element of B leads each complex product of
/// the one-based kernels, alpha those of the zero-based ones.
template <class T, class I, int Base>
QEL_INLINE void add_unit_row(const filtered_product<T, I, Base>& p, index row) {
  constexpr lead leader = Base == 1 ? lead::second : lead::first;
  add_scaled_row<rounding::fused, T, leader>(p.columns, p.alpha, p.b.row(row), p.c.row(row));
}

/// Where the products of a triangular kernel's sums past the last double step go: onto the value
/// of C one at a time for complex double, into the lanes otherwise.
template <class T>
constexpr run_rest triangular_rest =
    std::is_same_v<T, cdouble> ? run_rest::onto_target : run_rest::lanes;

/// What sets the members apart beyond their element type and base.
///
/// `first_term_apart`: a block of 3 adds the term of its first entry with alpha on its own, ahead
/// of alpha times the sum of the other two: alpha x_0 times a_0 in the zero-based plain product
/// of one column, alpha a_0 times B_0 in the one-based transposed general product. The 32-bit
/// real members do; the others scale the whole sum by alpha.
///
/// `fold`: how the lanes of a one-based transposed column sum fold. Real double by halves to four
/// and then (1 + 2) + (0 + 3), real single once by halves and then the even and odd lanes apart,
/// complex by halves to one; the same in both widths.
///
/// In tests/spblas/bsr/filtered_orders_test.cpp, BsrFilteredOrders.GeneralColumnsOfOneBlock holds
/// `first_term_apart` and BsrFilteredOrders.OneBasedTransposedColumnSums `fold`.
struct filtered_policy {
  bool first_term_apart;
  run_fold fold;
};

template <class T, class I>
constexpr filtered_policy filtered_policy_of{
    .first_term_apart = sizeof(I) == 4 && !is_complex<T>,
    .fold = is_complex<T>  ? run_fold::halves
            : is_single<T> ? run_fold::even_odd
                           : run_fold::quarters,
};

/// One block of the one-based general and triangular kernels, column by column of C, over the
/// rows that `rows_of(k)` gives for block column k. The general blocks of 2 and 3
/// (`alpha_on_sum`) sum the products of an entry of C, B leading, and add alpha times the sum;
/// transposed blocks of 3 with `first_term_apart` add (alpha a_0) B_0 first and then alpha times
/// the sum of the other two. Every other transposed block sums each column's products against B
/// in the lanes of two accumulators, B leading alpha times the entry, folded as the policy says,
/// and adds the sum once; a column without used rows is not touched. The other plain blocks scale
/// the entry of B by alpha and fuse each product, the entry leading, straight into C, block
/// column s = 0 first.
template <bool Transposed, entry_form Form, int Size, class T, class I, class Block, class Rows>
QEL_INLINE void add_ordered_block(const filtered_product<T, I, 1>& p, const Block& block, index own,
                                  index other, bool alpha_on_sum, Rows rows_of) {
  constexpr filtered_policy policy = filtered_policy_of<T, I>;
  const index lb = block_size<Size>{p.a.size};
  const index from = Transposed ? own : other, to = Transposed ? other : own;
  for (index j = 0; j < p.columns; ++j) {
    if (!Transposed && !alpha_on_sum) {
      for (index s = 0; s < lb; ++s) {
        const T x = mul(p.alpha, p.b(from + s, j));
        const range rows = rows_of(s);
        for (index r = rows.begin; r < rows.end; ++r)
          p.c(to + r, j) = add_product(formed<Form>(block(r, s)), x, p.c(to + r, j));
      }
      continue;
    }
    if (Transposed && !alpha_on_sum) {
      const auto alpha = simd::broadcast(p.alpha);
      const T* b = &p.b(from, j);
      for (index t = 0; t < lb; ++t) {
        const range rows = rows_of(t);
        if (rows.empty()) continue;
        const T* line = block.line(t) + rows.begin;
        T& target = p.c(to + t, j);
        target = add_run_sum<triangular_rest<T>, policy.fold>(
            target, rows.size(),
            [&](index s, auto lanes) QEL_LAMBDA { return simd::load(b + rows.begin + s, lanes); },
            [&](index s, auto lanes)
                QEL_LAMBDA { return mul(formed<Form>(simd::load(line + s, lanes)), alpha); });
      }
      continue;
    }
    if constexpr (Transposed && Size == 3 && policy.first_term_apart) {
      const T* b = &p.b(from, j);
      for (index t = 0; t < 3; ++t) {
        T& target = p.c(to + t, j);
        const T head = fma(p.alpha * formed<Form>(block(0, t)), b[0], target);
        target = fma(p.alpha,
                     fma(formed<Form>(block(1, t)), b[1], formed<Form>(block(2, t)) * b[2]), head);
      }
      continue;
    }
    for_each_in<Size>({0, lb}, [&](index t) QEL_LAMBDA {
      T sum{};
      for_each_in<Size>({0, lb}, [&](index u) QEL_LAMBDA {
        const index r = Transposed ? u : t, k = Transposed ? t : u;
        sum = add_product(p.b(from + u, j), formed<Form>(block(r, k)), sum);
      });
      T& target = p.c(to + t, j);
      target = add_product(p.alpha, sum, target);
    });
  }
}

/// `Size`, where it is above 0, is the block size as a constant.
template <block_filter Filter, bool Transposed, entry_form Form, int Size = 0, class T, class I,
          int Base>
void filtered_walk(const filtered_product<T, I, Base>& p) {
  const index lb = block_size<Size>{p.a.size};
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
      const auto block = p.a.at(q, lb);
      const index other = column * lb;
      if (Filter == block_filter::diagonal) {
        if (column != i) continue;
        for (index t = 0; t < lb; ++t) add(t, t, block(t, t), own, own);
        continue;
      }
      constexpr bool ordered = Base == 1 && Filter != block_filter::diagonal;
      if constexpr (ordered)
        if (Filter == block_filter::triangular && column == i) {
          const bool lower = p.part == triangle::lower, diagonal = p.stored_diagonal;
          add_ordered_block<Transposed, Form, Size>(p, block, own, own, false, [&](index k) {
            return lower ? range{diagonal ? k : k + 1, lb} : range{0, diagonal ? k + 1 : k};
          });
          if (!p.stored_diagonal)
            for (index t = 0; t < lb; ++t) add_unit_row(p, own + t);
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
      if constexpr (ordered) {
        const bool alpha_on_sum = Filter == block_filter::general && (lb == 2 || lb == 3);
        add_ordered_block<Transposed, Form, Size>(p, block, own, other, alpha_on_sum, [&](index) {
          return range{0, lb};
        });
        continue;
      }
      for (index t = 0; t < lb; ++t)
        for (index u = 0; u < lb; ++u) {
          const index r = Base == 0 ? t : u, k = Base == 0 ? u : t;
          add(r, k, block(r, k), own, other);
        }
    }
  }
}

/// y + alpha (row r of B) . x for the plain product of one column, zero-based. Blocks of 1 to 4
/// have their own groupings, alpha on the sum but for blocks of 1, and for blocks of 3 with
/// `FirstApart`, which add (alpha x_0) a_0 first; wider ones a dot product in two vectors, alpha
/// on each entry, whose lanes are folded by halves and added to y last.
template <int Size, bool FirstApart, class T>
QEL_INLINE T add_row_dot(const T* a, const T* x, index size, T alpha, T y) {
  const index lb = block_size<Size>{size};
  if constexpr (!is_complex<T>) {
    switch (lb) {
      case 1: return fma(alpha * a[0], x[0], y);
      case 2: return fma(alpha, fma(a[0], x[0], a[1] * x[1]), y);
      case 3:
        if (FirstApart) return fma(alpha, fma(a[1], x[1], a[2] * x[2]), fma(alpha * x[0], a[0], y));
        return fma(alpha, fma(a[0], x[0], fma(a[1], x[1], a[2] * x[2])), y);
      case 4: return fma(alpha, fma(a[1], x[1], a[2] * x[2]) + fma(a[0], x[0], a[3] * x[3]), y);
      default: break;
    }
  } else if (lb <= 4) {
    if (lb == 1) return y + mul(mul(alpha, a[0]), x[0]);
    T sum = mul(a[0], x[0]);
    for (index s = 1; s < lb; ++s) sum = sum + mul(a[s], x[s]);
    return y + mul(alpha, sum);
  }
  using V = simd::vec<T>;
  const V factor = simd::broadcast(alpha);
  V p{}, q{};
  index s = 0;
  for (; s + 2 * V::lanes <= lb; s += 2 * V::lanes) {
    p = add_product(mul(factor, simd::load(a + s)), simd::load(x + s), p);
    q = add_product(mul(factor, simd::load(a + s + V::lanes)), simd::load(x + s + V::lanes), q);
  }
  if constexpr (std::is_same_v<T, cdouble>) {
    for (; s < lb; ++s) y = y + mul(mul(alpha, a[s]), x[s]);
  } else {
    // The lanes beyond the row keep their sums, as `add_run_sum` has it.
    for (; s < lb; s += V::lanes) {
      const auto lanes = simd::up_to<T>(lb - s);
      p = simd::select(
          lanes, add_product(mul(factor, simd::load(a + s, lanes)), simd::load(x + s, lanes), p),
          p);
    }
  }
  T lane[V::lanes];
  simd::store(lane, p + q);
  for (int half = V::lanes / 2; half > 0; half /= 2)
    for (int l = 0; l < half; ++l) lane[l] = lane[l] + lane[l + half];
  return y + lane[0];
}

/// C += alpha A B for one contiguous column, zero-based: each row of a block as a dot product.
template <int Size, class T, class I>
void plain_column_product(const filtered_product<T, I, 0>& p) {
  const index lb = block_size<Size>{p.a.size};
  if (lb <= 0) return;
  for (index i = 0; i < p.rows; ++i) {
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const T* a = p.a.values + q * lb * lb;
      const T* x = p.b.data + p.a.column(q) * lb;
      T* y = p.c.data + i * lb;
      for_each_in<Size>({0, lb}, [&](index r) QEL_LAMBDA {
        y[r] = add_row_dot<Size, filtered_policy_of<T, I>.first_term_apart>(a + r * lb, x, lb,
                                                                            p.alpha, y[r]);
      });
    }
  }
}

/// C += alpha op(A) B for one contiguous column, zero-based, transposed general: each row r of a
/// block forms u = alpha x(r) once and adds a(r, k) u, the entry leading, into element k of the
/// block column's segment of C, the whole row at once.
template <entry_form Form, class T, class I>
void transposed_column_product(const filtered_product<T, I, 0>& p) {
  const index lb = p.a.size;
  if (lb <= 0) return;
  for (index i = 0; i < p.rows; ++i) {
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const auto block = p.a.at(q);
      T* y = p.c.data + p.a.column(q) * lb;
      for (index r = 0; r < lb; ++r) {
        const auto u = simd::broadcast(mul(p.alpha, p.b.data[i * lb + r]));
        const T* line = block.line(r);
        sweep<T, 2>(0, lb, [&](index k, auto lanes) QEL_LAMBDA {
          simd::store(
              y + k,
              add_product(formed<Form>(simd::load(line + k, lanes)), u, simd::load(y + k, lanes)),
              lanes);
        });
      }
    }
  }
}

/// C += alpha op(A) B for one contiguous column, zero-based triangular. Plain, a block used whole
/// adds its columns into C at once, alpha on the entry, and each row of the triangle of a diagonal
/// block sums its products, alpha on the entry leading, and adds the sum once. Transposed, each
/// column of a block used whole sums its products against alpha x and adds the sum once, and
/// each row of a diagonal block adds its terms at once, alpha x of the row leading. A unit
/// diagonal follows its block.
template <bool Transposed, class T, class I>
void triangular_column_product(const filtered_product<T, I, 0>& p) {
  constexpr run_rest rest = triangular_rest<T>;
  const index lb = p.a.size;
  if (lb <= 0) return;
  const bool lower = p.part == triangle::lower, stored = p.stored_diagonal;
  const T* x = p.b.data;
  T* y = p.c.data;
  const T alpha = p.alpha;
  const auto alpha_v = simd::broadcast(alpha);
  for (index i = 0; i < p.rows; ++i) {
    const index own = i * lb;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index column = p.a.column(q), other = column * lb;
      const auto block = p.a.at(q);
      if (column == i) {
        for (index r = 0; r < lb; ++r) {
          const index begin = lower ? 0 : stored ? r : r + 1;
          const index end = !lower ? lb : stored ? r + 1 : r;
          if (begin >= end) continue;
          const T* line = block.line(r);
          if constexpr (Transposed) {
            const auto v = simd::broadcast(mul(alpha, x[own + r]));
            sweep<T>(begin, end, [&](index k, auto lanes) QEL_LAMBDA {
              simd::store(
                  y + own + k,
                  add_product(v, simd::load(line + k, lanes), simd::load(y + own + k, lanes)),
                  lanes);
            });
          } else {
            y[own + r] = add_run_sum<rest, run_fold_of<T>>(
                y[own + r], end - begin,
                [&](index s, auto lanes)
                    QEL_LAMBDA { return mul(alpha_v, simd::load(line + begin + s, lanes)); },
                [&](index s, auto lanes)
                    QEL_LAMBDA { return simd::load(x + own + begin + s, lanes); });
          }
        }
        if (!stored)
          for (index t = 0; t < lb; ++t) add_unit_row(p, own + t);
        continue;
      }
      if ((column < i) != lower) continue;
      for (index k = 0; k < lb; ++k) {
        const auto entries = [&](index s, auto lanes) QEL_LAMBDA {
          return simd::assemble<T>([&](int l) QEL_LAMBDA { return block(s + l, k); }, lanes);
        };
        if constexpr (Transposed) {
          y[other + k] = add_run_sum<rest, run_fold_of<T>>(
              y[other + k], lb, entries, [&](index s, auto lanes) QEL_LAMBDA {
                return mul(alpha_v, simd::load(x + own + s, lanes));
              });
        } else {
          const auto beta = simd::broadcast(x[other + k]);
          sweep<T>(0, lb, [&](index r, auto lanes) QEL_LAMBDA {
            simd::store(
                y + own + r,
                add_product(mul(alpha_v, entries(r, lanes)), beta, simd::load(y + own + r, lanes)),
                lanes);
          });
        }
      }
    }
  }
}

/// Codes of the general kernels: 1 plain, 0 transposed, 2 conjugate transposed. Any other code
/// conjugates in the one-based kernels and does nothing in the zero-based ones. The block sizes
/// with code of their own, 2 and 3 one-based and 1 to 4 in the zero-based plain product of one
/// column, run with the size as a constant; the zero-based transposed products of one column
/// have a walk of their own.
template <int Base, class T, class I>
void general_matrix_product(index code, const filtered_product<T, I, Base>& p) {
  constexpr entry_form conjugated{.conjugate = is_complex<T>};
  if constexpr (Base == 0)
    if (p.columns == 1) {
      const auto plain = [&](auto size) { plain_column_product<size()>(p); };
      if (code == 1 && !dispatch_range<1, 4>(p.a.size, plain)) plain(constant<0>{});
      if (code == 0) transposed_column_product<entry_form{}>(p);
      if (code == 2) transposed_column_product<conjugated>(p);
      return;
    }
  const auto walk = [&](auto size) {
    constexpr int Size = size();
    if (code == 1) return filtered_walk<block_filter::general, false, entry_form{}, Size>(p);
    if (code == 0) return filtered_walk<block_filter::general, true, entry_form{}, Size>(p);
    if (code == 2 || Base == 1) filtered_walk<block_filter::general, true, conjugated, Size>(p);
  };
  if constexpr (Base == 1)
    if (dispatch<2, 3>(p.a.size, walk)) return;
  walk(constant<0>{});
}

/// Code 1 takes A, any other its transpose; nothing conjugates.
template <int Base, class T, class I>
void triangular_matrix_product(index code, const filtered_product<T, I, Base>& p) {
  if constexpr (Base == 0)
    if (p.columns == 1)
      return code == 1 ? triangular_column_product<false>(p) : triangular_column_product<true>(p);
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
