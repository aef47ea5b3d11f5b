// Products of one thread's slice of block rows with a vector.
//
//   general    y := alpha A x + beta y on the slice's segments of y; beta = 0 never reads y
//   symmetric  y += alpha A x, one triangle of blocks stored, each block also mirrored
//
// The general product keeps b row sums per block row for the block sizes with a body of their own,
// and applies alpha to each finished sum: an empty block row then gets alpha 0. Any other size
// scales y first and applies alpha to each element of x.
#pragma once

#include "spblas/bsr/arrays.h"
#include "spblas/member.h"
#include "support/dispatch.h"

namespace qel::spblas {

/// The rounding of general products: the double one-based member rounds every product and every
/// sum; the others fuse real terms.
template <class T, int Base>
inline constexpr rounding vector_rounding =
    std::is_same_v<T, double>&& Base == 1 ? rounding::separate : rounding::fused;

template <class T, class I, int Base>
struct bsr_vector_product {
  range rows;  ///< Block rows, from 0.
  bsr_arrays<T, I, Base> a;
  T alpha, beta;
  const T* x;
  T* y;
};

/// y := beta y + scaled, or scaled alone when beta is zero.
template <rounding Rounding, class T>
QEL_INLINE T updated(T beta, bool reads_y, T y, T scaled) {
  return reads_y ? add_term<Rounding>(beta, y, scaled) : scaled;
}

/// The path of a block size with a body of its own: Size row sums, alpha on each.
template <int Size, class T, class I, int Base>
void general_rows_fixed(const bsr_vector_product<T, I, Base>& p) {
  constexpr rounding R = vector_rounding<T, Base>;
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T sum[Size] = {};
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const square_block<T, bsr_arrays<T, I, Base>::order> block{p.a.values + q * Size * Size,
                                                                 Size};
      const T* segment = p.x + p.a.column(q) * Size;
      QEL_UNROLL for (int r = 0; r < Size; ++r) sum[r] +=
          block_row_dot<entry_form{}, R>(block, r, segment);
    }
    T* out = p.y + i * Size;
    QEL_UNROLL for (int r = 0; r < Size; ++r) out[r] =
        updated<R>(p.beta, reads_y, out[r], mul(p.alpha, sum[r]));
  }
}

/// Any other block size: y scaled or cleared, then y += B(:, k) (alpha x[k]) for each column k.
template <class T, class I, int Base>
void general_rows_any(const bsr_vector_product<T, I, Base>& p) {
  constexpr rounding R = vector_rounding<T, Base>;
  const index b = p.a.size;
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* out = p.y + i * b;
    for (index r = 0; r < b; ++r) out[r] = reads_y ? mul(p.beta, out[r]) : T{};
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const auto block = p.a.at(q);
      const T* segment = p.x + p.a.column(q) * b;
      for (index k = 0; k < b; ++k) {
        const T w =
            Base == 1 && !is_complex<T> ? mul(segment[k], p.alpha) : mul(p.alpha, segment[k]);
        for (index r = 0; r < b; ++r) out[r] = add_term<R>(block(r, k), w, out[r]);
      }
    }
  }
}

template <int Base, class T, class I>
void general_vector_product(const bsr_vector_product<T, I, Base>& p) {
  const auto fixed = [&](auto size) { general_rows_fixed<size()>(p); };
  if (dispatch_range<2, 6>(p.a.size, fixed)) return;
  if constexpr (Base == 0)
    if (dispatch<10, 14, 18>(p.a.size, fixed)) return;
  general_rows_any(p);
}

/// y_i += alpha S x_i for a diagonal block, where S is the symmetric matrix that its stored
/// triangle (diagonal included) defines.
template <class T, layout Order>
void add_symmetric_block(square_block<T, Order> block, triangle part, T alpha, const T* x, T* y) {
  const index b = block.size;
  for (index r = 0; r < b; ++r) {
    T sum{};
    for (index c = 0; c < b; ++c) {
      const bool stored = part == triangle::lower ? c <= r : c >= r;
      sum = add_product(stored ? block(r, c) : block(c, r), x[c], sum);
    }
    y[r] = add_product(alpha, sum, y[r]);
  }
}

/// The symmetric product. `first` is the block row, from 0, at which x and y begin.
template <int Base, class T, class I>
void symmetric_vector_product(const bsr_vector_product<T, I, Base>& p, triangle part, index first) {
  const index b = p.a.size;
  if (b <= 0) return;
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* y_i = p.y + (i - first) * b;
    const T* x_i = p.x + (i - first) * b;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index j = p.a.column(q);
      const auto block = p.a.at(q);
      if (j == i) {
        add_symmetric_block(block, part, p.alpha, x_i, y_i);
        continue;
      }
      if ((j < i) != (part == triangle::lower)) continue;
      T* y_j = p.y + (j - first) * b;
      const T* x_j = p.x + (j - first) * b;
      for (index r = 0; r < b; ++r)
        y_i[r] = add_product(p.alpha, block_row_dot<entry_form{}, rounding::fused>(block, r, x_j),
                             y_i[r]);
      for (index c = 0; c < b; ++c)
        y_j[c] = add_product(
            p.alpha, block_column_dot<entry_form{}, rounding::fused>(block, c, x_i), y_j[c]);
    }
  }
}

}  // namespace qel::spblas

/// The exports of the vector products; the slice counts block rows from 1, inclusively.
#define QEL_DEFINE_BSR_GEMV(name, T, I)                                                         \
  void name(const I* first, const I* last, const I*, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, const T* beta, T* y) {   \
    using namespace qel::spblas;                                                                \
    constexpr int base = base_of(#name);                                                        \
    const qel::range rows = slice_of(first, last);                                              \
    if (rows.empty()) return;                                                                   \
    general_vector_product<base, T, I>(                                                         \
        {rows, bsr_of<base>(1, *lb, val, indx, pntrb, pntre, 0), *alpha, *beta, x, y});         \
  }

#define QEL_DEFINE_BSR_SYMV(name, T, I)                                                         \
  void name(const I* first, const I* last, const I*, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, T* y) {                  \
    using namespace qel::spblas;                                                                \
    constexpr int base = base_of(#name);                                                        \
    constexpr member kind = member_of(#name);                                                   \
    const qel::range rows = slice_of(first, last);                                              \
    if (rows.empty()) return;                                                                   \
    symmetric_vector_product<base, T, I>(                                                       \
        {rows, bsr_of<base>(1, *lb, val, indx, pntrb, pntre, 0), *alpha, T{}, x, y}, kind.part, \
        kind.part == qel::triangle::upper ? rows.begin : 0);                                    \
  }
